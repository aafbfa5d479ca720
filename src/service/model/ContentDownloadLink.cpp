/*
 * Expands the shared model macro for the ContentDownloadLink model.
 */
#include "service/model/ContentDownloadLink.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (ContentDownloadLink)

} // namespace org::openapitools::client::model

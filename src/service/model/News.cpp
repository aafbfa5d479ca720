/*
 * Expands the model macro AURELITH_MODEL_DEFINE once for the News class.
 */
#include "service/model/News.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (News)

} // namespace org::openapitools::client::model

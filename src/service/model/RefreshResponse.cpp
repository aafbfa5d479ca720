/*
 * Expands the model macro AURELITH_MODEL_DEFINE once for the RefreshResponse class.
 */
#include "service/model/RefreshResponse.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (RefreshResponse)

} // namespace org::openapitools::client::model

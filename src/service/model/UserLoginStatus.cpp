/*
 * Expands the model-definition macro once for UserLoginStatus in this source file.
 */
#include "service/model/UserLoginStatus.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (UserLoginStatus)

} // namespace org::openapitools::client::model

/*
 * Expands the model-definition macro once for UserLoginInfo in this source file.
 */
#include "service/model/UserLoginInfo.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (UserLoginInfo)

} // namespace org::openapitools::client::model

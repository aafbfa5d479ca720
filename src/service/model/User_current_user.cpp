/*
 * Expands the model-definition macro once for User_current_user in this source file.
 */
#include "service/model/User_current_user.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (User_current_user)

} // namespace org::openapitools::client::model

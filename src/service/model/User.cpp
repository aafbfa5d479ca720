/*
 * Expands the model-definition macro once for User in this source file.
 */
#include "service/model/User.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (User)

} // namespace org::openapitools::client::model

/*
 * Expands the shared model macro for Category, whose header lists its fields.
 */
#include "service/model/Category.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (Category)

} // namespace org::openapitools::client::model

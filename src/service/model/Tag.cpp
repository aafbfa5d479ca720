/*
 * Expands the model macro AURELITH_MODEL_DEFINE once for the Tag class.
 */
#include "service/model/Tag.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (Tag)

} // namespace org::openapitools::client::model

/*
 * Expands the model macro AURELITH_MODEL_DEFINE once for the Room class.
 */
#include "service/model/Room.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (Room)

} // namespace org::openapitools::client::model

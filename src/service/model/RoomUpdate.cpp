/*
 * Expands the model macro AURELITH_MODEL_DEFINE once for the RoomUpdate class.
 */
#include "service/model/RoomUpdate.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (RoomUpdate)

} // namespace org::openapitools::client::model

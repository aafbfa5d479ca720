/*
 * Expands the model macro AURELITH_MODEL_DEFINE once for RoomCreationResponse.
 */
#include "service/model/RoomCreationResponse.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (RoomCreationResponse)

} // namespace org::openapitools::client::model

/*
 * Expands the model macro AURELITH_MODEL_DEFINE once for the RoomPreview class.
 */
#include "service/model/RoomPreview.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (RoomPreview)

} // namespace org::openapitools::client::model

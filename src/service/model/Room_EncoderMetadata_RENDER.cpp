/*
 * Expands the model macro AURELITH_MODEL_DEFINE once for Room_EncoderMetadata_RENDER.
 */
#include "service/model/Room_EncoderMetadata_RENDER.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (Room_EncoderMetadata_RENDER)

} // namespace org::openapitools::client::model

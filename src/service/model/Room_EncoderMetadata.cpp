/*
 * Expands the model macro AURELITH_MODEL_DEFINE once for Room_EncoderMetadata.
 */
#include "service/model/Room_EncoderMetadata.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (Room_EncoderMetadata)

} // namespace org::openapitools::client::model

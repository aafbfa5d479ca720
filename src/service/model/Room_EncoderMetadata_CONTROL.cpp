/*
 * Expands the model macro AURELITH_MODEL_DEFINE once for Room_EncoderMetadata_CONTROL.
 */
#include "service/model/Room_EncoderMetadata_CONTROL.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (Room_EncoderMetadata_CONTROL)

} // namespace org::openapitools::client::model

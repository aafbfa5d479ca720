/*
 * Expands the model macro AURELITH_MODEL_DEFINE once for Room_EncoderMetadata_SWEEP.
 */
#include "service/model/Room_EncoderMetadata_SWEEP.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (Room_EncoderMetadata_SWEEP)

} // namespace org::openapitools::client::model

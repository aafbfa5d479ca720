/*
 * Expands the model macro AURELITH_MODEL_DEFINE once for Room_EncoderMetadata_SDM.
 */
#include "service/model/Room_EncoderMetadata_SDM.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (Room_EncoderMetadata_SDM)

} // namespace org::openapitools::client::model

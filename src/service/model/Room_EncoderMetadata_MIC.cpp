/*
 * Expands the model macro AURELITH_MODEL_DEFINE once for Room_EncoderMetadata_MIC.
 */
#include "service/model/Room_EncoderMetadata_MIC.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (Room_EncoderMetadata_MIC)

} // namespace org::openapitools::client::model

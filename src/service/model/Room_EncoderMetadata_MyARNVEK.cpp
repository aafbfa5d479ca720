/*
 * Expands the model macro AURELITH_MODEL_DEFINE once for Room_EncoderMetadata_MyARNVEK.
 */
#include "service/model/Room_EncoderMetadata_MyARNVEK.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (Room_EncoderMetadata_MyARNVEK)

} // namespace org::openapitools::client::model

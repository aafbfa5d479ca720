/*
 * Expands the model macro AURELITH_MODEL_DEFINE once for Room_EncoderMetadata_DOA.
 */
#include "service/model/Room_EncoderMetadata_DOA.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (Room_EncoderMetadata_DOA)

} // namespace org::openapitools::client::model

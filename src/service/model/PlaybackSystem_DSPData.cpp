/*
 * Expands the model macro AURELITH_MODEL_DEFINE once for PlaybackSystem_DSPData.
 */
#include "service/model/PlaybackSystem_DSPData.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (PlaybackSystem_DSPData)

} // namespace org::openapitools::client::model

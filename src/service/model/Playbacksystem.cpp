/*
 * Expands the model macro AURELITH_MODEL_DEFINE once for the Playbacksystem class.
 */
#include "service/model/Playbacksystem.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (Playbacksystem)

} // namespace org::openapitools::client::model

/*
 * Expands the model-definition macro once for TrackEvent in this source file.
 */
#include "service/model/TrackEvent.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (TrackEvent)

} // namespace org::openapitools::client::model

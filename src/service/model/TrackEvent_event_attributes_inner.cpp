/*
 * Expands the model-definition macro once for TrackEvent_event_attributes_inner in this source
 * file.
 */
#include "service/model/TrackEvent_event_attributes_inner.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (TrackEvent_event_attributes_inner)

} // namespace org::openapitools::client::model

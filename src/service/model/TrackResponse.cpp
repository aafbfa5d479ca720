/*
 * Expands the model-definition macro once for TrackResponse in this source file.
 */
#include "service/model/TrackResponse.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (TrackResponse)

} // namespace org::openapitools::client::model

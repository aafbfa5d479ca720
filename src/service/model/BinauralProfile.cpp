/*
 * Expands the shared model macro for BinauralProfile, whose header lists its fields.
 */
#include "service/model/BinauralProfile.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (BinauralProfile)

} // namespace org::openapitools::client::model

/*
 * Expands the model macro AURELITH_MODEL_DEFINE once for the SoftwareUpdate class.
 */
#include "service/model/SoftwareUpdate.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (SoftwareUpdate)

} // namespace org::openapitools::client::model

/*
 * Expands the shared model macro for HeadphoneEmulationPreview, whose header lists its fields.
 */
#include "service/model/HeadphoneEmulationPreview.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (HeadphoneEmulationPreview)

} // namespace org::openapitools::client::model

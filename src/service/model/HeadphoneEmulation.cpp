/*
 * Expands the shared model macro for HeadphoneEmulation, whose header lists its fields.
 */
#include "service/model/HeadphoneEmulation.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (HeadphoneEmulation)

} // namespace org::openapitools::client::model

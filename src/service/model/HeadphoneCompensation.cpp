/*
 * Expands the shared model macro for HeadphoneCompensation, whose header lists its fields.
 */
#include "service/model/HeadphoneCompensation.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (HeadphoneCompensation)

} // namespace org::openapitools::client::model

/*
 * Expands the shared model macro for HeadphoneCompensationsBundle, whose header lists its fields.
 */
#include "service/model/HeadphoneCompensationsBundle.h"

namespace org::openapitools::client::model
{

AURELITH_MODEL_DEFINE (HeadphoneCompensationsBundle)

} // namespace org::openapitools::client::model

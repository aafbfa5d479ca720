/*
 * Gives the abstract request body interface its out-of-line virtual destructor.
 */
#include "service/model/IHttpBody.h"

namespace org::openapitools::client::model
{

IHttpBody::~IHttpBody() = default;

} // namespace org::openapitools::client::model

#pragma once

#include <ostream>

namespace org::openapitools::client::model
{

/// A request body that can put its bytes on an output stream.
/// Thread contract: none of its own; an implementation is used by one thread at a time.
class IHttpBody
{
public:
    virtual ~IHttpBody();

    virtual void writeTo (std::ostream& stream) = 0;
};

} // namespace org::openapitools::client::model

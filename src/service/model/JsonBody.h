#pragma once

#include "service/model/IHttpBody.h"

#include <cpprest/json.h>

namespace org::openapitools::client::model
{

/// A request body holding one JSON value, written as compact UTF-8 JSON text.
/// Thread contract: not shared; made, written and dropped by the sending thread.
class JsonBody : public IHttpBody
{
public:
    explicit JsonBody (const web::json::value& json);
    ~JsonBody() override;

    void writeTo (std::ostream& stream) override;

private:
    web::json::value m_Json;
};

} // namespace org::openapitools::client::model

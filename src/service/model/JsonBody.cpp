/*
 * Writes the held JSON value as serialized text, converted from the platform string type to UTF-8.
 */
#include "service/model/JsonBody.h"

namespace org::openapitools::client::model
{

JsonBody::JsonBody (const web::json::value& json) : m_Json (json) {}

JsonBody::~JsonBody() = default;

void JsonBody::writeTo (std::ostream& stream)
{
    stream << utility::conversions::to_utf8string (m_Json.serialize());
}

} // namespace org::openapitools::client::model

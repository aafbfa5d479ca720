/*
 * Holds the static converters that move single field values between C++ types and JSON values,
 * multipart parts, and text. The per-field templates in the header pick one of these overloads for
 * each field. Reading goes through the same few paths. A JSON reader checks the value's type,
 * stores a fallback, and returns false on a mismatch. A multipart reader first copies the whole
 * part to text with readPartText, then parses that text. Every writer that builds a part calls
 * makeTextPart, so each such part has a "form-data" disposition and an in-memory UTF-8 stream.
 */
#include "service/model/ModelBase.h"

#include <cmath>
#include <limits>

namespace org::openapitools::client::model
{

namespace
{

// The output is narrow, so it can feed makeTextPart as UTF-8 directly. A bool is written without
// boolalpha, so true becomes "1" and false becomes "0".
template <class T>
std::string streamText (T value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

// Reads through the platform string stream type, so the text needs no UTF-8 conversion. The
// stream's default formatting matches streamText, so "1" reads back as true.
template <class T>
bool extract (const utility::string_t& text, T& value)
{
    utility::stringstream_t stream (text);
    stream >> value;
    return true;
}

} // namespace

// A fresh model reports itself as not set.
ModelBase::ModelBase() : m_IsSet (false) {}

ModelBase::~ModelBase() = default;

bool ModelBase::isSet() const { return m_IsSet; }

// "owner" becomes "owner.", so a field keyed "id" gets the part name "owner.id". "owner." is kept
// as it is. An empty prefix stays empty, so top-level fields use their bare keys.
utility::string_t ModelBase::partNamePrefix (const utility::string_t& prefix)
{
    if (prefix.empty() || prefix.back() == _XPLATSTR ('.'))
        return prefix;
    return prefix + _XPLATSTR ('.');
}

// A function-local static is built on first use, so the returned reference stays valid for the
// whole program.
const utility::string_t& ModelBase::jsonContentType()
{
    static const utility::string_t type = _XPLATSTR ("application/json");
    return type;
}

// ---- JSON writing ----

web::json::value ModelBase::toJson (const utility::string_t& value) { return web::json::value::string (value); }

// Uses the same ISO 8601 format that fromJson parses, so a datetime written here reads back.
web::json::value ModelBase::toJson (const utility::datetime& value)
{
    return web::json::value::string (value.to_string (utility::datetime::ISO_8601));
}

web::json::value ModelBase::toJson (int32_t value) { return web::json::value::number (value); }

web::json::value ModelBase::toJson (int64_t value) { return web::json::value::number (static_cast<int64_t> (value)); }

web::json::value ModelBase::toJson (double value)
{
    // NaN and infinities have no JSON form; the serializer would write invalid text.
    if (! std::isfinite (value))
        return web::json::value::null();
    return web::json::value::number (value);
}

web::json::value ModelBase::toJson (bool value) { return web::json::value::boolean (value); }

// ---- JSON reading ----

bool ModelBase::fromJson (const web::json::value& json, utility::string_t& value)
{
    // Any other type, null included, clears the value and reports false.
    if (json.is_string())
    {
        value = json.as_string();
        return true;
    }
    value.clear();
    return false;
}

bool ModelBase::fromJson (const web::json::value& json, utility::datetime& value)
{
    // as_string raises "not a string" for any other type than string and null.
    value = utility::datetime::from_string (json.is_null() ? utility::string_t (_XPLATSTR ("NULL")) : json.as_string(),
                                            utility::datetime::ISO_8601);
    // The result reports whether from_string produced an initialized datetime.
    return value.is_initialized();
}

bool ModelBase::fromJson (const web::json::value& json, int32_t& value)
{
    // Only integral numbers are accepted. For example, 4294967297 (2^32 + 1) keeps its low 32 bits
    // and becomes 1.
    if (json.is_number() && json.as_number().is_integral())
    {
        // Low 32 bits, two's complement: out-of-range integers wrap.
        value = static_cast<int32_t> (static_cast<uint32_t> (json.as_number().to_uint64()));
        return true;
    }
    value = 0;
    return false;
}

bool ModelBase::fromJson (const web::json::value& json, int64_t& value)
{
    // Zero is stored first, so every false return below leaves the value at 0.
    value = 0;
    if (! json.is_number())
        return false;
    const web::json::number& number = json.as_number();
    if (number.is_integral())
    {
        if (! number.is_int64())
            return false; // above the int64 range
        value = number.to_int64();
        return true;
    }
    const double real = number.to_double();
    // The upper bound is exclusive because 2^63 itself is not an int64 value. The lower bound
    // -2^63 is inclusive because that value is one.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (! (real >= -limit && real < limit))
        return false; // no int64 holds it; a cast would be undefined
    // The cast truncates toward zero: 2.9 becomes 2 and -2.9 becomes -2.
    value = static_cast<int64_t> (real);
    return true;
}

bool ModelBase::fromJson (const web::json::value& json, double& value)
{
    if (json.is_number())
    {
        value = json.as_double();
        return true;
    }
    // NaN is the fallback, so a failed read cannot pass for a real number such as 0.
    value = std::numeric_limits<double>::quiet_NaN();
    return false;
}

bool ModelBase::fromJson (const web::json::value& json, bool& value)
{
    if (json.is_boolean())
    {
        value = json.as_bool();
        return true;
    }
    value = false;
    return false;
}

// ---- multipart writing ----

std::shared_ptr<HttpContent> ModelBase::makeTextPart (const utility::string_t& name, std::string utf8Text, const utility::string_t& contentType)
{
    // The part gets no file name. The text is taken by value and moved into its own stringstream,
    // so each part owns independent data.
    auto content = std::make_shared<HttpContent>();
    content->setName (name);
    content->setContentDisposition (_XPLATSTR ("form-data"));
    content->setContentType (contentType);
    content->setData (std::make_shared<std::stringstream> (std::move (utf8Text)));
    return content;
}

std::shared_ptr<HttpContent> ModelBase::toHttpContent (const utility::string_t& name, const utility::string_t& value, const utility::string_t& contentType)
{
    // Converts the platform string to UTF-8 before it is stored as bytes.
    return makeTextPart (name, utility::conversions::to_utf8string (value), contentType);
}

std::shared_ptr<HttpContent> ModelBase::toHttpContent (const utility::string_t& name, const utility::datetime& value, const utility::string_t& contentType)
{
    return makeTextPart (name, utility::conversions::to_utf8string (value.to_string (utility::datetime::ISO_8601)), contentType);
}

std::shared_ptr<HttpContent> ModelBase::toHttpContent (const utility::string_t& name, int32_t value, const utility::string_t& contentType)
{
    return makeTextPart (name, streamText (value), contentType);
}

std::shared_ptr<HttpContent> ModelBase::toHttpContent (const utility::string_t& name, int64_t value, const utility::string_t& contentType)
{
    return makeTextPart (name, streamText (value), contentType);
}

std::shared_ptr<HttpContent> ModelBase::toHttpContent (const utility::string_t& name, double value, const utility::string_t& contentType)
{
    return makeTextPart (name, streamText (value), contentType);
}

std::shared_ptr<HttpContent> ModelBase::toHttpContent (const utility::string_t& name, bool value, const utility::string_t& contentType)
{
    return makeTextPart (name, streamText (value), contentType);
}

// The new part shares the source's data stream rather than copying it. Because writeTo rewinds
// before copying, writing either part still produces all the bytes.
std::shared_ptr<HttpContent> ModelBase::toHttpContent (const utility::string_t& name, const std::shared_ptr<HttpContent>& value)
{
    auto content = std::make_shared<HttpContent>();
    if (value)
    {
        content->setName (name);
        content->setContentDisposition (value->getContentDisposition());
        content->setContentType (value->getContentType());
        content->setData (value->getData());
        content->setFileName (value->getFileName());
    }
    return content;
}

// ---- multipart reading ----

bool ModelBase::readPartText (const std::shared_ptr<HttpContent>& content, utility::string_t& text)
{
    // A part without data cannot have come from a value; reading it is a failure.
    if (! content || ! content->getData())
        return false;
    // writeTo rewinds the data first, so reading the same part twice yields the same text. The
    // bytes are decoded from UTF-8 to the platform string type.
    std::ostringstream bytes;
    content->writeTo (bytes);
    text = utility::conversions::to_string_t (bytes.str());
    return true;
}

bool ModelBase::fromHttpContent (std::shared_ptr<HttpContent> content, utility::string_t& value)
{
    return readPartText (content, value);
}

bool ModelBase::fromHttpContent (std::shared_ptr<HttpContent> content, utility::datetime& value)
{
    utility::string_t text;
    if (! readPartText (content, text))
        return false;
    value = utility::datetime::from_string (text, utility::datetime::ISO_8601);
    return true;
}

bool ModelBase::fromHttpContent (std::shared_ptr<HttpContent> content, int32_t& value)
{
    utility::string_t text;
    // The && skips parsing when the part or its data is missing, so the value stays untouched in
    // that case.
    return readPartText (content, text) && fromString (text, value);
}

bool ModelBase::fromHttpContent (std::shared_ptr<HttpContent> content, int64_t& value)
{
    utility::string_t text;
    return readPartText (content, text) && fromString (text, value);
}

bool ModelBase::fromHttpContent (std::shared_ptr<HttpContent> content, double& value)
{
    utility::string_t text;
    return readPartText (content, text) && fromString (text, value);
}

bool ModelBase::fromHttpContent (std::shared_ptr<HttpContent> content, bool& value)
{
    utility::string_t text;
    return readPartText (content, text) && fromString (text, value);
}

// ---- text ----

bool ModelBase::fromString (const utility::string_t& text, int32_t& value) { return extract (text, value); }
bool ModelBase::fromString (const utility::string_t& text, int64_t& value) { return extract (text, value); }
bool ModelBase::fromString (const utility::string_t& text, double& value) { return extract (text, value); }
bool ModelBase::fromString (const utility::string_t& text, bool& value) { return extract (text, value); }

} // namespace org::openapitools::client::model

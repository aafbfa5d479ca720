#pragma once

#include "service/model/HttpContent.h"
#include "service/model/MultipartFormData.h"

#include <cpprest/asyncrt_utils.h>
#include <cpprest/json.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <type_traits>
#include <utility>
#include <vector>

namespace org::openapitools::client::model
{

class ModelBase;

/// True for a shared pointer to a model class.
template <class T>
struct IsModelPointer : std::false_type
{
};
template <class T>
struct IsModelPointer<std::shared_ptr<T>> : std::is_base_of<ModelBase, T>
{
};

/// What a field's getter returns: the stored vector by reference, everything else by value.
template <class T>
struct ModelGetterResultOf
{
    using type = T;
};
template <class T>
struct ModelGetterResultOf<std::vector<T>>
{
    using type = const std::vector<T>&;
};
template <class T>
using ModelGetterResult = typename ModelGetterResultOf<T>::type;

/// Base of every content-service message model, with the static converters between field
/// values and JSON values or multipart parts, and the field-by-field model operations that
/// every model runs over its own field table (see ModelFields.h).
/// Thread contract: a model is made, filled and read by one thread; nothing is shared.
class ModelBase
{
public:
    ModelBase();
    virtual ~ModelBase();

    virtual void validate() = 0;
    virtual web::json::value toJson() const = 0;
    virtual bool fromJson (const web::json::value& json) = 0;
    virtual void toMultipart (std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const = 0;
    virtual bool fromMultipart (std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) = 0;
    virtual bool isSet() const;

    // Scalars to JSON.
    static web::json::value toJson (const utility::string_t& value);
    static web::json::value toJson (const utility::datetime& value);
    static web::json::value toJson (int32_t value);
    static web::json::value toJson (int64_t value);
    static web::json::value toJson (double value);
    static web::json::value toJson (bool value);
    // A character literal would otherwise convert to bool.
    static web::json::value toJson (const utility::char_t* value) = delete;

    // JSON to scalars: the value is always written (a fallback when the type is wrong).
    static bool fromJson (const web::json::value& json, utility::string_t& value);
    static bool fromJson (const web::json::value& json, utility::datetime& value);
    static bool fromJson (const web::json::value& json, int32_t& value);
    static bool fromJson (const web::json::value& json, int64_t& value);
    static bool fromJson (const web::json::value& json, double& value);
    static bool fromJson (const web::json::value& json, bool& value);

    // Scalars to multipart parts.
    static std::shared_ptr<HttpContent> toHttpContent (const utility::string_t& name, const utility::string_t& value, const utility::string_t& contentType = utility::string_t());
    static std::shared_ptr<HttpContent> toHttpContent (const utility::string_t& name, const utility::datetime& value, const utility::string_t& contentType = utility::string_t());
    static std::shared_ptr<HttpContent> toHttpContent (const utility::string_t& name, int32_t value, const utility::string_t& contentType = utility::string_t());
    static std::shared_ptr<HttpContent> toHttpContent (const utility::string_t& name, int64_t value, const utility::string_t& contentType = utility::string_t());
    static std::shared_ptr<HttpContent> toHttpContent (const utility::string_t& name, double value, const utility::string_t& contentType = utility::string_t());
    static std::shared_ptr<HttpContent> toHttpContent (const utility::string_t& name, bool value, const utility::string_t& contentType = utility::string_t());
    static std::shared_ptr<HttpContent> toHttpContent (const utility::string_t& name, const utility::char_t* value, const utility::string_t& contentType = utility::string_t()) = delete;
    /// Copies a file part under a new name, sharing its data stream; a null source gives an empty part.
    static std::shared_ptr<HttpContent> toHttpContent (const utility::string_t& name, const std::shared_ptr<HttpContent>& value);

    // Multipart parts to scalars. A null part, or a part without data, gives false and
    // leaves the value untouched.
    static bool fromHttpContent (std::shared_ptr<HttpContent> content, utility::string_t& value);
    static bool fromHttpContent (std::shared_ptr<HttpContent> content, utility::datetime& value);
    static bool fromHttpContent (std::shared_ptr<HttpContent> content, int32_t& value);
    static bool fromHttpContent (std::shared_ptr<HttpContent> content, int64_t& value);
    static bool fromHttpContent (std::shared_ptr<HttpContent> content, double& value);
    static bool fromHttpContent (std::shared_ptr<HttpContent> content, bool& value);

    // Text to numbers with the standard stream extraction; true even when nothing parses.
    static bool fromString (const utility::string_t& text, int32_t& value);
    static bool fromString (const utility::string_t& text, int64_t& value);
    static bool fromString (const utility::string_t& text, double& value);
    static bool fromString (const utility::string_t& text, bool& value);

    // Arrays (of scalars, of arrays, of model pointers).
    template <class T>
    static web::json::value toJson (const std::vector<T>& values);
    template <class T>
    static bool fromJson (const web::json::value& json, std::vector<T>& values);
    template <class T>
    static std::shared_ptr<HttpContent> toHttpContent (const utility::string_t& name, const std::vector<T>& values, const utility::string_t& contentType = utility::string_t());
    /// Array parts are not read back: the vector is left as it is and the result is true.
    template <class T>
    static bool fromHttpContent (std::shared_ptr<HttpContent> content, std::vector<T>& values);

    // Nested models.
    template <class T, std::enable_if_t<std::is_base_of_v<ModelBase, T>, int> = 0>
    static web::json::value toJson (const std::shared_ptr<T>& value);
    /// Fills the object the pointer holds, making a new one first when it is null.
    template <class T, std::enable_if_t<std::is_base_of_v<ModelBase, T>, int> = 0>
    static bool fromJson (const web::json::value& json, std::shared_ptr<T>& value);
    /// A null model gives an empty part: no name, no disposition, no data.
    template <class T, std::enable_if_t<std::is_base_of_v<ModelBase, T>, int> = 0>
    static std::shared_ptr<HttpContent> toHttpContent (const utility::string_t& name, const std::shared_ptr<T>& value, const utility::string_t& contentType = utility::string_t());
    template <class T, std::enable_if_t<std::is_base_of_v<ModelBase, T>, int> = 0>
    static bool fromHttpContent (std::shared_ptr<HttpContent> content, std::shared_ptr<T>& value);

protected:
    // The operations every model runs over its field table, field by field in member order.
    template <class Model>
    static web::json::value fieldsToJson (const Model& model);
    template <class Model>
    static bool fieldsFromJson (Model& model, const web::json::value& json);
    template <class Model>
    static void fieldsToMultipart (const Model& model, MultipartFormData* multipart, const utility::string_t& namePrefix);
    template <class Model>
    static bool fieldsFromMultipart (Model& model, MultipartFormData* multipart, const utility::string_t& namePrefix);

    /// The given prefix followed by "." unless it is empty or already ends in ".".
    static utility::string_t partNamePrefix (const utility::string_t& prefix);
    static const utility::string_t& jsonContentType();

    bool m_IsSet;

private:
    static std::shared_ptr<HttpContent> makeTextPart (const utility::string_t& name, std::string utf8Text, const utility::string_t& contentType);
    /// The part's whole data as UTF-8 text; false when the part or its data stream is missing.
    static bool readPartText (const std::shared_ptr<HttpContent>& content, utility::string_t& text);
};

template <class T>
web::json::value ModelBase::toJson (const std::vector<T>& values)
{
    std::vector<web::json::value> elements;
    elements.reserve (values.size());
    for (const auto& value : values)
        elements.push_back (toJson (value));
    return web::json::value::array (std::move (elements));
}

template <class T>
bool ModelBase::fromJson (const web::json::value& json, std::vector<T>& values)
{
    if (! json.is_array())
        return false;
    bool ok = true;
    for (const auto& element : json.as_array())
    {
        T value {};
        const bool elementOk = fromJson (element, value);
        values.push_back (std::move (value));
        ok = ok && elementOk;
    }
    return ok;
}

template <class T>
std::shared_ptr<HttpContent> ModelBase::toHttpContent (const utility::string_t& name, const std::vector<T>& values, const utility::string_t& contentType)
{
    return makeTextPart (name, utility::conversions::to_utf8string (toJson (values).serialize()), contentType);
}

template <class T>
bool ModelBase::fromHttpContent (std::shared_ptr<HttpContent>, std::vector<T>&)
{
    return true;
}

template <class T, std::enable_if_t<std::is_base_of_v<ModelBase, T>, int>>
web::json::value ModelBase::toJson (const std::shared_ptr<T>& value)
{
    return value ? value->toJson() : web::json::value::null();
}

template <class T, std::enable_if_t<std::is_base_of_v<ModelBase, T>, int>>
bool ModelBase::fromJson (const web::json::value& json, std::shared_ptr<T>& value)
{
    if (! value)
        value = std::make_shared<T>();
    return value->fromJson (json);
}

template <class T, std::enable_if_t<std::is_base_of_v<ModelBase, T>, int>>
std::shared_ptr<HttpContent> ModelBase::toHttpContent (const utility::string_t& name, const std::shared_ptr<T>& value, const utility::string_t& contentType)
{
    if (! value)
        return std::make_shared<HttpContent>();
    return makeTextPart (name, utility::conversions::to_utf8string (value->toJson().serialize()), contentType);
}

template <class T, std::enable_if_t<std::is_base_of_v<ModelBase, T>, int>>
bool ModelBase::fromHttpContent (std::shared_ptr<HttpContent> content, std::shared_ptr<T>& value)
{
    if (! content)
        return false;
    if (! value)
        value = std::make_shared<T>();
    utility::string_t text;
    if (! readPartText (content, text))
        return false;
    return value->fromJson (web::json::value::parse (text));
}

template <class Model>
web::json::value ModelBase::fieldsToJson (const Model& model)
{
    // Sorted mode: the written keys come out in ascending order, whatever the member order.
    web::json::value json = web::json::value::object (false);
    model.visitFields ([&json] (const utility::char_t* key, const auto& value, bool isSet) {
        if (isSet)
            json[key] = toJson (value);
    });
    return json;
}

template <class Model>
bool ModelBase::fieldsFromJson (Model& model, const web::json::value& json)
{
    bool ok = true;
    model.visitFields ([&json, &ok] (const utility::char_t* key, auto& value, bool& isSet) {
        if (! json.has_field (key))
            return;
        const web::json::value& item = json.at (key);
        if (item.is_null())
            return;
        // A local of the field's type: nested models and arrays are always made anew, so an
        // object that a caller already holds is never changed by a later read.
        std::decay_t<decltype (value)> converted {};
        const bool fieldOk = fromJson (item, converted);
        value = std::move (converted);
        isSet = true;
        ok = ok && fieldOk;
    });
    return ok;
}

template <class Model>
void ModelBase::fieldsToMultipart (const Model& model, MultipartFormData* multipart, const utility::string_t& namePrefix)
{
    if (! multipart)
        return;
    const utility::string_t prefix = partNamePrefix (namePrefix);
    model.visitFields ([&] (const utility::char_t* key, const auto& value, bool isSet) {
        if (! isSet)
            return;
        using Field = std::decay_t<decltype (value)>;
        const utility::string_t contentType = IsModelPointer<Field>::value ? jsonContentType() : utility::string_t();
        multipart->add (toHttpContent (prefix + key, value, contentType));
    });
}

template <class Model>
bool ModelBase::fieldsFromMultipart (Model& model, MultipartFormData* multipart, const utility::string_t& namePrefix)
{
    if (! multipart)
        return true;
    const utility::string_t prefix = partNamePrefix (namePrefix);
    bool ok = true;
    model.visitFields ([&] (const utility::char_t* key, auto& value, bool& isSet) {
        const utility::string_t name = prefix + key;
        if (! multipart->hasContent (name))
            return;
        std::decay_t<decltype (value)> converted {};
        const bool fieldOk = fromHttpContent (multipart->getContent (name), converted);
        value = std::move (converted);
        isSet = true;
        ok = ok && fieldOk;
    });
    return ok;
}

} // namespace org::openapitools::client::model

/*
 * Turns one per-model list of fields into everything a model class needs, by expanding the same
 * list several times, each time with a different per-field macro. For example, F(RW, int32_t,
 * Count, "count") yields getCount and setCount, the members m_Count and m_CountIsSet, and a
 * visitor call that passes "count" with both members. ModelBase's field templates walk that
 * visitor to build JSON or multipart output. AURELITH_MODEL_DEFINE routes each virtual operation
 * to those templates. The body macro declares ModelBase a friend, because those templates call the
 * private visitFields.
 */
#pragma once

// How a model describes its fields once.
//
// A model's header defines one field list macro taking a macro F and expanding to one
// F(access, Type, Name, "key") per field, in member order:
//   access  RW: getter and setter;  W: setter only
//   Type    the member type (int32_t, int64_t, double, bool, utility::string_t,
//           utility::datetime, std::vector<...>, std::shared_ptr<Model>)
//   Name    the accessor name (getName / setName)
//   "key"   the JSON key and multipart part name
//
// AURELITH_MODEL_BODY(Class, FIELDS) declares the model operations, the accessors, the
// members with their is-set flags, and the field visitor that ModelBase's operations walk;
// AURELITH_MODEL_DEFINE(Class) in the model's source defines the operations.

#include "service/model/ModelBase.h"

// The value is value-initialized, so numbers start at 0 and bools at false. Each field carries its
// own is-set flag, which the writers check before emitting the field.
#define AURELITH_MODEL_MEMBER(access, Type, Name, key) \
    Type m_##Name {};                                  \
    bool m_##Name##IsSet = false;

// One call per field, in list order. The key is widened with _XPLATSTR so it matches the platform
// string type of JSON keys and part names.
#define AURELITH_MODEL_VISIT(access, Type, Name, key) visitor (_XPLATSTR (key), m_##Name, m_##Name##IsSet);

// The result type comes from ModelGetterResult, so a vector field is returned by const reference
// and not copied on every get.
#define AURELITH_MODEL_GETTER_RW(Type, Name) \
    ::org::openapitools::client::model::ModelGetterResult<Type> get##Name() const { return m_##Name; }
// Expands to nothing, so a W field has a setter and no getter.
#define AURELITH_MODEL_GETTER_W(Type, Name)

// The getter macro is chosen by pasting the access token onto AURELITH_MODEL_GETTER_, so only RW
// and W are valid access values. Every setter also marks its field as set, so even a
// default-valued field assigned through the setter is written out.
#define AURELITH_MODEL_ACCESSORS(access, Type, Name, key)                          \
    AURELITH_MODEL_GETTER_##access (Type, Name) void set##Name (const Type& value) \
    {                                                                              \
        m_##Name = value;                                                          \
        m_##Name##IsSet = true;                                                    \
    }

// The macro ends in a private section holding the members, so anything written after it in the
// class body is private unless an access specifier follows. The const overload of visitFields
// passes const members, which lets the const toJson and toMultipart walk the fields.
#define AURELITH_MODEL_BODY(Class, FIELDS)                                                                               \
public:                                                                                                                  \
    Class();                                                                                                             \
    ~Class() override;                                                                                                   \
    void validate() override;                                                                                            \
    web::json::value toJson() const override;                                                                            \
    bool fromJson (const web::json::value& json) override;                                                               \
    void toMultipart (std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const override; \
    bool fromMultipart (std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) override;     \
    FIELDS (AURELITH_MODEL_ACCESSORS)                                                                                    \
                                                                                                                         \
private:                                                                                                                 \
    friend class ModelBase;                                                                                              \
    template <class Visitor>                                                                                             \
    void visitFields (Visitor&& visitor)                                                                                 \
    {                                                                                                                    \
        FIELDS (AURELITH_MODEL_VISIT)                                                                                    \
    }                                                                                                                    \
    template <class Visitor>                                                                                             \
    void visitFields (Visitor&& visitor) const {                                                                         \
        FIELDS (AURELITH_MODEL_VISIT)                                                                                    \
    } FIELDS (AURELITH_MODEL_MEMBER)

// validate does nothing. The multipart pointer is passed on with .get(), and a null pointer is
// handled inside the field templates: writing adds nothing and reading returns true.
#define AURELITH_MODEL_DEFINE(Class)                                                                                  \
    Class::Class() = default;                                                                                         \
    Class::~Class() = default;                                                                                        \
    void Class::validate() {}                                                                                         \
    web::json::value Class::toJson() const { return fieldsToJson (*this); }                                           \
    bool Class::fromJson (const web::json::value& json) { return fieldsFromJson (*this, json); }                      \
    void Class::toMultipart (std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const \
    {                                                                                                                 \
        fieldsToMultipart (*this, multipart.get(), namePrefix);                                                       \
    }                                                                                                                 \
    bool Class::fromMultipart (std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix)     \
    {                                                                                                                 \
        return fieldsFromMultipart (*this, multipart.get(), namePrefix);                                              \
    }

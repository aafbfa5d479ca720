#pragma once

#include "content/JsonFieldAccess.h"
#include "content/OrderedJsonObject.h"

#include <juce_core/juce_core.h>

#include <type_traits>
#include <variant>

/**
    A record's keyed fields, listed once in a table that drives both the reading and the
    writing of the record, so that the two can never disagree on a key or a type.

    Each row names the key and the member. The member's type chooses the conversion: a text,
    a 32-bit or 64-bit integer, a float (written as a double) or a flag; an `IdentifierFromText`
    member is a 64-bit identifier read through its text form, so that both 12 and "12" give 12.
    A row marked read-only is read but never written.

    Reading sets every row's member from the object's property of that key (a missing key, or a
    value that is not an object, gives the empty value and so the member's default). Writing
    adds every written row to an object whose keys come out in ascending code-point order.

    Thread contract: stateless; any thread.
*/
template <typename Record>
struct DescriptionField
{
    struct IdentifierFromText
    {
        juce::int64 Record::*member;
    };

    enum class Use
    {
        readAndWrite,
        readOnly,
    };

    using Member = std::variant<juce::String Record::*, int Record::*, juce::int64 Record::*, float Record::*,
                                bool Record::*, IdentifierFromText>;

    const juce::Identifier* key;
    Member member;
    Use use = Use::readAndWrite;
};

/** Sets every field of the table from the value's properties. */
template <typename Record, typename Table>
void readDescriptionFields (const juce::var& value, const Table& table, Record& record)
{
    using Field = DescriptionField<Record>;
    for (const auto& field : table)
    {
        const auto property = JsonFieldAccess::property (value, *field.key);
        std::visit (
            [&] (auto member) {
                using Member = decltype (member);
                if constexpr (std::is_same_v<Member, typename Field::IdentifierFromText>)
                    record.*member.member = JsonFieldAccess::asIdFromText (property);
                else if constexpr (std::is_same_v<Member, juce::String Record::*>)
                    record.*member = JsonFieldAccess::asText (property);
                else if constexpr (std::is_same_v<Member, int Record::*>)
                    record.*member = JsonFieldAccess::asInt32 (property);
                else if constexpr (std::is_same_v<Member, juce::int64 Record::*>)
                    record.*member = JsonFieldAccess::asInt64 (property);
                else if constexpr (std::is_same_v<Member, float Record::*>)
                    record.*member = JsonFieldAccess::asFloat (property);
                else
                    record.*member = JsonFieldAccess::asFlag (property);
            },
            field.member);
    }
}

/** Adds every written field of the table to the object. */
template <typename Record, typename Table>
void writeDescriptionFields (const Record& record, const Table& table, OrderedJsonObject& object)
{
    using Field = DescriptionField<Record>;
    for (const auto& field : table)
    {
        if (field.use == Field::Use::readOnly)
            continue;
        std::visit (
            [&] (auto member) {
                using Member = decltype (member);
                if constexpr (std::is_same_v<Member, typename Field::IdentifierFromText>)
                    object.set (*field.key, record.*member.member);
                else if constexpr (std::is_same_v<Member, float Record::*>)
                    object.set (*field.key, (double) (record.*member));
                else
                    object.set (*field.key, record.*member);
            },
            field.member);
    }
}

/*
 * Tests the store for values kept outside the plug-in's parameters. registerKeys fills it from
 * kNonParameterKeys with a typed initial value per key. Values are then written and read by table
 * index (setValue, getValue) or by key text (setValueForKey, getValueForKey). Every written value
 * is converted to the type of its key's row, and index or key lookups that miss read void.
 * getEntries exposes the stored entries and their type codes.
 */
#include "processor/NonParameterDataManager.h"
#include "processor/foundation/ApproximateEquality.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace
{
// Each test, and each conversion case, gets a fresh registered store, so one write never becomes
// another case's starting value.
std::unique_ptr<NonParameterDataManager> registeredStore()
{
    auto store = std::make_unique<NonParameterDataManager>();
    store->registerKeys();
    return store;
}

enum class Kind
{
    int32,
    int64,
    boolean,
    real,
    text,
    none
};

// isInt is checked before isInt64, so a 32-bit var and a 64-bit var report different kinds; void,
// or any type not listed, is Kind::none.
Kind kindOf (const juce::var& v)
{
    if (v.isInt())
        return Kind::int32;
    if (v.isInt64())
        return Kind::int64;
    if (v.isBool())
        return Kind::boolean;
    if (v.isDouble())
        return Kind::real;
    if (v.isString())
        return Kind::text;
    return Kind::none;
}
}

TEST (NonParameterDataManager, RegisteredKeysHoldTheirTypedInitialValuesInKeyTextOrder)
{
    auto storeOwner = registeredStore();
    auto& store = *storeOwner;

    // One row per table index 0 to 10, giving the kind and text of its initial value; the loop
    // also checks that each index maps to the same key as kNonParameterKeys.
    const std::vector<std::pair<Kind, juce::String>> expected {
        { Kind::int64, "0" }, { Kind::int64, "0" }, { Kind::int64, "0" }, { Kind::int64, "0" }, { Kind::boolean, "0" }, { Kind::int32, "1" }, { Kind::int32, "1" }, { Kind::boolean, "0" }, { Kind::int32, "1" }, { Kind::int32, "1" }, { Kind::boolean, "0" }
    };
    for (unsigned int i = 0; i < 11; ++i)
    {
        EXPECT_EQ (kindOf (store.getValue (i)), expected[i].first) << "index " << i;
        EXPECT_EQ (store.getValue (i).toString(), expected[i].second) << "index " << i;
        EXPECT_EQ (store.getKeyForIndex (i).key, kNonParameterKeys[i].key);
    }

    juce::StringArray order;
    // The expected names are sorted by their text, so this checks that getEntries iterates in key
    // order and not in table order.
    for (const auto& [key, entry] : store.getEntries())
        order.add (key.toString());
    EXPECT_EQ (order, juce::StringArray ({ "kHeadphoneCompensation", "kHeadtrackerOnOff", "kSelectedBinauralprofile", "kSelectedEnvironment", "kSelectedHeadphonesFilter", "kSelectedHeadphonesOrder", "kSelectedHeadphonesOrderDirection", "kSelectedSpacePlaybackSystem", "kSelectedSpacesFilter", "kSelectedSpacesOrder", "kSelectedSpacesOrderDirection" }));
}

TEST (NonParameterDataManager, ValuesAreConvertedToTheKeysType)
{
    constexpr auto int64Max = std::numeric_limits<juce::int64>::max();
    constexpr auto int64Min = std::numeric_limits<juce::int64>::min();
    constexpr auto int32Max = std::numeric_limits<int>::max();
    constexpr auto int32Min = std::numeric_limits<int>::min();

    struct Case
    {
        unsigned int index;
        juce::var in;
        Kind kind;
        juce::var out;
    };
    // From the initial kinds above: index 0 is a 64-bit key, 5 a 32-bit key, and 4 and 7 boolean
    // keys. Text is parsed up to its first non-digit: "123abc" gives 123, and
    // "9223372036854775808", one past the 64-bit maximum, clamps to that maximum. Doubles are
    // truncated, so 2.9 gives 2.
    const std::vector<Case> cases {
        // 64-bit integers: the leading integer of the value's text, saturating at the type's limits.
        { 0, "123abc", Kind::int64, (juce::int64) 123 },
        { 0, "abc", Kind::int64, (juce::int64) 0 },
        { 0, "  -42 x", Kind::int64, (juce::int64) -42 },
        { 0, "+7", Kind::int64, (juce::int64) 7 },
        { 0, "", Kind::int64, (juce::int64) 0 },
        { 0, juce::var(), Kind::int64, (juce::int64) 0 },
        { 0, true, Kind::int64, (juce::int64) 1 },
        { 0, 2.9, Kind::int64, (juce::int64) 2 },
        { 0, "9223372036854775807", Kind::int64, int64Max },
        { 0, "9223372036854775808", Kind::int64, int64Max },
        { 0, "99999999999999999999999", Kind::int64, int64Max },
        { 0, "-9223372036854775808", Kind::int64, int64Min },
        { 0, "-99999999999999999999999", Kind::int64, int64Min },
        // 32-bit integers: the same rules, saturating at the 32-bit limits.
        { 5, (juce::int64) 2, Kind::int32, 2 },
        { 5, "2147483647", Kind::int32, int32Max },
        { 5, "2147483648", Kind::int32, int32Max },
        { 5, (juce::int64) 1234567890123, Kind::int32, int32Max },
        { 5, "-2147483649", Kind::int32, int32Min },
        { 5, "12.7", Kind::int32, 12 },
        // bools: the framework's conversion of the value.
        { 7, "1", Kind::boolean, true },
        { 7, "0", Kind::boolean, false },
        { 7, "true", Kind::boolean, true },
        { 7, "YES", Kind::boolean, true },
        { 7, "no", Kind::boolean, false },
        { 7, " 2", Kind::boolean, true },
        { 4, true, Kind::boolean, true },
        { 4, (juce::int64) 5, Kind::boolean, true },
        { 4, 0, Kind::boolean, false },
    };

    // Each case is checked for both the stored kind and its value, since equals alone could accept
    // a value of the wrong kind.
    for (const auto& c : cases)
    {
        auto storeOwner = registeredStore();
        auto& store = *storeOwner;
        store.setValue (c.index, c.in);
        const auto stored = store.getValue (c.index);
        EXPECT_EQ (kindOf (stored), c.kind) << "index " << c.index << " from \"" << c.in.toString() << "\"";
        EXPECT_TRUE (stored.equals (c.out)) << "index " << c.index << " from \"" << c.in.toString()
                                            << "\" stored " << stored.toString() << ", expected " << c.out.toString();
    }
}

TEST (NonParameterDataManager, DoubleAndTextRowsAndUnknownCodes)
{
    auto storeOwner = registeredStore();
    auto& store = *storeOwner;

    // Type code 3 stores a double read from the leading number of the text, so " -1.25e2xyz"
    // becomes -125.0; code 4 below stores the value as text.
    store.setValueForKey ({ "kRatio", 3 }, " -1.25e2xyz");
    EXPECT_TRUE (store.getValueForKey ("kRatio").isDouble());
    EXPECT_TRUE (isApproximatelyEqual ((double) store.getValueForKey ("kRatio"), -125.0));

    store.setValueForKey ({ "kLabel", 4 }, (juce::int64) 77);
    EXPECT_TRUE (store.getValueForKey ("kLabel").isString());
    EXPECT_EQ (store.getValueForKey ("kLabel").toString(), "77");

    // An unknown type code still creates the entry, but its value is void.
    store.setValueForKey ({ "kOdd", 9 }, "5");
    EXPECT_TRUE (store.getEntries().count ("kOdd") == 1);
    EXPECT_TRUE (store.getValueForKey ("kOdd").isVoid());

    // A stored entry keeps its type code; the value follows the row it was written with.
    store.setValueForKey ({ "kSelectedSpacesFilter", 4 }, "abc");
    // Writing with row 4 turned the value into text, yet the entry keeps its registered code 0,
    // and index 5 reads that same entry back as "abc".
    EXPECT_EQ (store.getEntries().at ("kSelectedSpacesFilter").typeCode, 0);
    EXPECT_EQ (store.getValue (5).toString(), "abc");
}

TEST (NonParameterDataManager, IndicesPastTheTableReadVoidAndWriteNothing)
{
    auto storeOwner = registeredStore();
    auto& store = *storeOwner;
    const auto countBefore = store.getEntries().size();

    // 11 is the first index past the 11-row table; the largest unsigned value is checked as well.
    for (unsigned int index : { 11u, 12u, 1000u, 0xffffffffu })
    {
        EXPECT_TRUE (store.getValue (index).isVoid()) << index;
        // A write past the table must add no entry, which the size comparison after the loop
        // confirms.
        store.setValue (index, 5);
        EXPECT_TRUE (store.getKeyForIndex (index).key.isNull()) << index;
    }
    EXPECT_EQ (store.getEntries().size(), countBefore);
    EXPECT_TRUE (store.getValueForKey ("kNoSuchKey").isVoid());
}

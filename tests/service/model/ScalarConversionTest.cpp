// Scalar conversions of the model base: JSON and multipart, both directions.

#include "service/model/ModelBase.h"

#include <gtest/gtest.h>

#include "ModelTestSupport.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

using model_test::fixture;
using model_test::parse;
using model_test::partText;
using org::openapitools::client::model::HttpContent;
using org::openapitools::client::model::ModelBase;
using web::json::value;

namespace
{

// Builds a part that has only its data stream set, so name, disposition, type and file name stay
// at their defaults and the readers below see nothing but the text.
std::shared_ptr<HttpContent> textPart (const std::string& bytes)
{
    auto part = std::make_shared<HttpContent>();
    part->setData (std::make_shared<std::stringstream> (bytes));
    return part;
}

// One JSON read case: the input text, the return value expected from fromJson, and the value the
// target must hold afterwards, which the tables give even for rejected input (0, false or an empty
// string).
template <class T>
struct ReadCase
{
    const char* json;
    bool ok;
    T stored;
};

// Starts each read from a value that no rule produces, so "always written" is visible.
template <class T>
void expectJsonReads (const std::vector<ReadCase<T>>& cases, T sentinel)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        // Starting from the sentinel (12345, true or "untouched") shows that a rejected read still
        // writes the target: if the reader left it alone, stored would equal the sentinel instead
        // of the listed 0, false or "".
        T stored = sentinel;
        EXPECT_EQ (ModelBase::fromJson (parse (c.json), stored), c.ok);
        EXPECT_EQ (stored, c.stored);
    }
}

} // namespace

// Only JSON integers are taken, and out-of-range ones keep their low 32 bits: 4294967297 is 2^32 +
// 1, so 1 remains; -2147483649 is -2^31 - 1, which wraps to 2147483647; 2^64 - 1 is all one bits,
// so -1. Text with a fraction part or exponent is a double to the parser and is rejected even when
// whole, as with 2.0 and 1e3.
TEST (ScalarJsonRead, Int32AcceptsIntegersOnlyAndKeepsLow32Bits)
{
    expectJsonReads<int32_t> ({
                                  { "7", true, 7 },
                                  { "-5", true, -5 },
                                  { "4294967297", true, 1 }, // 2^32 + 1 wraps
                                  { "-2147483649", true, 2147483647 }, // below the range wraps too
                                  { "18446744073709551615", true, -1 }, // unsigned 64-bit number
                                  { "2.5", false, 0 },
                                  { "2.0", false, 0 }, // a fraction part makes it a double
                                  { "1e3", false, 0 },
                                  { "\"3\"", false, 0 },
                                  { "true", false, 0 },
                                  { "null", false, 0 },
                                  { "[1]", false, 0 },
                              },
                              12345);
}

// Int64 takes doubles too and truncates them toward zero (12.9 gives 12, -2.9 gives -2).
// 9007199254740993 is 2^53 + 1, which a double rounds to ...992, so the exact result shows
// integers are not read through a double. From 2^63 up, and below -2^63, the read fails and stores
// 0.
TEST (ScalarJsonRead, Int64AcceptsAnyNumberAndTruncatesTowardZero)
{
    expectJsonReads<int64_t> ({
                                  { "42", true, 42 },
                                  { "9007199254740993", true, 9007199254740993LL }, // not exact as a double
                                  { "9223372036854775807", true, std::numeric_limits<int64_t>::max() },
                                  { "-9223372036854775808", true, std::numeric_limits<int64_t>::min() },
                                  { "12.9", true, 12 },
                                  { "-2.9", true, -2 },
                                  { "\"1\"", false, 0 },
                                  { "false", false, 0 },
                                  { "null", false, 0 },
                                  // Outside the int64 range: stored as 0 and reported, never cast.
                                  { "9223372036854775808", false, 0 },
                                  { "18446744073709551615", false, 0 },
                                  { "1e19", false, 0 },
                                  { "-1e300", false, 0 },
                              },
                              12345);
}

// Any JSON number becomes a double, integer text included; every other type fails and stores a
// quiet NaN, which replaces the starting 99.0.
TEST (ScalarJsonRead, DoubleAcceptsAnyNumberElseQuietNaN)
{
    const struct
    {
        const char* json;
        bool ok;
        double stored; // NaN: expect NaN
    } cases[] = {
        { "3", true, 3.0 },
        { "0.1", true, 0.1 },
        { "-2.5e-3", true, -0.0025 },
        { "9223372036854775807", true, 9223372036854775807.0 },
        { "\"3\"", false, std::nan ("") },
        { "true", false, std::nan ("") },
        { "null", false, std::nan ("") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        double stored = 99.0;
        EXPECT_EQ (ModelBase::fromJson (parse (c.json), stored), c.ok);
        // NaN never compares equal, even to itself, so NaN expectations are checked with isnan
        // instead of equality.
        if (std::isnan (c.stored))
            EXPECT_TRUE (std::isnan (stored));
        else
            EXPECT_DOUBLE_EQ (stored, c.stored);
    }
}

// Only JSON booleans count: 1 and the text "true" fail and store false, which differs from the
// starting true, so the rejected reads are seen to write.
TEST (ScalarJsonRead, BoolAcceptsBooleansOnly)
{
    expectJsonReads<bool> ({
                               { "true", true, true },
                               { "false", true, false },
                               { "1", false, false },
                               { "\"true\"", false, false },
                               { "null", false, false },
                           },
                           true);
}

TEST (ScalarJsonRead, StringAcceptsStringsOnly)
{
    expectJsonReads<utility::string_t> ({
                                            { "\"abc\"", true, "abc" },
                                            { "\"\"", true, "" },
                                            { "\"h\\u00e9 \\u20ac\"", true, "h\xc3\xa9 \xe2\x82\xac" },
                                            { "12", false, "" },
                                            { "{}", false, "" },
                                            { "null", false, "" },
                                        },
                                        "untouched");
}

// Accepted text is checked by writing it back through toJson, so the fraction .25 must survive the
// round trip; an unreadable string, an empty string or null leaves the datetime unset.
TEST (ScalarJsonRead, DatetimeReadsIso8601Text)
{
    const struct
    {
        const char* json;
        bool ok;
        const char* written; // nullptr: unset
    } cases[] = {
        { "\"2024-02-29T10:15:00Z\"", true, "2024-02-29T10:15:00Z" },
        { "\"2024-02-29T10:15:00.25Z\"", true, "2024-02-29T10:15:00.25Z" },
        { "\"no date\"", false, nullptr },
        { "\"\"", false, nullptr },
        { "null", false, nullptr }, // handed to the reader as "NULL", which it rejects
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        // utc_now gives an initialized start value, so is_initialized() being false afterwards
        // proves that a failed read resets the target.
        utility::datetime stored = utility::datetime::utc_now();
        EXPECT_EQ (ModelBase::fromJson (parse (c.json), stored), c.ok);
        if (c.written)
            EXPECT_EQ (ModelBase::toJson (stored).serialize(), std::string ("\"") + c.written + "\"");
        else
            EXPECT_FALSE (stored.is_initialized());
    }
}

// For a number, boolean, array or object, the datetime reader throws json_exception with the
// message "not a string" instead of returning false; null is not among these because it is read as
// text.
TEST (ScalarJsonRead, DatetimeOfAnotherJsonTypeRaisesNotAString)
{
    for (const char* json : { "5", "true", "[]", "{}" })
    {
        SCOPED_TRACE (json);
        utility::datetime stored;
        try
        {
            ModelBase::fromJson (parse (json), stored);
            // Reached only when fromJson returns without throwing.
            ADD_FAILURE() << "no exception";
        }
        catch (const web::json::json_exception& e)
        {
            EXPECT_STREQ (e.what(), "not a string");
        }
    }
}

TEST (ScalarJsonWrite, EachTypeWritesItsJsonForm)
{
    // Seven fractional digits are read in and must be written back unchanged by toJson.
    const auto date = utility::datetime::from_string ("2024-02-29T10:15:00.1234567Z", utility::datetime::ISO_8601);
    const struct
    {
        const char* what;
        value json;
        const char* text;
    } cases[] = {
        { "int32", ModelBase::toJson (int32_t { -5 }), "-5" },
        { "int32 max", ModelBase::toJson (std::numeric_limits<int32_t>::max()), "2147483647" },
        { "int64", ModelBase::toJson (int64_t { 9007199254740993LL }), "9007199254740993" },
        { "int64 min", ModelBase::toJson (std::numeric_limits<int64_t>::min()), "-9223372036854775808" },
        { "double", ModelBase::toJson (2.5), "2.5" },
        { "bool", ModelBase::toJson (true), "true" },
        { "string", ModelBase::toJson (utility::string_t ("h\xc3\xa9")), "\"h\xc3\xa9\"" },
        { "datetime", ModelBase::toJson (date), "\"2024-02-29T10:15:00.1234567Z\"" },
        // NaN and infinity have no JSON number form: written as null so the text stays JSON.
        { "NaN", ModelBase::toJson (std::nan ("")), "null" },
        { "infinity", ModelBase::toJson (std::numeric_limits<double>::infinity()), "null" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (c.json.serialize(), c.text);
    }
    // An int32 writes a JSON integer, while 3.0 stays a double even though it is whole; this
    // matches the read side, where 2.0 is refused as an int32.
    EXPECT_TRUE (ModelBase::toJson (int32_t { 1 }).is_integer());
    EXPECT_TRUE (ModelBase::toJson (3.0).is_double());
}

// Every part gets the given name, "form-data" as disposition, and an empty content type and file
// name. The data is stream-formatted text: a double keeps six significant digits, so 1234567
// becomes 1.23457e+06, and a bool becomes 1 or 0.
TEST (ScalarPartWrite, EachTypeWritesItsTextWithNameAndDisposition)
{
    const auto date = utility::datetime::from_string ("2024-02-29T10:15:00Z", utility::datetime::ISO_8601);
    const struct
    {
        const char* what;
        std::shared_ptr<HttpContent> part;
        const char* data;
    } cases[] = {
        { "int32", ModelBase::toHttpContent ("n", int32_t { -42 }), "-42" },
        { "int64", ModelBase::toHttpContent ("n", int64_t { -9007199254740993LL }), "-9007199254740993" },
        { "double 0.1", ModelBase::toHttpContent ("n", 0.1), "0.1" },
        { "double six digits", ModelBase::toHttpContent ("n", 1234567.0), "1.23457e+06" },
        { "bool true", ModelBase::toHttpContent ("n", true), "1" },
        { "bool false", ModelBase::toHttpContent ("n", false), "0" },
        { "string", ModelBase::toHttpContent ("n", utility::string_t ("h\xc3\xa9")), "h\xc3\xa9" },
        { "datetime", ModelBase::toHttpContent ("n", date), "2024-02-29T10:15:00Z" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (c.part->getName(), "n");
        EXPECT_EQ (c.part->getContentDisposition(), "form-data");
        EXPECT_EQ (c.part->getContentType(), "");
        EXPECT_EQ (c.part->getFileName(), "");
        EXPECT_EQ (partText (c.part), c.data);
    }
    // The optional third argument is the only way to set a content type on a written part.
    EXPECT_EQ (ModelBase::toHttpContent ("n", int32_t { 1 }, "text/plain")->getContentType(), "text/plain");
}

// Part values are read with stream extraction, which returns true even for text that holds no
// number ("abc"); what i64 holds after that read is not checked.
TEST (ScalarPartRead, NumbersGoThroughStreamExtraction)
{
    int32_t i32 = 5;
    EXPECT_TRUE (ModelBase::fromHttpContent (textPart ("-42"), i32));
    EXPECT_EQ (i32, -42);
    int64_t i64 = 5;
    EXPECT_TRUE (ModelBase::fromHttpContent (textPart ("9007199254740993"), i64));
    EXPECT_EQ (i64, 9007199254740993LL);
    // Text without a number is still a success: the extraction raises nothing.
    EXPECT_TRUE (ModelBase::fromHttpContent (textPart ("abc"), i64));
    double d = 0;
    // The six-digit text written for 1234567 reads back as 1234570, so a double sent as a part
    // loses every digit after the sixth.
    EXPECT_TRUE (ModelBase::fromHttpContent (textPart ("1.23457e+06"), d));
    EXPECT_DOUBLE_EQ (d, 1234570.0);
    bool b = false;
    EXPECT_TRUE (ModelBase::fromHttpContent (textPart ("1"), b));
    EXPECT_TRUE (b);
    EXPECT_TRUE (ModelBase::fromHttpContent (textPart ("0"), b));
    EXPECT_FALSE (b);
}

TEST (ScalarPartRead, TextAndDatetime)
{
    utility::string_t s;
    EXPECT_TRUE (ModelBase::fromHttpContent (textPart ("h\xc3\xa9"), s));
    EXPECT_EQ (s, "h\xc3\xa9");

    utility::datetime date;
    EXPECT_TRUE (ModelBase::fromHttpContent (textPart ("2024-02-29T10:15:00Z"), date));
    EXPECT_EQ (date.to_string (utility::datetime::ISO_8601), "2024-02-29T10:15:00Z");
    // A date part that cannot be read is unset, but the reading counts as done.
    EXPECT_TRUE (ModelBase::fromHttpContent (textPart ("not a date"), date));
    EXPECT_FALSE (date.is_initialized());
}

// Each value written by toHttpContent must read back through fromHttpContent with the same type.
TEST (ScalarPartRead, PartWrittenFromEachValueReadsBack)
{
    int32_t i32 = 0;
    EXPECT_TRUE (ModelBase::fromHttpContent (ModelBase::toHttpContent ("n", int32_t { -7 }), i32));
    EXPECT_EQ (i32, -7);
    bool b = false;
    EXPECT_TRUE (ModelBase::fromHttpContent (ModelBase::toHttpContent ("n", true), b));
    EXPECT_TRUE (b);
    // A part that was read before is read again from its start.
    auto part = ModelBase::toHttpContent ("n", utility::string_t ("again"));
    utility::string_t s;
    ASSERT_TRUE (ModelBase::fromHttpContent (part, s));
    ASSERT_TRUE (ModelBase::fromHttpContent (part, s));
    EXPECT_EQ (s, "again");
}

// Both a null part and a part without a data stream make each reader return false and keep the
// previous value untouched, in contrast to the JSON readers, which always write.
TEST (ScalarPartRead, MissingPartOrMissingDataFailsAndLeavesTheValue)
{
    const std::shared_ptr<HttpContent> noPart;
    const auto noData = std::make_shared<HttpContent>(); // what the copying form makes of a null source
    for (const auto& part : { noPart, noData })
    {
        int32_t i32 = 3;
        int64_t i64 = 4;
        double d = 5.5;
        bool b = true;
        utility::string_t s = "keep";
        utility::datetime date = utility::datetime::from_string ("2024-02-29T10:15:00Z", utility::datetime::ISO_8601);
        EXPECT_FALSE (ModelBase::fromHttpContent (part, i32));
        EXPECT_FALSE (ModelBase::fromHttpContent (part, i64));
        EXPECT_FALSE (ModelBase::fromHttpContent (part, d));
        EXPECT_FALSE (ModelBase::fromHttpContent (part, b));
        EXPECT_FALSE (ModelBase::fromHttpContent (part, s));
        EXPECT_FALSE (ModelBase::fromHttpContent (part, date));
        EXPECT_EQ (i32, 3);
        EXPECT_EQ (i64, 4);
        EXPECT_EQ (d, 5.5);
        EXPECT_TRUE (b);
        EXPECT_EQ (s, "keep");
        EXPECT_TRUE (date.is_initialized());
    }
}

// The copy is a new object that carries the new name and the source's disposition, type and file
// name, and holds the same stream pointer as the source; the source keeps its own name.
TEST (ScalarPartCopy, CopyRenamesAndSharesTheStream)
{
    auto source = std::make_shared<HttpContent>();
    source->setName ("original");
    source->setContentDisposition ("form-data");
    source->setContentType ("image/png");
    source->setFileName ("a.png");
    source->setData (std::make_shared<std::stringstream> ("PNG"));

    const auto copy = ModelBase::toHttpContent ("file", source);
    ASSERT_NE (copy, source);
    EXPECT_EQ (copy->getName(), "file");
    EXPECT_EQ (copy->getContentDisposition(), "form-data");
    EXPECT_EQ (copy->getContentType(), "image/png");
    EXPECT_EQ (copy->getFileName(), "a.png");
    EXPECT_EQ (copy->getData(), source->getData());
    EXPECT_EQ (source->getName(), "original");

    // A null source still yields a non-null part, but with no name (not even "file"), no
    // disposition and no data.
    const auto empty = ModelBase::toHttpContent ("file", std::shared_ptr<HttpContent>());
    ASSERT_TRUE (empty);
    EXPECT_EQ (empty->getName(), "");
    EXPECT_EQ (empty->getContentDisposition(), "");
    EXPECT_EQ (empty->getData(), nullptr);
}

// fromString extracts with a stream and returns true whatever the text: "12abc" stops at the first
// non-digit and gives 12, and an empty string also succeeds, though i32 is not checked afterwards.
TEST (ScalarFromString, ExtractionNeverFails)
{
    int32_t i32 = 0;
    EXPECT_TRUE (ModelBase::fromString ("12abc", i32));
    EXPECT_EQ (i32, 12);
    EXPECT_TRUE (ModelBase::fromString ("", i32));
    double d = 0;
    EXPECT_TRUE (ModelBase::fromString ("2.5", d));
    EXPECT_EQ (d, 2.5);
    bool b = false;
    EXPECT_TRUE (ModelBase::fromString ("1", b));
    EXPECT_TRUE (b);
    int64_t i64 = 0;
    EXPECT_TRUE (ModelBase::fromString ("-9223372036854775808", i64));
    EXPECT_EQ (i64, std::numeric_limits<int64_t>::min());
}

TEST (ScalarWindowsOnly, Utf16RangeErrors)
{
#ifdef _UTF16_STRINGS
    FAIL() << "write the UTF-16 range-error cases for this platform";
#else
    GTEST_SKIP() << "texts are UTF-8 std::string on this platform: no UTF-16 conversion, no range error";
#endif
}

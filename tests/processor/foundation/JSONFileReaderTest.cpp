/*
 * These tests check JSONFileReader in four ways: parsing text into a juce::var, comparing its
 * results with juce::JSON::parse, reading a file's bytes with readBytes, and turning bytes into
 * text with textOf. Most tests are tables of cases, and each case is checked by a prefix match or
 * by exact type and value. The nesting tests check that overly deep input fails inside the parse
 * with its own error and leaves the target untouched. The file-type test can block on a pipe, so
 * it runs in a death-test child under an alarm and reports through its exit code.
 */
#include "processor/foundation/JSONFileReader.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <limits>

using testsupport::TemporaryFolder;

namespace
{
// Reads the literal as UTF-8, so expected texts with characters beyond ASCII compare as characters
// rather than as loose bytes.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

/** The value as one line of JSON, or the error text. */
juce::String parsed (const juce::String& text)
{
    // The sentinel shows whether a failed parse wrote into the target; if it did, " (target
    // changed)" is appended to the error text so the failure message shows it.
    juce::var value ("unchanged");
    const auto result = JSONFileReader::parse (text, value);
    if (result.failed())
        return "error " + result.getErrorMessage() + (value.toString() == "unchanged" ? "" : " (target changed)");
    // A void result prints as "void", so the empty and blank texts can be told apart from an empty
    // array; otherwise the value is written on one line for comparison.
    return value.isVoid() ? juce::String ("void") : juce::JSON::toString (value, true);
}

// For example, nested (2, "x") gives "[[x]]", with two levels of array.
juce::String nested (int levels, const char* inner = "")
{
    return juce::String::repeatedString ("[", levels) + inner + juce::String::repeatedString ("]", levels);
}
}

TEST (JSONFileReader, ReadsTheFrameworksGrammar)
{
    struct Case
    {
        juce::String text;
        // Expected texts are compared as prefixes, so an expected "error" accepts any failure
        // whatever its position or wording.
        juce::String expected; // one line of JSON, "void", or the start of the error text
    };
    // Error positions are line:column, both counted from 1; in {"a" 1} the 1 stands in column 6,
    // where ':' was expected. A repeated name keeps the place of its first use but takes the last
    // value, and single-quoted strings read as ordinary strings.
    const Case cases[] = {
        { "", "void" },
        { " \n\t ", "void" },
        { R"({"a": 1, "b": [true, false, null], "c": {"d": "e"}, "f": -2.5})",
          R"({"a": 1, "b": [true, false, null], "c": {"d": "e"}, "f": -2.5})" },
        { "\r\n[ 1 ,\n 2 ]", "[1, 2]" },
        { R"({"a": 1, "a": 2, "b": 3})", R"({"a": 2, "b": 3})" }, // a repeated name keeps its place
        { R"({"a": 1,})", R"({"a": 1})" }, // a comma may follow the last element
        { "[1, 2,]", "[1, 2]" },
        { R"({"a": 1} and then anything)", R"({"a": 1})" }, // what follows is not looked at
        { R"(['single', "double", '"', 'it\'s'])", R"(["single", "double", "\"", "it's"])" },
        { R"(["\"\\\/\a\b\f\n\r\t\'\x"])", R"(["\"\\/\a\b\f\n\r\t'x"])" },
        { R"(["\u00e9\u20AC"])", utf8 (R"(["\u00e9\u20ac"])") },
        { "42", "error 1:1: error: Expected '{' or '['" },
        { R"("text")", "error 1:1: error: Expected '{' or '['" },
        { R"({'a': 1})", "error 1:2: error: Expected a property name in double-quotes" },
        { R"({"": 1})", "error 1:3: error: Invalid property name" },
        { R"({"a" 1})", "error 1:6: error: Expected ':'" },
        { "[1 2]", "error 1:4: error: Expected ',' or ']'" },
        { "{\"a\": 1\n \"b\": 2}", "error 2:2: error: Expected ',' or '}'" },
        { "[", "error 1:1: error: Unexpected EOF in array declaration" },
        { R"({"a": )", "error 1:7: error: Syntax error" },
        { "{", "error 1:1: error: Unexpected EOF in object declaration" },
        { R"(["abc)", "error" },
        { R"(["\u12G4"])", "error 1:4: error: Syntax error in unicode escape sequence" },
        { R"(["\u0000"])", "error" },
        { "[tru]", "error 1:2: error: Syntax error" },
        { "[nul]", "error" },
        { "[undefined]", "error" },
    };
    // The second call to parsed only builds the failure message; the check itself uses the first
    // call.
    for (const auto& c : cases)
        EXPECT_TRUE (parsed (c.text).startsWith (c.expected)) << c.text << "\n  gives " << parsed (c.text) << "\n  expected " << c.expected;
}

// Only texts that both parsers accept are compared: both layouts of the framework's writer, plus
// number forms such as -0, 007, "2." and the int and int64 limits.
TEST (JSONFileReader, AgreesWithTheFrameworksParserWhereThatIsSound)
{
    // Every text the framework's own writer produces, and the usual hand-written ones.
    auto* object = new juce::DynamicObject();
    // The text holds two-byte and three-byte UTF-8 characters, quotes, a backslash, a slash and
    // control characters, so every escape the writer produces is read back.
    object->setProperty ("text", utf8 ("Gr\xc3\xbc\xc3\x9f"
                                       "e \xe2\x82\xac \"q\" \\ / \t\n\r\a\b\f \x01"));
    // 2147483647 fits an int while the int64 value does not, so the type chosen for each number is
    // exercised.
    object->setProperty ("int", 2147483647);
    object->setProperty ("int64", (juce::int64) -1234567890123456);
    object->setProperty ("double", 0.1);
    object->setProperty ("array", juce::Array<juce::var> { true, false, juce::var(), juce::Array<juce::var> {} });
    object->setProperty ("object", new juce::DynamicObject());
    const juce::var written (object);

    for (const auto& text : { juce::JSON::toString (written), juce::JSON::toString (written, true),
                              juce::String ("[0, -0, 007, 1.5e3, -1.5E-3, 2., 1e+2, -2147483648, 9223372036854775807]"),
                              juce::String ("[-9223372036854775807, 12345678901234, 1.7976931348623157e308]") })
    {
        juce::var ours, theirs;
        ASSERT_TRUE (JSONFileReader::parse (text, ours).wasOk()) << text;
        ASSERT_TRUE (juce::JSON::parse (text, theirs).wasOk()) << text;
        EXPECT_EQ (juce::JSON::toString (ours), juce::JSON::toString (theirs)) << text;
        // Types are compared only for the top-level arrays, element by element, because the string
        // comparison alone cannot tell an int from an int64 that prints the same.
        if (const auto* array = ours.getArray())
            for (int i = 0; i < array->size(); ++i)
            {
                EXPECT_EQ ((*array)[i].isInt(), (*theirs.getArray())[i].isInt()) << text << " #" << i;
                EXPECT_EQ ((*array)[i].isInt64(), (*theirs.getArray())[i].isInt64()) << text << " #" << i;
                EXPECT_EQ ((*array)[i].isDouble(), (*theirs.getArray())[i].isDouble()) << text << " #" << i;
            }
    }
}

// Numbers outside the int64 or double range read as zero instead of failing the parse, and
// equalsWithSameType also pins the type of that zero.
TEST (JSONFileReader, NumbersBeyondRangeReadAsZero)
{
    struct Case
    {
        const char* text;
        juce::var expected;
    };
    // One beyond the int64 limits, such as 9223372036854775808, gives int 0; 1e309 and -1e400
    // overflow a double and 1e-400 underflows it, each giving double 0.0; 29 digits that spell 42
    // still read as 42.
    const Case cases[] = {
        { "[9223372036854775807]", std::numeric_limits<juce::int64>::max() },
        { "[-9223372036854775808]", std::numeric_limits<juce::int64>::min() },
        { "[9223372036854775808]", 0 },
        { "[-9223372036854775809]", 0 },
        { "[99999999999999999999]", 0 }, // overflows inside the framework's parser
        { "[-123456789012345678901234567890]", 0 },
        { "[00000000000000000000000000042]", 42 }, // leading zeros are no magnitude
        { "[1e308]", 1e308 },
        { "[1e309]", 0.0 },
        { "[-1e400]", 0.0 },
        { "[1e-400]", 0.0 },
        { "[1.5]", 1.5 },
    };
    for (const auto& c : cases)
    {
        juce::var value;
        ASSERT_TRUE (JSONFileReader::parse (c.text, value).wasOk()) << c.text;
        EXPECT_TRUE (value[0].equalsWithSameType (c.expected)) << c.text << " gives " << juce::JSON::toString (value);
    }

    // Each malformed form must fail: a blank after the minus, a minus alone, a leading dot, an
    // empty exponent with or without a sign, letters after digits, two dots, hex, and a leading
    // plus.
    for (const char* text : { "[- 1]", "[-]", "[.5]", "[1e]", "[1e+]", "[12abc]", "[1.5.5]", "[0x10]", "[+1]" })
    {
        juce::var value;
        EXPECT_TRUE (JSONFileReader::parse (text, value).failed()) << text;
    }
}

TEST (JSONFileReader, EscapedSurrogatePairsBecomeTheirCharacter)
{
    struct Case
    {
        const char* json;
        const char* text; // UTF-8
    };
    const Case cases[] = {
        { R"(["x\ud83c\udfa7y"])", "x\xf0\x9f\x8e\xa7y" },
        { R"(["\uD83C\uDFA7"])", "\xf0\x9f\x8e\xa7" },
        { R"(["\ud83cz"])", "\xef\xbf\xbdz" }, // a high half alone
        { R"(["\udfa7"])", "\xef\xbf\xbd" }, // a low half alone
        { R"(["\udfa7\ud83c"])", "\xef\xbf\xbd\xef\xbf\xbd" }, // the wrong order
        { R"(["\ud83c\u0041"])", "\xef\xbf\xbd"
                                 "A" },
        { R"(["\ud83c\\udfa7"])", "\xef\xbf\xbd\\udfa7" }, // an escaped backslash is no escape
        { R"(["\\ud83c"])", "\\ud83c" },
        { R"(['\ud83c\udfa7'])", "\xf0\x9f\x8e\xa7" },
    };
    for (const auto& c : cases)
    {
        juce::var value;
        ASSERT_TRUE (JSONFileReader::parse (c.json, value).wasOk()) << c.json;
        EXPECT_EQ (value[0].toString(), utf8 (c.text)) << c.json;
        // The stored string must be valid UTF-8, so an unpaired half never reaches it encoded on
        // its own.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (value[0].toString().toRawUTF8(), -1)) << c.json;
    }

    // The characters as the framework's writer stores them read back whole.
    const auto emoji = utf8 ("Cans \xf0\x9f\x8e\xa7 \xf0\x9d\x84\x9e");
    juce::var value;
    // The framework's writer stores these characters in its own way, and reading that output must
    // give back the same string.
    ASSERT_TRUE (JSONFileReader::parse (juce::JSON::toString (juce::Array<juce::var> { emoji }), value).wasOk());
    EXPECT_EQ (value[0].toString(), emoji);
}

TEST (JSONFileReader, NestingBeyondTheLimitFailsWithinTheParse)
{
    const auto limit = JSONFileReader::maximumNesting;
    // For example, deepObjects (3) gives {"a": {"a": {}}}: two wrappers around an empty object,
    // three levels in all.
    const auto deepObjects = [] (int levels) {
        return juce::String::repeatedString ("{\"a\": ", levels - 1) + "{}" + juce::String::repeatedString ("}", levels - 1);
    };
    // Texts that a scan of the brackets outside double-quoted strings would let pass.
    const auto run = juce::String::repeatedString ("]", 60000);
    struct Case
    {
        const char* what;
        juce::String text;
        bool ok;
    };
    // In "deep inside a value", the outer object adds one level to nested (limit), which passes
    // the limit by one. A million open brackets must fail on depth before the missing closers are
    // reached.
    const Case cases[] = {
        { "arrays at the limit", nested (limit), true },
        { "arrays one deeper", nested (limit + 1), false },
        { "objects at the limit", deepObjects (limit), true },
        { "objects one deeper", deepObjects (limit + 1), false },
        { "a million open brackets", juce::String::repeatedString ("[", 1000000), false },
        { "a double quote in single quotes first", "['\"', " + nested (60000) + "]", false },
        { "closing brackets in single quotes first", "{\"a\": '" + run + "', \"b\": " + nested (60000) + "}", false },
        { "deep inside a value", "{\"ID\": 3, \"x\": " + nested (limit) + "}", false },
        { "brackets inside strings do not count", "[\"" + juce::String::repeatedString ("[", 1000) + "\", '{{{']", true },
    };
    for (const auto& c : cases)
    {
        juce::var value ("unchanged");
        const auto result = JSONFileReader::parse (c.text, value);
        EXPECT_EQ (result.wasOk(), c.ok) << c.what;
        if (! c.ok)
        {
            // Every refusal must be the depth error, not an EOF or syntax error, and must leave
            // the target as it was.
            EXPECT_TRUE (result.getErrorMessage().endsWith ("error: Nested too deeply")) << c.what << ": " << result.getErrorMessage();
            EXPECT_EQ (value.toString(), "unchanged") << c.what;
        }
    }
}

TEST (JSONFileReader, ReadsOnlyRegularFilesOfBoundedSize)
{
    TemporaryFolder folder;
    const auto regular = folder.child ("regular.json");
    ASSERT_TRUE (regular.replaceWithText ("{\"a\": 1}"));
    const auto link = folder.child ("link.json");
    // The link points to the regular file by its absolute path and should be followed.
    ASSERT_EQ (::symlink (regular.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    const auto pipe = folder.child ("pipe.json");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto deviceLink = folder.child ("zero.json");
    // A link to a character device must be refused after the link is followed.
    ASSERT_EQ (::symlink ("/dev/zero", deviceLink.getFullPathName().toRawUTF8()), 0);
    const auto dangling = folder.child ("dangling.json");
    ASSERT_EQ (::symlink (folder.child ("nothing").getFullPathName().toRawUTF8(), dangling.getFullPathName().toRawUTF8()), 0);

    const auto atLimit = folder.child ("atLimit.json");
    const auto beyondLimit = folder.child ("beyondLimit.json");
    {
        // The braces plus maximumFileSize - 2 blanks give exactly maximumFileSize bytes; the blank
        // appended below makes the second file one byte larger.
        juce::MemoryBlock padding ((size_t) JSONFileReader::maximumFileSize - 2, false);
        padding.fillWith (' ');
        juce::MemoryOutputStream text;
        text << "{";
        text.write (padding.getData(), padding.getSize());
        text << "}";
        ASSERT_TRUE (atLimit.replaceWithData (text.getData(), text.getDataSize()));
        text << " ";
        ASSERT_TRUE (beyondLimit.replaceWithData (text.getData(), text.getDataSize()));
    }

    struct Case
    {
        const char* what;
        juce::File file;
        const char* error; // empty: read
        size_t size;
    };
    // A file over the size limit gives the parse text, while anything that is not a regular file
    // after links are followed gives "File not found". Every refusal must leave the output block
    // holding "kept".
    const Case cases[] = {
        { "a regular file", regular, "", 8 },
        { "a link to one", link, "", 8 },
        { "exactly the largest size", atLimit, "", (size_t) JSONFileReader::maximumFileSize },
        { "one byte more", beyondLimit, "Couldn't parse the file.", 0 },
        { "a pipe", pipe, "File not found", 0 },
        { "a link to a device", deviceLink, "File not found", 0 },
        { "a dangling link", dangling, "File not found", 0 },
        { "a folder", folder.get(), "File not found", 0 },
        { "nothing", folder.child ("absent.json"), "File not found", 0 },
        { "an empty path", juce::File(), "File not found", 0 },
    };

    // A pipe that were opened would block this thread: the child is stopped after a while.
    const auto readAll = [&] {
        ::alarm (60);
        // gtest expectations made inside the child do not reach the parent, so each mismatch is
        // printed and counted, and the exit code carries the result.
        int failures = 0;
        for (const auto& c : cases)
        {
            juce::MemoryBlock bytes ("kept", 4);
            const auto result = JSONFileReader::readBytes (c.file, bytes);
            const bool asExpected = juce::String (c.error).isEmpty()
                ? result.wasOk() && bytes.getSize() == c.size
                : result.getErrorMessage() == c.error && bytes == juce::MemoryBlock ("kept", 4);
            if (! asExpected)
            {
                std::fprintf (stderr, "%s: %s\n", c.what, result.getErrorMessage().toRawUTF8());
                ++failures;
            }
        }
        // The child of a threadsafe death test made a folder of its own, which no destructor
        // removes after its end.
        testsupport::TemporaryFolder::exitProcess (failures == 0 ? 0 : 1);
    };
    // The threadsafe style starts the child by re-running the test binary instead of forking the
    // running process.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The empty pattern accepts any stderr output, so only the exit code decides the outcome.
    EXPECT_EXIT (readAll(), ::testing::ExitedWithCode (0), "");
}

TEST (JSONFileReader, TextOfBytesFollowsTheByteOrderMark)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    // The first case skips the three mark bytes and drops the literal's terminating zero: sizeof -
    // 4.
    const char utf8Bom[] = "\xef\xbb\xbf{\"a\": \"\xc3\xa9\"}";
    // In this little-endian UTF-16 text each character takes two bytes, ASCII characters with a
    // zero high byte; sizeof - 1 drops only the terminator.
    const char utf16le[] = "\xff\xfe{\0\"\0a\0\"\0:\0 \0\"\0\xe9\0\"\0}\0";
    const Case cases[] = {
        { "UTF-8", juce::MemoryBlock (utf8Bom + 3, sizeof (utf8Bom) - 4) },
        { "UTF-8 with its mark", juce::MemoryBlock (utf8Bom, sizeof (utf8Bom) - 1) },
        { "UTF-16 little-endian", juce::MemoryBlock (utf16le, sizeof (utf16le) - 1) },
    };
    for (const auto& c : cases)
    {
        juce::var value;
        // textOf must pick the encoding from the mark, or from its absence, so that all three byte
        // forms give the same object.
        ASSERT_TRUE (JSONFileReader::parse (JSONFileReader::textOf (c.bytes), value).wasOk()) << c.what;
        EXPECT_EQ (value["a"].toString(), utf8 ("\xc3\xa9")) << c.what;
    }
}

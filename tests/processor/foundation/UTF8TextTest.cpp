#include "processor/foundation/UTF8Text.h"
#include "processor/foundation/JSONFileReader.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
/** Hex of the bytes, so that a failure shows what came out. */
std::string hex (const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const auto c : bytes)
    {
        text += digits[(unsigned char) c >> 4];
        text += digits[(unsigned char) c & 15];
        text += ' ';
    }
    return text;
}

const std::string mark = "\xef\xbf\xbd"; // U+FFFD

struct Case
{
    const char* what;
    std::string bytes;
    bool valid;
    std::string repaired; // the expected bytes when not valid
};

// Each ill-formed part becomes one mark: a lead byte with the continuations it accepts, or a
// single byte that can start nothing (the Unicode standard's "maximal subpart").
const Case cases[] = {
    { "ASCII", "Hall A", true, {} },
    { "two, three and four bytes", "\xc3\x89glise \xe2\x82\xac \xf0\x9f\x8e\xa7", true, {} },
    { "the last characters", "\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf", true, {} },
    { "empty", "", true, {} },
    { "a folder written in Latin-1", "\xc9glise/x", false, mark + "glise/x" },
    { "a stray C0 in a link", "https://cdn.example.test/\xc0.zip", false, "https://cdn.example.test/" + mark + ".zip" },
    { "a lead byte at the end", "ab\xc0", false, "ab" + mark },
    { "a two-byte lead at the end", "ab\xc3", false, "ab" + mark },
    { "overlong slash", "\xc0\xaf", false, mark + mark },
    { "overlong three bytes", "\xe0\x80\xaf", false, mark + mark + mark },
    { "a surrogate", "\xed\xa0\x80", false, mark + mark + mark },
    { "above U+10FFFF", "\xf4\x90\x80\x80", false, mark + mark + mark + mark },
    { "F5 and FF", "\xf5\xff", false, mark + mark },
    { "a stray continuation", "a\x80" "b", false, "a" + mark + "b" },
    { "a three-byte sequence cut short", "\xe2\x82" "a", false, mark + "a" },
    { "a four-byte sequence cut short", "\xf0\x9f\x8e", false, mark },
    { "a NUL inside", std::string ("a\0b", 3), false, "a" + mark + "b" },
};
}

TEST (UTF8Text, TellsWellFormedTextAndRepairsTheRest)
{
    for (const auto& c : cases)
    {
        EXPECT_EQ (UTF8Text::isValid (c.bytes), c.valid) << c.what;
        const auto expected = c.valid ? c.bytes : c.repaired;
        EXPECT_EQ (hex (UTF8Text::repaired (c.bytes.data(), c.bytes.size())), hex (expected)) << c.what;

        // Names are refused, texts shown are repaired; what comes out is what went in.
        const auto name = UTF8Text::checked (c.bytes);
        EXPECT_EQ (name.has_value(), c.valid) << c.what;
        if (name.has_value())
        {
            EXPECT_EQ (hex (name->toStdString()), hex (c.bytes)) << c.what;
        }
        EXPECT_EQ (hex (UTF8Text::replacingInvalid (c.bytes).toStdString()), hex (expected)) << c.what;
    }
}

TEST (UTF8Text, FilesInOtherEncodingsReadWithMarks)
{
    // What a description file written by a tool in Latin-1 or in UTF-16 without partners turns
    // into: marks where the characters were, never a corrupted string.
    struct FileCase
    {
        const char* what;
        std::string bytes;
        std::string text;
    };
    const FileCase files[] = {
        { "Latin-1", "{\"Name\": \"\xc9glise\"}", "{\"Name\": \"" + mark + "glise\"}" },
        { "UTF-16 with a lone high surrogate", std::string ("\xff\xfe" "a\0\x00\xd8" "b\0", 8), "a" + mark + "b" },
        { "UTF-16 big-endian with an odd last byte", std::string ("\xfe\xff\0a\0", 5), "a" + mark },
        { "UTF-16 with a pair", std::string ("\xff\xfe\x3c\xd8\xa7\xdf", 6), "\xf0\x9f\x8e\xa7" },
    };
    for (const auto& f : files)
    {
        const juce::MemoryBlock block (f.bytes.data(), f.bytes.size());
        EXPECT_EQ (hex (JSONFileReader::textOf (block).toStdString()), hex (f.text)) << f.what;
    }
}

/*
 * Checks how PictureReaderReply::read takes the bytes the picture reader program sends back. Each
 * damaged reply in a table must be refused with its reason and leave the allowance untouched. A
 * sound reply must give its bitmaps keyed by scale and take exactly their pixels from the
 * allowance. Replies are built with PictureReaderReply::encode from plain PNGs, then cut or
 * overwritten at chosen bytes. Further tests check the trailer that carries what the reader
 * removed: its count, a reason shown without control characters, and a reason cut at its bound
 * before a character that straddles it.
 */
#include "ui/toolkit/PictureReaderReply.h"

#include "support/PlainPng.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Bitmap = PictureReaderReply::Bitmap;

// Thin wrapper so the table below can build a reply from a brace list of scale and PNG pairs.
std::string reply (const std::vector<Bitmap>& bitmaps)
{
    return PictureReaderReply::encode (bitmaps);
}

// The scale-1 picture, 30 by 20; doubled below is its scale-2 form at 60 by 40, so the pair forms
// a sound set.
const std::string base = testsupport::plainPng (30, 20);
// The end marker's size, taken from the array itself, so cuts like "NoEnd" and "HalfAnEnd" follow
// the marker if it changes length.
constexpr size_t endBytes = sizeof (PictureReaderReply::end);
const std::string doubled = testsupport::plainPng (60, 40);

// One damaged reply: name becomes the test's name, make builds the bytes, and reason is a fragment
// the refusal must contain.
struct Damage
{
    const char* name;
    std::function<std::string()> make;
    const char* reason;
};

// Several cases overwrite single bytes of a sound reply. Setting byte 8 to 3 must read as three
// bitmaps. Setting the high byte of the reason length, the last byte before the end marker, to 3
// makes a 3 * 256 = 768 byte reason. The 4000 by 4000 picture needs 16,000,000 pixels, past the
// 1,000,000 allowance the test grants.
const Damage damages[] = {
    { "Empty", [] { return std::string(); }, "not a reply" },
    { "OtherMagic", [] { auto r = reply ({ { 1, base } }); r[0] = 'X'; return r; }, "not a reply" },
    { "NoBitmap", [] { return reply ({}); }, "holds 0 bitmaps" },
    { "ThreeBitmaps", [] { auto r = reply ({ { 1, base } }); r[8] = 3; return r; }, "holds 3 bitmaps" },
    { "ScaleThree", [] { return reply ({ { 3, base } }); }, "scale 3" },
    { "ScalesOutOfOrder", [] { return reply ({ { 2, doubled }, { 1, base } }); }, "scale 1" },
    { "OneScaleTwice", [] { return reply ({ { 1, base }, { 1, base } }); }, "scale 1" },
    { "NoScaleOne", [] { return reply ({ { 2, doubled } }); }, "no bitmap at scale 1" },
    { "CutOffInAHeader", [] { return reply ({ { 1, base } }).substr (0, 11); }, "cut off" },
    { "CutOffInAPicture", [] { auto r = reply ({ { 1, base }, { 2, doubled } }); return r.substr (0, r.size() - 10); }, "cut off" },
    { "LengthPastTheEnd", [] { auto r = reply ({ { 1, base } }); r[13] = '\x7f'; return r; }, "cut off" },
    { "BytesAfterTheLast", [] { return reply ({ { 1, base } }) + "x"; }, "goes on" },
    { "NoRemovalsAtTheEnd", [] { auto r = reply ({ { 1, base } }); return r.substr (0, r.size() - 4 - endBytes); }, "cut off" },
    { "AReasonLongerThanAReason", [] { auto r = reply ({ { 1, base } }); r[r.size() - 1 - endBytes] = 3; return r; }, "a reason of 768" },
    // The end, written last, is what says the reply came whole.
    { "NoEnd", [] { auto r = reply ({ { 1, base } }); return r.substr (0, r.size() - endBytes); }, "cut off" },
    { "HalfAnEnd", [] { auto r = reply ({ { 1, base } }); return r.substr (0, r.size() - endBytes / 2); }, "cut off" },
    { "AnotherEnd", [] { auto r = reply ({ { 1, base } }); r.back() = '?'; return r; }, "no end where it should" },
    { "NoPng", [] { return reply ({ { 1, std::string (200, 'p') } }); }, "no PNG" },
    { "ABrokenPng", [] { auto png = base; png.resize (png.size() - 20); return reply ({ { 1, png } }); }, "does not decode" },
    { "ScaleTwoOfAnotherPicture", [] { return reply ({ { 1, base }, { 2, testsupport::plainPng (61, 20) } }); }, "not the picture at that scale" },
    { "MorePixelsThanTheItemMayTake", [] { return reply ({ { 1, testsupport::plainPng (4000, 4000) } }); }, "its item's pictures may still take" },
};

class PictureReaderReplyDamage : public ::testing::TestWithParam<Damage>
{
};

// Whatever the damage, nothing is returned and the allowance stays at its starting value, so a
// refused reply never costs the item pixels.
TEST_P (PictureReaderReplyDamage, IsRefusedWithItsReasonAndTakesNoPixels)
{
    const auto bytes = GetParam().make();
    juce::int64 allowance = 1000 * 1000;
    juce::String why;
    const auto set = PictureReaderReply::read (bytes.data(), bytes.size(), allowance, &why);
    EXPECT_TRUE (set.empty());
    EXPECT_TRUE (why.contains (GetParam().reason)) << why;
    EXPECT_EQ (allowance, 1000 * 1000);
}

// The lambda turns each case's name into the parameterised test's name, so a failure names the
// damage.
INSTANTIATE_TEST_SUITE_P (Replies, PictureReaderReplyDamage, ::testing::ValuesIn (damages),
                          [] (const auto& info) { return std::string (info.param.name); });

// Allowance 10000 less 30 * 20 = 600 and 60 * 40 = 2400 leaves 7000.
TEST (PictureReaderReply, ASoundReplyGivesItsBitmapsByScaleAndTakesTheirPixels)
{
    const auto bytes = reply ({ { 1, base }, { 2, doubled } });
    juce::int64 allowance = 10000;
    juce::String why;
    const auto set = PictureReaderReply::read (bytes.data(), bytes.size(), allowance, &why);
    ASSERT_EQ (set.size(), 2u) << why;
    EXPECT_EQ (set.at (1.0f).getWidth(), 30);
    EXPECT_EQ (set.at (2.0f).getHeight(), 40);
    EXPECT_EQ (allowance, 10000 - 30 * 20 - 60 * 40);
    // The editor's own reading of a bitmap set: the logical size is the scale-1 bitmap's.
    EXPECT_EQ (AKImage::getLogicalBitmapSize (set), juce::Point<int> (30, 20));
}

/** A sound reply whose reason for what the reader removed is the bytes as they stand. */
std::string replyWithReason (const std::string& reason)
{
    // Drops the empty removals trailer (two 16-bit fields) and the end, so a trailer with a count
    // of 3 and the given reason can go in their place.
    auto bytes = reply ({ { 1, base } });
    bytes.resize (bytes.size() - 4 - endBytes);
    // Writes the count, then the reason's length, each as two bytes with the low byte first.
    for (const auto value : { 3, (int) reason.size() })
    {
        bytes.push_back ((char) (value & 0xff));
        bytes.push_back ((char) (value >> 8));
    }
    return bytes + reason + std::string (PictureReaderReply::end, endBytes);
}

struct Said
{
    const char* name;
    std::string bytes;
    const char* shown;
};

// Each pair gives the raw reason bytes and what must remain of them. In the first case the newline
// and escape leave two spaces before "[31m". In the others a character cut at the end, a NUL
// before a cut character, or stray continuation bytes leave only "too large".
const Said saids[] = {
    { "TerminalControls", "a GIF picture\n\x1b[31m", "a GIF picture  [31m" },
    { "ACharacterCutAtTheEnd", "too large\xf0", "too large" },
    { "ANulThenACutCharacter", std::string ("too large\0\xf0\x9f", 12), "too large" },
    { "AStrayContinuation", "\x80\x80too large", "too large" },
};

class PictureReaderReplySaid : public ::testing::TestWithParam<Said>
{
};

TEST_P (PictureReaderReplySaid, WhatTheReaderRemovedComesBackAsALogLineMayShowIt)
{
    const auto bytes = replyWithReason (GetParam().bytes);
    juce::int64 allowance = 10000;
    PictureReaderReply::Removals removals;
    // Passing a null reason pointer is allowed here. The single scale-1 bitmap must still be read
    // despite the odd reason bytes.
    ASSERT_EQ (PictureReaderReply::read (bytes.data(), bytes.size(), allowance, nullptr, &removals).size(), 1u);
    EXPECT_EQ (removals.count, 3);
    // Only the printable ASCII is certain: whether other characters print depends on the locale.
    EXPECT_EQ (removals.first.retainCharacters (" abcdefghijklmnopqrstuvwxyzGIF[]0123456789").trim(), GetParam().shown);
    for (const auto character : removals.first)
        EXPECT_GE ((int) character, 0x20);
}

INSTANTIATE_TEST_SUITE_P (Reasons, PictureReaderReplySaid, ::testing::ValuesIn (saids), [] (const auto& info) { return std::string (info.param.name); });

TEST (PictureReaderReply, AReasonPastItsBoundIsCutBeforeTheCharacterTheBoundFallsIn)
{
    // 511 bytes, then a three-byte character across the bound.
    const auto reason = juce::String::repeatedString ("r", 511) + juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac"));
    const auto bytes = PictureReaderReply::encode ({ { 1, base } }, { 1, reason });
    // The 511 'r' bytes fit, but the euro sign's three bytes would cross the bound, so it is
    // dropped. The length field then holds 511 = 0x01ff, written low byte first just before the
    // reason.
    EXPECT_EQ (bytes.substr (bytes.size() - endBytes - 513, 2), std::string ({ (char) 0xff, 0x01 }));
    EXPECT_EQ (bytes[bytes.size() - endBytes - 1], 'r');
}

TEST (PictureReaderReply, APictureOnePixelOffTwiceItsSizeAtScaleTwoIsTheSamePicture)
{
    // Odd sizes round either way when the reader lays the picture out at scale 2.
    const auto bytes = reply ({ { 1, base }, { 2, testsupport::plainPng (61, 39) } });
    juce::int64 allowance = 10000;
    EXPECT_EQ (PictureReaderReply::read (bytes.data(), bytes.size(), allowance).size(), 2u);
}
} // namespace

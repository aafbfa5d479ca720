#include "ui/toolkit/PictureReaderReply.h"

#include "support/PlainPng.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Bitmap = PictureReaderReply::Bitmap;

std::string reply (const std::vector<Bitmap>& bitmaps)
{
    return PictureReaderReply::encode (bitmaps);
}

const std::string base = testsupport::plainPng (30, 20);
const std::string doubled = testsupport::plainPng (60, 40);

struct Damage
{
    const char* name;
    std::function<std::string()> make;
    const char* reason;
};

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
    { "NoRemovalsAtTheEnd", [] { auto r = reply ({ { 1, base } }); return r.substr (0, r.size() - 4); }, "cut off" },
    { "AReasonLongerThanAReason", [] { auto r = reply ({ { 1, base } }); r[r.size() - 1] = 3; return r + std::string (768, 'r'); }, "a reason of 768" },
    { "NoPng", [] { return reply ({ { 1, std::string (200, 'p') } }); }, "no PNG" },
    { "ABrokenPng", [] { auto png = base; png.resize (png.size() - 20); return reply ({ { 1, png } }); }, "does not decode" },
    { "ScaleTwoOfAnotherPicture", [] { return reply ({ { 1, base }, { 2, testsupport::plainPng (61, 20) } }); }, "not the picture at that scale" },
    { "MorePixelsThanTheItemMayTake", [] { return reply ({ { 1, testsupport::plainPng (4000, 4000) } }); }, "its item's pictures may still take" },
};

class PictureReaderReplyDamage : public ::testing::TestWithParam<Damage>
{
};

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

INSTANTIATE_TEST_SUITE_P (Replies, PictureReaderReplyDamage, ::testing::ValuesIn (damages),
                          [] (const auto& info) { return std::string (info.param.name); });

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

TEST (PictureReaderReply, WhatTheReaderRemovedComesBackPrintable)
{
    const auto bytes = PictureReaderReply::encode ({ { 1, base } }, { 3, "a GIF picture\n\x1b[31m" });
    juce::int64 allowance = 10000;
    PictureReaderReply::Removals removals;
    ASSERT_EQ (PictureReaderReply::read (bytes.data(), bytes.size(), allowance, nullptr, &removals).size(), 1u);
    EXPECT_EQ (removals.count, 3);
    EXPECT_EQ (removals.first, "a GIF picture  [31m");
}

TEST (PictureReaderReply, APictureOnePixelOffTwiceItsSizeAtScaleTwoIsTheSamePicture)
{
    // Odd sizes round either way when the reader lays the picture out at scale 2.
    const auto bytes = reply ({ { 1, base }, { 2, testsupport::plainPng (61, 39) } });
    juce::int64 allowance = 10000;
    EXPECT_EQ (PictureReaderReply::read (bytes.data(), bytes.size(), allowance).size(), 2u);
}
} // namespace

#include "artgen/ArtGenerator.h"
#include "artgen/PictureTable.h"

#include <EmbeddedResources.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

/** Why two files of a picture differ, or empty when they show the same thing: bitmaps by their
    decoded pixels (JPEG within 2 per channel, since encoders may round differently), SVGs by
    their text. */
juce::String differenceBetween (const juce::File& checkedIn, const juce::File& fresh, artgen::Picture::Format format)
{
    if (! checkedIn.existsAsFile())
        return "missing";
    if (format == artgen::Picture::Format::svg)
        return checkedIn.loadFileAsString() == fresh.loadFileAsString() ? juce::String() : "different SVG text";

    const auto a = juce::ImageFileFormat::loadFrom (checkedIn);
    const auto b = juce::ImageFileFormat::loadFrom (fresh);
    if (! a.isValid())
        return "does not decode";
    if (a.getBounds() != b.getBounds())
        return "size " + juce::String (a.getWidth()) + " x " + juce::String (a.getHeight()) + ", drawn "
            + juce::String (b.getWidth()) + " x " + juce::String (b.getHeight());

    const int tolerance = format == artgen::Picture::Format::jpeg ? 2 : 0;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    int worst = 0, differing = 0;
    for (int y = 0; y < pa.height; ++y)
        for (int x = 0; x < pa.width; ++x)
        {
            const auto ca = pa.getPixelColour (x, y), cb = pb.getPixelColour (x, y);
            const int d = juce::jmax (std::abs (ca.getRed() - cb.getRed()), std::abs (ca.getGreen() - cb.getGreen()),
                                      std::abs (ca.getBlue() - cb.getBlue()), std::abs (ca.getAlpha() - cb.getAlpha()));
            worst = juce::jmax (worst, d);
            differing += d > tolerance ? 1 : 0;
        }
    return differing == 0 ? juce::String() : juce::String (differing) + " pixels differ (by up to " + juce::String (worst) + ")";
}

}

// The pictures under resources/ are what the generator draws today; after a change to the
// drawing code, build the target aurelith-regenerate-art and commit the result.
TEST (CheckedInArt, MatchesAFreshRunOfTheGenerator)
{
    const juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    const artgen::ArtText text (EmbeddedResources::InterRegular_ttf, (size_t) EmbeddedResources::InterRegular_ttfSize);
    const auto written = artgen::ArtGenerator (text).writeAll (folder);
    EXPECT_EQ (written.size(), 90);

    const juce::File resources (AURELITH_RESOURCES_DIR);
    juce::StringArray drifted;
    for (const auto& picture : artgen::pictureTable())
        for (int scale : { 1, 2 })
        {
            if (picture.isVector() && scale == 2)
                continue;
            const auto name = picture.fileName (scale);
            const auto why = differenceBetween (resources.getChildFile (name), folder.getChildFile (name), picture.format);
            if (why.isNotEmpty())
                drifted.add (name + ": " + why);
        }
    folder.deleteRecursively();
    EXPECT_TRUE (drifted.isEmpty()) << drifted.joinIntoString ("\n");
}

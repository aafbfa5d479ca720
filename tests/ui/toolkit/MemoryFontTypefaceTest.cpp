// The editor's typeface against the framework's own FreeType typeface made from the same bytes:
// the same metrics, glyphs, advances and kerning, and text drawn with either the same, pixel
// for pixel.
#include "ui/toolkit/MemoryFontTypeface.h"

#include "ToolkitFixtures.h"

#include <EmbeddedResources.h>

#include <cmath>
#include <string>

// Named: the toolkit's tests compile in batches, where helpers of anonymous namespaces meet.
namespace typefacecomparison
{
using toolkitfixtures::samePixels;

namespace
{
/** The default look-and-feel while a typeface draws, resolving every font to it as the editor's
    default one does: a character the font lacks falls back through it. */
class OneTypefaceLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit OneTypefaceLookAndFeel (juce::Typeface::Ptr t) : typeface (std::move (t))
    {
        juce::LookAndFeel::setDefaultLookAndFeel (this);
        juce::Typeface::clearTypefaceCache();
    }
    ~OneTypefaceLookAndFeel() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override { return typeface; }

private:
    juce::Typeface::Ptr typeface;
};

struct Setting
{
    float height, horizontalScale, displayScale;
};

/** The text set in the typeface on a line that starts between pixels, at the display scale. */
juce::Image drawn (const juce::Typeface::Ptr& typeface, const juce::String& text, const Setting& setting)
{
    // The renderer caches glyphs by the font's description, which both typefaces share: the
    // default look-and-feel's making clears that cache, so each draws its own glyphs.
    const OneTypefaceLookAndFeel resolving (typeface);
    const auto font = juce::Font (typeface).withHeight (setting.height).withHorizontalScale (setting.horizontalScale);
    const auto width = setting.height * setting.horizontalScale * (float) (text.length() + 2);
    juce::Image image (juce::Image::ARGB, (int) std::ceil (width * setting.displayScale), (int) std::ceil (setting.height * 1.5f * setting.displayScale),
                       true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (setting.displayScale));
    g.setColour (juce::Colours::white);
    juce::GlyphArrangement line;
    line.addLineOfText (font, text, 2.3f, 0.6f + font.getAscent());
    line.draw (g);
    return image;
}

const juce::String texts[] = {
    "Spaces & Headphones 0123456789",
    "Midfield Stereo, Nearfield: 2.4 s (Control Room)",
    juce::String (juce::CharPointer_UTF8 ("\xc3\x84rger \xc3\xb6\xc3\xbc \xc3\x9f \xc3\xa9\xc3\xa8 \xc3\xb1 \xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x80\x98single\xe2\x80\x99 \xe2\x80\xa6 \xe2\x82\xac \xc2\xb1 \xc2\xb0 \xc3\x97")),
    "AVATAR To Ty LT Wa VA Yo fi ff", // pairs that fonts kern
    // Characters the fonts lack, among those they have: CJK, an emoji, a private-use one.
    juce::String (juce::CharPointer_UTF8 ("Hall \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 \xee\x80\x80 live")),
    "",
};

const Setting settings[] = {
    { 9.0f, 1.0f, 1.0f },   { 12.0f, 1.0f, 1.0f },  { 13.5f, 1.0f, 2.0f }, { 15.0f, 1.0f, 1.0f },
    { 15.0f, 0.95f, 2.0f }, { 17.25f, 1.0f, 1.0f }, { 20.0f, 1.0f, 2.0f }, { 31.7f, 1.0f, 1.0f },
    { 64.0f, 0.7f, 1.0f },
};

/** Both typefaces over every text: metrics, glyph positions, outlines, and the pixels drawn in
    each setting. */
void expectTheSame (const juce::Typeface::Ptr& framework, const juce::Typeface::Ptr& ours)
{
    EXPECT_EQ (ours->getName(), framework->getName());
    EXPECT_EQ (ours->getStyle(), framework->getStyle());
    EXPECT_EQ (ours->getAscent(), framework->getAscent());
    EXPECT_EQ (ours->getDescent(), framework->getDescent());
    EXPECT_EQ (ours->getHeightToPointsFactor(), framework->getHeightToPointsFactor());

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text.toStdString());
        juce::Array<int> frameworkGlyphs, ourGlyphs;
        juce::Array<float> frameworkOffsets, ourOffsets;
        {
            const OneTypefaceLookAndFeel resolving (framework);
            framework->getGlyphPositions (text, frameworkGlyphs, frameworkOffsets);
        }
        {
            const OneTypefaceLookAndFeel resolving (ours);
            ours->getGlyphPositions (text, ourGlyphs, ourOffsets);
            EXPECT_EQ (ours->getStringWidth (text), frameworkOffsets.getLast());
        }
        EXPECT_EQ (ourGlyphs, frameworkGlyphs);
        EXPECT_EQ (ourOffsets, frameworkOffsets);
        for (const auto glyph : frameworkGlyphs)
        {
            juce::Path frameworkOutline, ourOutline;
            EXPECT_EQ (ours->getOutlineForGlyph (glyph, ourOutline), framework->getOutlineForGlyph (glyph, frameworkOutline)) << glyph;
            EXPECT_TRUE (ourOutline == frameworkOutline) << glyph;
        }

        for (const auto& s : settings)
            EXPECT_TRUE (samePixels (drawn (ours, text, s), drawn (framework, text, s)))
                << "height " << s.height << ", horizontal scale " << s.horizontalScale << ", display scale " << s.displayScale;
    }
}
} // namespace

TEST (MemoryFontTypeface, TheEmbeddedInterSetsAndDrawsEveryTextAsTheFrameworksTypefaceOfTheSameBytes)
{
    const auto* bytes = EmbeddedResources::InterRegular_ttf;
    const auto size = (size_t) EmbeddedResources::InterRegular_ttfSize;
    const auto framework = juce::Typeface::createSystemTypefaceFor (bytes, size);
    const juce::Typeface::Ptr ours = new MemoryFontTypeface (bytes, size);
    ASSERT_EQ (ours->getName(), "Inter");
    expectTheSame (framework, ours);

    // Something was drawn: the comparison is not of two empty pictures.
    const auto picture = drawn (ours, texts[0], settings[3]);
    EXPECT_FALSE (samePixels (picture, juce::Image (juce::Image::ARGB, picture.getWidth(), picture.getHeight(), true)));
}

/** The embedded Inter has cubic outlines and no kerning pairs that FreeType reads (it kerns
    through its OpenType layout table, which neither typeface reads): a TrueType font with
    quadratic outlines and a kerning table of its own takes the other paths. */
TEST (MemoryFontTypeface, ATrueTypeFontWithKerningPairsSetsAndDrawsAsTheFrameworksTypefaceOfTheSameBytes)
{
    const juce::File font ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE (font.existsAsFile()) << "fonts-dejavu-core is not installed (scripts/install-deps.sh installs it)";
    juce::MemoryBlock bytes;
    ASSERT_TRUE (font.loadFileAsData (bytes));
    const auto framework = juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize());
    const juce::Typeface::Ptr ours = new MemoryFontTypeface (bytes.getData(), bytes.getSize());
    ASSERT_EQ (ours->getName(), "DejaVu Sans");

    // Its pairs are taken: a kerned pair sets closer than its two characters apart.
    EXPECT_LT (ours->getStringWidth ("AV"), ours->getStringWidth ("A") + ours->getStringWidth ("V"));
    expectTheSame (framework, ours);
}

TEST (MemoryFontTypeface, BytesFreeTypeCannotReadMakeATypefaceWithoutGlyphs)
{
    const std::string notAFont (4096, 'x');
    const juce::Typeface::Ptr typeface = new MemoryFontTypeface (notAFont.data(), notAFont.size());
    const OneTypefaceLookAndFeel resolving (typeface);
    EXPECT_EQ (typeface->getStringWidth ("Hall"), 0.0f);
    juce::Path outline;
    EXPECT_FALSE (typeface->getOutlineForGlyph ('H', outline));
}
} // namespace typefacecomparison

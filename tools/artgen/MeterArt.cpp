/*
 * Paints the level-meter bitmaps onto juce::Graphics: the 8 x 172 track with its unlit segments,
 * the 6 x 170 lit bar in ten colour bands, and the clip light with its socket. The track and the
 * bar share one grid of ten bands 17 rows apart, each 16 rows of colour followed by a one-row gap.
 * bandColour supplies each band's colour.
 */
#include "artgen/MeterArt.h"

#include "artgen/ArtStyle.h"

namespace artgen::meters
{

namespace
{

// Ten bands of 17 rows give the bar its 170 rows.
constexpr int bands = 10;
constexpr int rowsPerBand = 17;

}

// Bands 0 to 2 take fixed colours. Bands 3 to 9 blend from accentLight to accentDark by (band - 3)
// / 6, so band 3 is pure accentLight, band 6 halfway and band 9 pure accentDark.
juce::Colour bandColour (int band)
{
    switch (band)
    {
        case 0: return style::alarm;
        case 1: return style::warning;
        case 2: return style::caution;
        default: break;
    }
    // The green bands darken a little towards the bottom.
    return style::accentLight.interpolatedWith (style::accentDark, (float) (band - 3) / 6.0f);
}

void track (juce::Graphics& g)
{
    const auto area = juce::Rectangle<float> (8.0f, 172.0f);
    g.setColour (style::line);
    g.fillRoundedRectangle (area, 1.5f);
    g.setColour (juce::Colour (0xff080808));
    g.fillRect (area.reduced (1.0f));
    // Unlit segments under the bar, one per band.
    g.setColour (juce::Colour (0xff171717));
    for (int band = 0; band < bands; ++band)
        g.fillRect (juce::Rectangle<float> (1.0f, 1.0f + (float) (band * rowsPerBand), 6.0f, (float) rowsPerBand - 1.0f));
}

void bar (juce::Graphics& g)
{
    for (int band = 0; band < bands; ++band)
    {
        const float top = (float) (band * rowsPerBand);
        const auto colour = bandColour (band);
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (0.0f, top, 6.0f, (float) rowsPerBand - 1.0f));
        // A lighter stripe gives the segment some depth; the right edge keeps the plain colour.
        g.setColour (colour.brighter (0.35f));
        g.fillRect (juce::Rectangle<float> (1.0f, top, 1.0f, (float) rowsPerBand - 1.0f));
        g.setColour (juce::Colours::black.withAlpha (0.7f));
        // The last row of each band is darkened to separate it from the band below.
        g.fillRect (juce::Rectangle<float> (0.0f, top + (float) rowsPerBand - 1.0f, 6.0f, 1.0f));
    }
}

void clipSocket (juce::Graphics& g)
{
    const auto area = juce::Rectangle<float> (8.0f, 10.0f);
    g.setColour (style::line);
    g.fillRoundedRectangle (area, 1.5f);
    g.setColour (juce::Colour (0xff171717));
    // The socket's 6 x 8 inside matches clipLight's size.
    g.fillRect (area.reduced (1.0f));
}

void clipLight (juce::Graphics& g)
{
    const auto area = juce::Rectangle<float> (6.0f, 8.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffff6a55), 0.0f, 0.0f, style::alarmDark, 0.0f, area.getBottom(), false));
    g.fillRect (area);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.fillRect (juce::Rectangle<float> (1.0f, 1.0f, 1.0f, 3.0f));
}

}

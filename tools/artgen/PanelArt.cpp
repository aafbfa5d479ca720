#include "artgen/PanelArt.h"

#include "artgen/ArtStyle.h"
#include "artgen/IconArt.h"

namespace artgen::panels
{

namespace
{

// The card's own colour where the preview picture's edges meet it (the picture sits 77 rows
// from the card's top, its bottom edge 293 rows).
const juce::Colour cardAtPreviewTop { 0xff1f1f1f };
const juce::Colour cardAtPreviewBottom { 0xff1b1b1b };

void sectionPanel (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (juce::Colour (0xff222222));
    g.fillRoundedRectangle (area, 8.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff161616), 0.0f, area.getY(), juce::Colour (0xff121212), 0.0f, area.getBottom(), false));
    g.fillRoundedRectangle (area.reduced (1.0f), 7.0f);
}

}

void dialogCard (juce::Graphics& g)
{
    style::drawCard (g, { 0.0f, 0.0f, 600.0f, 400.0f }, 10.0f, true);
}

void loginFrame (juce::Graphics& g)
{
    style::drawCard (g, { 0.0f, 0.0f, 320.0f, 433.0f }, 10.0f, true);
    // The mark stays within rows 10 to 40: the dialogs on this frame start their first line of
    // text at row 45 (the update dialog's title, the login page's message).
    g.setColour (style::accent);
    g.fillPath (icons::logoMark (juce::Rectangle<float> (30.0f, 30.0f).withCentre ({ 160.0f, 25.0f })));
}

void titlePlate (juce::Graphics& g)
{
    // Only the lower 48 rows show; the plate hangs from the view's top edge.
    const auto plate = juce::Rectangle<float> (0.0f, -16.0f, 360.0f, 96.0f);
    g.setColour (style::line);
    g.fillRoundedRectangle (plate, 14.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xf0121212), 0.0f, 32.0f, juce::Colour (0xf01a1a1a), 0.0f, 80.0f, false));
    g.fillRoundedRectangle (plate.reduced (1.0f), 13.0f);
    g.setColour (style::accent);
    g.fillRoundedRectangle (juce::Rectangle<float> (56.0f, 2.0f).withCentre ({ 180.0f, 78.0f }), 1.0f);
}

void previewEdge (juce::Graphics& g, bool top)
{
    const float w = 504.0f, h = 24.0f, corner = 6.0f;
    // A soft shade over the picture's edge...
    const float edgeY = top ? 0.0f : h;
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.55f), 0.0f, edgeY,
                                             juce::Colours::transparentBlack, 0.0f, top ? h : 0.0f, false));
    g.fillRect (0.0f, 0.0f, w, h);

    // ...and the card's colour outside the rounded corners.
    juce::Path outside;
    outside.addRectangle (0.0f, 0.0f, w, h);
    outside.addRoundedRectangle (0.0f, top ? 0.0f : -corner, w, h + corner, corner, corner, top, top, ! top, ! top);
    outside.setUsingNonZeroWinding (false);
    g.setColour (top ? cardAtPreviewTop : cardAtPreviewBottom);
    g.fillPath (outside);
}

void bottomPanel (juce::Graphics& g)
{
    const float w = 1096.0f;
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, 0.0f, style::window.withAlpha (0.94f), 0.0f, 64.0f, false));
    g.fillRect (0.0f, 0.0f, w, 64.0f);
    g.setColour (style::window);
    g.fillRect (0.0f, 64.0f, w, 216.0f);
    g.setColour (juce::Colour (0xff1c1c1c));
    g.fillRect (0.0f, 64.0f, w, 1.0f);

    // The meters on the left, the headphone and profile choosers on the right.
    sectionPanel (g, { 6.0f, 70.0f, 260.0f, 204.0f });
    sectionPanel (g, { 830.0f, 70.0f, 260.0f, 204.0f });
}

}

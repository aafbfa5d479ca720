/*
 * Draws the full-size start screen and six onboarding overlays laid over the editor. Each
 * onboarding page is one row of editorPages, giving where its button bar sits, which editor area
 * it leaves uncovered, and its text. onboardingPage dims everything else, rings the uncovered area
 * and places a text card by the bar position. startScreen paints a fixed 1096 x 360 scene: a floor
 * in perspective, sound rings, two loudspeakers and a listener, then the wordmark from icons.
 */
#include "artgen/PageArt.h"

#include "artgen/ArtStyle.h"
#include "artgen/IconArt.h"

#include <optional>

namespace artgen::pages
{

namespace
{

// Describes one onboarding step; barCentre also positions the text card, and an empty window dims
// the whole editor.
struct Page
{
    juce::Point<float> barCentre; // where the editor centres the page's button bar
    std::optional<juce::Rectangle<float>> window; // the part of the editor the page explains
    const char* title;
    const char* body;
};

// Editor areas: the browser panel, the playback-system box, the two lower side panels.
const juce::Rectangle<float> browserArea { 252.0f, 383.0f, 592.0f, 217.0f };
const juce::Rectangle<float> playbackArea { 380.0f, 338.0f, 336.0f, 36.0f };
const juce::Rectangle<float> profileArea { 830.0f, 398.0f, 260.0f, 204.0f };
const juce::Rectangle<float> metersArea { 6.0f, 398.0f, 260.0f, 204.0f };

// Holds six pages, matching the clamp to 0..5 in onboardingPage and its "/ 6" counter.
const Page editorPages[] = {
    { { 121.0f, 347.0f }, std::nullopt, "Welcome to Aurelith", "Listen to your mix as it would sound in real rooms and on other headphones, right from the headphones you wear. This short tour shows you around." },
    { { 208.0f, 283.0f }, browserArea, "Choose a space", "Each tile is a measured room. Click one to hear your mix in it. Spaces with a cloud are not on your computer yet: click to preview and download them." },
    { { 208.0f, 326.0f }, playbackArea, "Pick the loudspeakers", "Many spaces offer more than one set of loudspeakers. Switch between them here while the music plays." },
    { { 208.0f, 326.0f }, browserArea, "Try other headphones", "Under Headphones you hear your mix through headphones your listeners may wear. Stars keep your favourites at hand." },
    { { 208.0f, 363.0f }, profileArea, "Make it yours", "Tell Aurelith which headphones you are wearing and choose your binaural profile for the most natural sound." },
    { { 208.0f, 209.0f }, metersArea, "Keep an eye on levels", "Input and output meters, the output volume and safe headroom live here. That is all: enjoy listening!" },
};

// Draws a cabinet whose soft shadow sits 4 pixels lower and 3 pixels larger; cone positions and
// sizes scale with the box width.
void loudspeaker (juce::Graphics& g, juce::Rectangle<float> box)
{
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (box.translated (0.0f, 4.0f).expanded (3.0f), 6.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2a2a), box.getX(), box.getY(), juce::Colour (0xff141414), box.getRight(), box.getBottom(), false));
    g.fillRoundedRectangle (box, 5.0f);
    g.setColour (juce::Colour (0xff3a3a3a));
    g.drawRoundedRectangle (box.reduced (0.5f), 5.0f, 1.0f);

    const auto cone = [&g] (juce::Point<float> centre, float radius) {
        g.setColour (juce::Colour (0xff0a0a0a));
        g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));
        g.setColour (style::accent.withAlpha (0.45f));
        g.drawEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre), 1.2f);
        g.setColour (juce::Colour (0xff262626));
        g.fillEllipse (juce::Rectangle<float> (radius * 0.7f, radius * 0.7f).withCentre (centre));
    };
    // For a 54 x 86 box, the small cone is centred 17.3 below the top with radius 9.2, and the
    // large one 27 above the bottom with radius 17.8.
    cone ({ box.getCentreX(), box.getY() + box.getWidth() * 0.32f }, box.getWidth() * 0.17f);
    cone ({ box.getCentreX(), box.getBottom() - box.getWidth() * 0.5f }, box.getWidth() * 0.33f);
}

}

void startScreen (juce::Graphics& g, const ArtText& text)
{
    const float w = 1096.0f, h = 360.0f;
    const juce::Point<float> listener (548.0f, 236.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff10130b), 0.0f, 0.0f, juce::Colour (0xff050505), 0.0f, h, false));
    g.fillAll();
    // Adds an accent glow of radius 470 around the listener over the vertical base gradient.
    g.setGradientFill (juce::ColourGradient (style::accent.withAlpha (0.16f), listener.x, listener.y,
                                             style::accent.withAlpha (0.0f), listener.x + 470.0f, listener.y, true));
    g.fillRect (0.0f, 0.0f, w, h);

    // A floor in perspective, fading towards the horizon.
    const juce::Point<float> vanishing (548.0f, 120.0f);
    const float horizon = 168.0f;
    // Draws 29 floor lines with feet 120 apart along the bottom, each aimed at the vanishing point
    // but started at the horizon. t = (168 - 120) / (360 - 120) = 0.2 for every line, so k = 1
    // runs from (572, 168) to (668, 360).
    for (int k = -14; k <= 14; ++k)
    {
        const juce::Point<float> foot (548.0f + (float) k * 120.0f, h);
        const float t = (horizon - vanishing.y) / (foot.y - vanishing.y);
        const auto start = vanishing + (foot - vanishing) * t;
        g.setGradientFill (juce::ColourGradient (style::accent.withAlpha (0.0f), start.x, start.y, style::accent.withAlpha (0.16f), foot.x, foot.y, false));
        g.drawLine (juce::Line<float> (start, foot), 1.0f);
    }
    for (int k = 1; k <= 9; ++k)
    {
        // Raising k / 9 to 1.8 bunches the cross lines toward the horizon; k = 1 lands about 3.7
        // below it. Alpha grows from 0.02 at the horizon to 0.13 at the bottom.
        const float y = horizon + (h - horizon) * std::pow ((float) k / 9.0f, 1.8f);
        g.setColour (style::accent.withAlpha (0.02f + 0.11f * (y - horizon) / (h - horizon)));
        g.fillRect (0.0f, y, w, 1.0f);
    }

    // Sound spreading over the floor from where the listener sits.
    for (int k = 1; k <= 7; ++k)
    {
        // Draws seven flattened rings, each 46 wider with height 0.26 of its width, fading by 0.72
        // per ring: alpha 0.36 for the first and about 0.05 for the seventh.
        const float rx = 46.0f * (float) k, ry = rx * 0.26f;
        g.setColour (style::accent.withAlpha (0.5f * std::pow (0.72f, (float) k)));
        g.drawEllipse (juce::Rectangle<float> (rx * 2.0f, ry * 2.0f).withCentre (listener), 1.4f);
    }

    // Two loudspeakers aimed at the listener.
    loudspeaker (g, { 322.0f, 142.0f, 54.0f, 86.0f });
    // The two boxes are centred at x 349 and 747, 199 either side of the listener's x of 548.
    loudspeaker (g, { 720.0f, 142.0f, 54.0f, 86.0f });

    // The listener: a head seen from above, ears to the sides, facing the loudspeakers.
    g.setGradientFill (juce::ColourGradient (style::accent.withAlpha (0.35f), listener.x, listener.y,
                                             style::accent.withAlpha (0.0f), listener.x + 40.0f, listener.y, true));
    // Paints a soft glow just below the head.
    g.fillEllipse (juce::Rectangle<float> (80.0f, 24.0f).withCentre (listener.translated (0.0f, 10.0f)));
    const auto head = juce::Rectangle<float> (24.0f, 28.0f).withCentre (listener);
    // The ears are 5 wide and centred 12.5 from the middle, drawn before the head so its edge at
    // 12 covers their inner part.
    for (float side : { -1.0f, 1.0f })
    {
        g.setColour (style::accent);
        g.fillRoundedRectangle (juce::Rectangle<float> (5.0f, 10.0f).withCentre (listener.translated (side * 12.5f, 1.5f)), 2.5f);
    }
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2e2e2e), head.getX(), head.getY(), juce::Colour (0xff141414), head.getRight(), head.getBottom(), false));
    g.fillEllipse (head);
    g.setColour (style::accent);
    g.drawEllipse (head.reduced (0.75f), 1.5f);
    juce::Path nose;
    // The nose points up, toward the loudspeakers above the listener.
    nose.addTriangle (listener.x - 3.0f, head.getY() + 1.0f, listener.x + 3.0f, head.getY() + 1.0f, listener.x, head.getY() - 4.0f);
    g.fillPath (nose);

    g.setColour (style::textLight);
    g.fillPath (icons::wordmark (text, { 0.0f, 66.0f, w, 34.0f }, 30.0f));
    text.draw (g, "Choose a space below to start listening", { 0.0f, 104.0f, w, 24.0f }, 15.0f, style::textGrey, juce::Justification::centred);
}

void onboardingPage (juce::Graphics& g, const ArtText& text, int pageIndex)
{
    // The index is clamped before lookup, so out-of-range values show the first or last page.
    const auto& page = editorPages[juce::jlimit (0, 5, pageIndex)];
    const auto whole = juce::Rectangle<float> (1096.0f, 632.0f);

    // The whole area plus the window's rounded rectangle, filled even-odd, dims everything but the
    // window; the first page has no window, so all of it is dimmed.
    juce::Path cover;
    cover.addRectangle (whole);
    if (page.window)
        cover.addRoundedRectangle (page.window->expanded (4.0f), 10.0f);
    cover.setUsingNonZeroWinding (false);
    g.setColour (juce::Colours::black.withAlpha (0.78f));
    g.fillPath (cover);
    if (page.window)
    {
        g.setColour (style::accent);
        g.drawRoundedRectangle (page.window->expanded (4.0f), 10.0f, 2.0f);
    }

    // The card's lower edge takes the button bar (294 x 32 around the bar centre).
    const float cardWidth = 340.0f;
    // The 340-wide card is centred on the bar but kept at least 14 from the left edge: the first
    // page's bar at x 121 would put it at -49, so it starts at 14, while x 208 gives 38. Its top
    // is 150 above the bar centre and its bottom 30 below.
    const float left = juce::jmax (14.0f, page.barCentre.x - cardWidth * 0.5f);
    const auto cardArea = juce::Rectangle<float> (left, page.barCentre.y - 150.0f, cardWidth, 180.0f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (cardArea.translated (0.0f, 6.0f).expanded (4.0f), 14.0f);
    style::drawCard (g, cardArea, 12.0f, false);

    const auto inner = cardArea.reduced (22.0f, 0.0f);
    // The counter and the title share the card's top band, one right-justified and one
    // left-justified inside the 22-pixel side insets.
    text.draw (g, juce::String (pageIndex + 1) + " / 6", { inner.getX(), cardArea.getY() + 16.0f, inner.getWidth(), 16.0f }, 13.0f,
               style::textGrey, juce::Justification::centredRight);
    text.draw (g, page.title, { inner.getX(), cardArea.getY() + 14.0f, inner.getWidth(), 28.0f }, 22.0f, style::accent, juce::Justification::centredLeft);
    text.drawParagraph (g, page.body, { inner.getX(), cardArea.getY() + 52.0f, inner.getWidth(), 80.0f }, 15.0f, 3.0f, style::textLight,
                        juce::Justification::left);
}

}

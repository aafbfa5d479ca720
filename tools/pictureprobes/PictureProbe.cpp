#include "pictureprobes/PictureProbe.h"

#include "ui/toolkit/AKButton.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
// A text's pixels: antialiased glyph cores come within this of its colour on any background.
constexpr int textTolerance = 40;
// Glyphs cover a small part of a text's box; a box mostly of the text's colour shows no text.
constexpr double mostTextInkShare = 0.6;
constexpr int minimumTextPixels = 2;
// The same painting, placed at another origin, rounds its gradients a little differently.
constexpr int pictureTolerance = 12;
constexpr int sampledRows = 24;
constexpr int sampledColumns = 512;
constexpr int picturePointsPerComponent = 3;
constexpr int textPointsPerComponent = 8;

int largestChannelDifference (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

/** Shown in the picture of the root: visible with every parent up to it, none faded. */
bool shownIn (const juce::Component& root, const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
    {
        if (! p->isVisible() && p != &root)
            return false;
        if (p->getAlpha() < 1.0f)
            return false;
        if (p == &root)
            return true;
    }
    return false;
}

/** The part of the component inside all its parents up to the root, in the root's coordinates. */
juce::Rectangle<int> visibleArea (const juce::Component& root, const juce::Component& c)
{
    auto area = root.getLocalArea (&c, c.getLocalBounds());
    for (auto* p = c.getParentComponent(); p != nullptr && p != &root; p = p->getParentComponent())
        area = area.getIntersection (root.getLocalArea (p, p->getLocalBounds()));
    return area.getIntersection (root.getLocalBounds());
}

/** The component drawn last at the point (in c's coordinates): the deepest visible one whose
    bounds hold it, children in front of their parent, later children in front of earlier ones. */
const juce::Component* frontmostAt (const juce::Component& c, juce::Point<int> point)
{
    for (int i = c.getNumChildComponents(); --i >= 0;)
    {
        const auto* child = c.getChildComponent (i);
        if (child->isVisible() && child->getBounds().contains (point))
            return frontmostAt (*child, point - child->getPosition());
    }
    return &c;
}

bool isWithin (const juce::Component* c, const juce::Component& ancestor)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (c == &ancestor)
            return true;
    return false;
}

bool insideTextEditor (const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (dynamic_cast<const juce::TextEditor*> (p) != nullptr)
            return true;
    return false;
}

/** The caption an image-strip button draws in its normal (not hovered) state, and its colour:
    the on caption on a toggled strip of 2 or 6 frames, the on colour on any toggled strip of
    more than one frame. */
std::pair<juce::String, juce::Colour> captionOf (const AKButton& button)
{
    const bool toggled = button.getToggleState();
    const auto frames = button.getNumStates();
    const auto& text = toggled && (frames == 2 || frames == 6) ? button.getOnText() : button.getOffText();
    const auto colour = button.findColour (toggled && frames > 1 ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    return { text, colour };
}

/** The text a component shows and its colour, for the kinds whose text is probed. */
std::optional<std::pair<juce::String, juce::Colour>> textOf (const juce::Component& c)
{
    if (! c.isEnabled())
        return std::nullopt;
    if (auto* label = dynamic_cast<const juce::Label*> (&c))
    {
        if (label->isBeingEdited())
            return std::nullopt;
        return std::make_pair (label->getText(), label->findColour (juce::Label::textColourId));
    }
    if (auto* editor = dynamic_cast<const juce::TextEditor*> (&c))
        return std::make_pair (editor->getPasswordCharacter() != 0 && editor->getText().isNotEmpty() ? juce::String ("(password)") : editor->getText(),
                               editor->findColour (juce::TextEditor::textColourId));
    if (auto* link = dynamic_cast<const juce::HyperlinkButton*> (&c))
        return std::make_pair (link->getButtonText(), link->findColour (juce::HyperlinkButton::textColourId));
    // A button held or hovered (a click's flash lasts a moment) shows the lit caption; its
    // picture probes cover it.
    if (auto* button = dynamic_cast<const AKButton*> (&c); button != nullptr && button->getStripLayout() != -1 && ! button->isDown()
                                                           && ! button->isOver())
        return captionOf (*button);
    return std::nullopt;
}

void addTextProbe (const juce::Component& root, const juce::Component& c, std::vector<PictureProbe>& probes)
{
    const auto text = textOf (c);
    if (! text.has_value() || text->first.trim().isEmpty() || text->second.getAlpha() < 0xc0)
        return;
    const auto area = visibleArea (root, c);
    // A text behind something else is not in the picture to be probed.
    if (area.isEmpty() || ! isWithin (frontmostAt (root, area.getCentre()), c))
        return;
    probes.push_back ({ PictureProbe::Kind::text, text->first.replaceCharacters ("\t\n", "  ").trim(), area, text->second.withAlpha ((juce::uint8) 0xff) });
}

void addPictureProbes (juce::Component& root, juce::Component& c, float scale, bool showsText, std::vector<PictureProbe>& probes)
{
    const auto width = juce::roundToInt ((float) c.getWidth() * scale);
    const auto height = juce::roundToInt ((float) c.getHeight() * scale);
    if (width <= 0 || height <= 0)
        return;

    juce::Image alone (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (alone);
        g.addTransform (juce::AffineTransform::scale (scale));
        c.paint (g);
        c.paintOverChildren (g);
    }

    // Points where the component is in front, opaque ones first: every column of some rows, so
    // that a thin line (an outline, a stroke) is met too.
    const auto origin = root.getLocalPoint (&c, juce::Point<int>());
    std::vector<std::pair<juce::Point<int>, juce::Colour>> opaque, translucent;
    const auto rowStep = juce::jmax (1, height / sampledRows);
    const auto columnStep = juce::jmax (1, width / sampledColumns);
    for (int y = rowStep / 2; y < height; y += rowStep)
    {
        for (int x = columnStep / 2; x < width; x += columnStep)
        {
            const juce::Point<int> pixel (x, y);
            const auto colour = alone.getPixelAt (pixel.x, pixel.y);
            const auto logical = origin + juce::Point<int> ((int) ((float) pixel.x / scale), (int) ((float) pixel.y / scale));
            if (colour.getAlpha() < 0x40 || ! root.getLocalBounds().contains (logical) || frontmostAt (root, logical) != &c)
                continue;
            const juce::Point<int> physical (juce::roundToInt ((float) origin.x * scale) + pixel.x, juce::roundToInt ((float) origin.y * scale) + pixel.y);
            (colour.getAlpha() == 0xff ? opaque : translucent).push_back ({ physical, colour });
        }
    }

    // A translucent painting (a backdrop, an overlay) shows over what lies behind it: the tree
    // drawn without it.
    // (Not for a text: its glyphs' edges say nothing the text probe does not.)
    juce::Image behind;
    if (showsText && opaque.empty())
        return;
    if (opaque.empty() && ! translucent.empty())
    {
        if (&c == &root)
        {
            behind = juce::Image (juce::Image::ARGB, juce::roundToInt ((float) root.getWidth() * scale), juce::roundToInt ((float) root.getHeight() * scale), true);
        }
        else
        {
            c.setVisible (false);
            behind = root.createComponentSnapshot (root.getLocalBounds(), true, scale);
            c.setVisible (true);
        }
    }

    const auto what = showsText ? "the glyphs of \"" + textOf (c)->first.trim() + "\""
                    : c.getName().isNotEmpty() ? c.getName()
                                               : juce::String (typeid (c).name());
    const auto& points = opaque.empty() ? translucent : opaque;
    // Spread over the painting: the first and last point found and some between. A text gets
    // more, on its glyphs, so that another text in the same place and colour fails.
    const int wanted = showsText ? textPointsPerComponent : picturePointsPerComponent;
    std::vector<size_t> chosen;
    for (int k = 0; k < wanted && ! points.empty(); ++k)
        if (const auto index = points.size() == 1 ? 0 : (size_t) k * (points.size() - 1) / (size_t) (wanted - 1);
            std::find (chosen.begin(), chosen.end(), index) == chosen.end())
            chosen.push_back (index);
    for (const auto index : chosen)
    {
        const auto [physical, colour] = points[index];
        const auto shown = behind.isValid() ? behind.getPixelAt (physical.x, physical.y).overlaidWith (colour) : colour;
        probes.push_back ({ PictureProbe::Kind::picture, what, { physical.x, physical.y, 1, 1 }, shown });
    }
}

void collect (juce::Component& root, juce::Component& c, float scale, std::vector<PictureProbe>& probes)
{
    if (! shownIn (root, c))
        return;
    const bool showsText = textOf (c).has_value();
    if (showsText)
        addTextProbe (root, c, probes);
    if (! insideTextEditor (c))
        addPictureProbes (root, c, scale, showsText && dynamic_cast<juce::Label*> (&c) != nullptr, probes);
    for (auto* child : c.getChildren())
        collect (root, *child, scale, probes);
}
} // namespace

std::vector<juce::String> PictureProbe::toRow() const
{
    return { "probe", kind == Kind::text ? "text" : "picture", area.toString(), colour.toDisplayString (true), what };
}

std::optional<PictureProbe> PictureProbe::fromRow (const std::vector<std::string>& cells)
{
    if (cells.size() != 5 || cells[0] != "probe" || (cells[1] != "text" && cells[1] != "picture"))
        return std::nullopt;
    PictureProbe probe;
    probe.kind = cells[1] == "text" ? Kind::text : Kind::picture;
    probe.area = juce::Rectangle<int>::fromString (juce::String (cells[2]));
    probe.colour = juce::Colour::fromString (juce::String (cells[3]));
    probe.what = juce::String::fromUTF8 (cells[4].c_str());
    return probe;
}

std::vector<PictureProbe> PictureProbe::probesOf (juce::Component& root, juce::Component& scope, float scale)
{
    std::vector<PictureProbe> probes;
    collect (root, scope, scale, probes);
    return probes;
}

juce::StringArray PictureProbe::failures (const juce::Image& picture, const std::vector<PictureProbe>& probes, float scale)
{
    juce::StringArray failed;
    for (const auto& probe : probes)
    {
        if (probe.kind == Kind::picture)
        {
            const auto at = probe.area.getPosition();
            const auto shown = picture.getBounds().contains (at) ? picture.getPixelAt (at.x, at.y) : juce::Colour();
            if (std::abs ((int) shown.getAlpha() - (int) probe.colour.getAlpha()) > pictureTolerance
                || largestChannelDifference (shown, probe.colour) > pictureTolerance)
                failed.add ("picture of " + probe.what + " at " + at.toString() + ": " + probe.colour.toDisplayString (true) + " expected, "
                            + shown.toDisplayString (true) + " shown");
            continue;
        }

        const auto area = probe.area.toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer().getIntersection (picture.getBounds());
        int near = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto c = picture.getPixelAt (x, y); c.getAlpha() >= 160 && largestChannelDifference (c, probe.colour) <= textTolerance)
                    ++near;
        const auto total = (double) area.getWidth() * (double) area.getHeight();
        if (near < minimumTextPixels || (double) near > mostTextInkShare * total)
            failed.add ("text \"" + probe.what + "\" in " + probe.colour.toDisplayString (true) + " within " + probe.area.toString() + ": "
                        + juce::String (near) + " of " + juce::String ((int) total) + " pixels of its colour");
    }
    return failed;
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <string>
#include <vector>

/**
    One thing a picture of a component tree must show where the tree puts it, so that a test of a
    picture can fail: a text in its colour within its bounds, or a pixel of a component's own
    painting where nothing lies in front of it.

    probesOf walks the tree as drawn (visible components, front to back) and takes:
    - a text probe for every enabled label, text editor, hyperlink and image-strip button caption
      with a text and an opaque colour: the picture must hold some pixels of that colour within
      the text's bounds, and not be filled with it;
    - picture probes for every other component that paints pixels itself: up to three pixels of
      the component painted alone (its paint and paintOverChildren, at the picture's scale), at
      points where it is the front-most component, opaque ones where it has them; a translucent
      pixel is expected over the tree drawn without the component (which probesOf hides for a
      moment to draw it). A label's probes are up to eight of its glyphs' opaque pixels, so that
      another text in the same place and colour fails too. The picture must show each of them.
    A picture of another view, a dialog that did not open, a control covered by a backdrop or
    drawn elsewhere, and a blank picture all fail some probe.

    Probes go into the test host's report as tab-separated rows (toRow, fromRow), so that a test
    reading only the host's output checks its picture the same way.

    Thread contract: probesOf on the message thread (it paints components); the rest anywhere.
*/
struct PictureProbe
{
    enum class Kind
    {
        text,
        picture,
    };

    Kind kind = Kind::text;
    /** What is probed, for a test's message: the text, or the painting component. */
    juce::String what;
    /** Text: its bounds in the root's logical coordinates. Picture: one physical pixel of the
        picture at its scale. */
    juce::Rectangle<int> area;
    juce::Colour colour;

    /** "probe", kind, "x y w h", colour as hex, what. */
    std::vector<juce::String> toRow() const;
    /** A row of toRow; none for any other row. */
    static std::optional<PictureProbe> fromRow (const std::vector<std::string>& cells);

    /** The probes of what `scope` shows in a picture of `root` drawn at the scale; `scope` is
        `root` or a component below it (a dialog in front). */
    static std::vector<PictureProbe> probesOf (juce::Component& root, juce::Component& scope, float scale);

    /** Each probe the picture (of the root, at the scale) fails, as a line for a message. */
    static juce::StringArray failures (const juce::Image& picture, const std::vector<PictureProbe>& probes, float scale);
};

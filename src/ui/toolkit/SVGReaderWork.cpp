#include "ui/toolkit/SVGReaderWork.h"

#include "ui/toolkit/SVGPictureCheck.h"
#include "ui/toolkit/SVGSizeCheck.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

// The readers below follow the framework's SVG reader (juce_SVGParser.cpp of JUCE 7) step by
// step, so that they meet the same values it would: a shortcut of ours that read a number, a
// style or a reference differently would count a different picture from the one it draws.

// Named apart: the toolkit's sources compile in batches, whose unnamed namespaces are shared.
namespace readerwork
{
struct Refused
{
    juce::String why;
};

bool isNone (const juce::String& text) { return text.equalsIgnoreCase ("none"); }

bool isIdentifierChar (juce::juce_wchar c) { return juce::CharacterFunctions::isLetter (c) || c == '-'; }

/** A property's value in a "name: value; ..." list as the reader finds it: the first mention of
    the name that stands as a word, then the text from the next ":" to the next ";". The reader
    steps through the list by character index, from the start for each mention; this walks it
    once. */
juce::String styleListValue (const juce::String& list, juce::StringRef name, const juce::String& fallback)
{
    const auto nameLength = (int) name.length();
    juce::juce_wchar previous = 0;
    for (auto p = list.getCharPointer(); ! p.isEmpty(); previous = p.getAndAdvance())
    {
        if (p.compareUpTo (name.text, nameLength) != 0 || isIdentifierChar (previous) || isIdentifierChar (*(p + nameLength)))
            continue;
        const auto colon = juce::CharacterFunctions::find (p, (juce::juce_wchar) ':');
        if (colon.isEmpty())
            break;
        const auto end = juce::CharacterFunctions::find (colon, (juce::juce_wchar) ';');
        return juce::String (colon + 1, end).trim();
    }
    return fallback;
}

/** Every property the reader looks up by name in style lists and class blocks. */
constexpr const char* lookedUpProperties[] = { "fill-rule", "fill", "fill-opacity", "opacity", "stroke", "stroke-opacity",
                                               "stroke-width", "stroke-linejoin", "stroke-linecap", "stroke-dasharray",
                                               "display", "clip-path", "font-family", "font-style", "font-weight",
                                               "font-size", "text-anchor", "stop-color", "stop-opacity" };

/** The most times one property the reader looks up is mentioned in the text, as a word or
    inside another one: each mention that is no word sends the reader's lookup back to the start
    of the list. */
juce::int64 mostMentions (const char* text, size_t length)
{
    const std::string_view view (text, length);
    juce::int64 most = 0;
    for (const auto* property : lookedUpProperties)
    {
        juce::int64 mentions = 0;
        for (auto at = view.find (property); at != std::string_view::npos; at = view.find (property, at + 1))
            ++mentions;
        most = std::max (most, mentions);
    }
    return most;
}

/** What one lookup in a style list of these bytes costs the reader at most: the list walked
    once, and from its start again for each mention that is no word. */
juce::int64 styleListCost (juce::int64 bytes, juce::int64 mentions) { return bytes * (3 + 3 * mentions); }

bool isStartOfNumber (juce::juce_wchar c) { return juce::CharacterFunctions::isDigit (c) || c == '-' || c == '+'; }

bool nextNumber (juce::String::CharPointerType& text, juce::String& value, bool allowUnits)
{
    auto s = text;
    while (s.isWhitespace() || *s == ',')
        ++s;
    auto start = s;
    if (isStartOfNumber (*s))
        ++s;
    while (s.isDigit())
        ++s;
    if (*s == '.')
    {
        ++s;
        while (s.isDigit())
            ++s;
    }
    if ((*s == 'e' || *s == 'E') && isStartOfNumber (s[1]))
    {
        s += 2;
        while (s.isDigit())
            ++s;
    }
    if (allowUnits)
        while (s.isLetter())
            ++s;
    if (s == start)
    {
        text = s;
        return false;
    }
    value = juce::String (start, s);
    while (s.isWhitespace() || *s == ',')
        ++s;
    text = s;
    return true;
}

float safeFloat (const juce::String& text)
{
    const auto n = text.getFloatValue();
    return (std::isnan (n) || std::isinf (n)) ? 0.0f : n;
}

float coordLength (const juce::String& text, float sizeForProportions)
{
    auto n = safeFloat (text);
    const auto length = text.length();
    if (length > 2)
    {
        const auto dpi = 96.0f;
        const auto n1 = text[length - 2];
        const auto n2 = text[length - 1];
        if (n1 == 'i' && n2 == 'n')
            n *= dpi;
        else if (n1 == 'm' && n2 == 'm')
            n *= dpi / 25.4f;
        else if (n1 == 'c' && n2 == 'm')
            n *= dpi / 2.54f;
        else if (n1 == 'p' && n2 == 'c')
            n *= 15.0f;
        else if (n2 == '%')
            n *= 0.01f * sizeForProportions;
    }
    return n;
}

int placementFlags (const juce::String& align)
{
    using juce::RectanglePlacement;
    if (align.isEmpty())
        return 0;
    if (isNone (align))
        return RectanglePlacement::stretchToFit;
    return (align.containsIgnoreCase ("slice") ? RectanglePlacement::fillDestination : 0)
        | (align.containsIgnoreCase ("xMin") ? RectanglePlacement::xLeft
                                             : (align.containsIgnoreCase ("xMax") ? RectanglePlacement::xRight : RectanglePlacement::xMid))
        | (align.containsIgnoreCase ("yMin") ? RectanglePlacement::yTop
                                             : (align.containsIgnoreCase ("yMax") ? RectanglePlacement::yBottom : RectanglePlacement::yMid));
}

juce::AffineTransform parseTransform (juce::String text)
{
    using juce::AffineTransform;
    AffineTransform result;
    while (text.isNotEmpty())
    {
        juce::StringArray tokens;
        tokens.addTokens (text.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false), ", ", "");
        tokens.removeEmptyStrings (true);
        float numbers[6];
        for (int i = 0; i < 6; ++i)
            numbers[i] = safeFloat (tokens[i]);

        AffineTransform step;
        if (text.startsWithIgnoreCase ("matrix"))
            step = AffineTransform (numbers[0], numbers[2], numbers[4], numbers[1], numbers[3], numbers[5]);
        else if (text.startsWithIgnoreCase ("translate"))
            step = AffineTransform::translation (numbers[0], numbers[1]);
        else if (text.startsWithIgnoreCase ("scale"))
            step = AffineTransform::scale (numbers[0], numbers[tokens.size() > 1 ? 1 : 0]);
        else if (text.startsWithIgnoreCase ("rotate"))
            step = AffineTransform::rotation (juce::degreesToRadians (numbers[0]), numbers[1], numbers[2]);
        else if (text.startsWithIgnoreCase ("skewX"))
            step = AffineTransform::shear (std::tan (juce::degreesToRadians (numbers[0])), 0.0f);
        else if (text.startsWithIgnoreCase ("skewY"))
            step = AffineTransform::shear (0.0f, std::tan (juce::degreesToRadians (numbers[0])));

        result = step.followedBy (result);
        text = text.fromFirstOccurrenceOf (")", false, false).trimStart();
    }
    return result;
}

juce::String urlId (const juce::String& text)
{
    if (text.startsWithIgnoreCase ("url"))
        return text.fromFirstOccurrenceOf ("#", false, false).upToLastOccurrenceOf (")", false, false).trim();
    return {};
}

juce::String linkedId (const juce::XmlElement& element)
{
    const auto link = element.getStringAttribute ("xlink:href");
    return link.startsWithChar ('#') ? link.substring (1) : juce::String();
}

/** Where a class's block of styles begins in a style sheet: ".name" followed by "{" (or by ","
    and then the next "{"). */
juce::String::CharPointerType findStyleItem (juce::String::CharPointerType source, juce::String::CharPointerType name)
{
    const auto nameLength = (int) name.length();
    while (! source.isEmpty())
    {
        if (source.getAndAdvance() == '.' && juce::CharacterFunctions::compareIgnoreCaseUpTo (source, name, nameLength) == 0)
        {
            auto endOfName = (source + nameLength).findEndOfWhitespace();
            if (*endOfName == '{')
                return endOfName;
            if (*endOfName == ',')
                return juce::CharacterFunctions::find (endOfName, (juce::juce_wchar) '{');
        }
    }
    return source;
}

/** The number of times a curve is halved to flatten it: while a quarter of its largest second
    difference lies beyond the tolerance; each halving quarters the second differences. */
double flattenedPieces (double secondDifference, double tolerance)
{
    double pieces = 1, error = secondDifference / 4;
    while (error > tolerance && pieces < 1e18)
    {
        error /= 4;
        pieces *= 2;
    }
    return pieces;
}

double distance (double x0, double y0, double x1, double y1) { return std::hypot (x1 - x0, y1 - y0); }

double secondDifference (double x0, double y0, double x1, double y1, double x2, double y2)
{
    return std::hypot (x0 - 2 * x1 + x2, y0 - 2 * y1 + y2);
}

/** A stroke's line segments as the framework's stroker flattens its path (every curve cut until
    it lies within the tolerance), and an upper bound of the path's length (a curve is no longer
    than its control polygon). */
struct Outline
{
    double segments = 0;
    double length = 0;
};

Outline measureOutline (const juce::Path& path, double tolerance)
{
    Outline outline;
    double x = 0, y = 0, startX = 0, startY = 0;
    for (juce::Path::Iterator i (path); i.next();)
    {
        switch (i.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                x = startX = i.x1;
                y = startY = i.y1;
                break;
            case juce::Path::Iterator::lineTo:
                outline.segments += 1;
                outline.length += distance (x, y, i.x1, i.y1);
                x = i.x1;
                y = i.y1;
                break;
            case juce::Path::Iterator::quadraticTo:
                outline.segments += 2 * flattenedPieces (secondDifference (x, y, i.x1, i.y1, i.x2, i.y2), tolerance);
                outline.length += distance (x, y, i.x1, i.y1) + distance (i.x1, i.y1, i.x2, i.y2);
                x = i.x2;
                y = i.y2;
                break;
            case juce::Path::Iterator::cubicTo:
                outline.segments += 3 * flattenedPieces (std::max (secondDifference (x, y, i.x1, i.y1, i.x2, i.y2), secondDifference (i.x1, i.y1, i.x2, i.y2, i.x3, i.y3)), tolerance);
                outline.length += distance (x, y, i.x1, i.y1) + distance (i.x1, i.y1, i.x2, i.y2) + distance (i.x2, i.y2, i.x3, i.y3);
                x = i.x3;
                y = i.y3;
                break;
            case juce::Path::Iterator::closePath:
                outline.segments += 1;
                outline.length += distance (x, y, startX, startY);
                x = startX;
                y = startY;
                break;
        }
    }
    return outline;
}

/** Style sheets as the reader keeps them: each new one put in front of those read before it. */
class Sheet
{
public:
    Sheet() = default;
    explicit Sheet (const juce::String& textToUse) : text (textToUse) {}

    /** What one lookup through an element of this class costs the reader: the whole text
        scanned with the class compared at each dot, then each block the class names found,
        copied and looked through as a style list. */
    juce::int64 lookupCost (const juce::String& className) const
    {
        if (text.isEmpty())
            return 0;
        if (const auto known = costs.find (className); known != costs.end())
            return known->second;
        const auto classBytes = (juce::int64) className.getNumBytesAsUTF8() + 1;
        auto cost = (juce::int64) text.getNumBytesAsUTF8() + dots() * classBytes;
        for (auto i = text.getCharPointer();;)
        {
            const auto openBrace = findStyleItem (i, className.getCharPointer());
            if (openBrace.isEmpty())
                break;
            const auto closeBrace = juce::CharacterFunctions::find (openBrace, (juce::juce_wchar) '}');
            if (closeBrace.isEmpty())
                break;
            const auto block = juce::String (openBrace, closeBrace);
            const auto bytes = (juce::int64) block.getNumBytesAsUTF8();
            cost += 2 * bytes + styleListCost (bytes, mostMentions (block.toRawUTF8(), (size_t) bytes));
            i = closeBrace + 1;
        }
        costs.emplace (className, cost);
        return cost;
    }

    const juce::String text;

private:
    juce::int64 dots() const
    {
        if (dotCount < 0)
        {
            const auto* utf8 = text.toRawUTF8();
            dotCount = (juce::int64) std::count (utf8, utf8 + text.getNumBytesAsUTF8(), '.');
        }
        return dotCount;
    }

    mutable std::map<juce::String, juce::int64> costs;
    mutable juce::int64 dotCount = -1;
};

/** The reader's state: what a group, a nested picture or a transform changes for what is inside. */
struct State
{
    juce::AffineTransform transform;
    float width = 512, height = 512, viewBoxW = 0, viewBoxH = 0;
    std::shared_ptr<const Sheet> sheet;
};

/** The framework's stroker flattens to Path::defaultToleranceForMeasurement / 4. */
constexpr double strokeTolerance = 0.6 / 4.0;

/** The renderer flattens to Path::defaultToleranceForMeasurement in device pixels; pictures are
    drawn at display scale 2. */
constexpr double renderTolerance = 0.6;
constexpr float displayScale = 2.0f;

/** The lines the reader makes of one arc at most: one every 0.05 radians of a whole turn, the
    last point and the line to the arc's end. */
constexpr double linesPerArc = 130;

/** The style lookups the reader makes: for every element it draws (display and clip path); for a
    shape (fill and its rule, opacities, stroke, its opacity, width, joins, caps and dashes, and
    both colours looked up again), of which those of a colour, which the reader repeats for every
    element around it when a colour is "inherit"; for a text (its font and anchor) and for each
    of its runs (colour and opacity). */
constexpr juce::int64 lookupsPerDrawable = 2;
constexpr juce::int64 lookupsPerShape = 15;
constexpr juce::int64 colourLookupsPerShape = 3;
constexpr juce::int64 lookupsPerText = 5;
constexpr juce::int64 lookupsPerTextRun = 2;

/** What the reader pays per element it looks at in a search: the walk through its attributes
    for "id" (per attribute), then the id compared byte by byte. */
constexpr juce::int64 searchBytesPerAttribute = 8;

/** The segments of a path in device pixels: lines as they are, curves as the renderer's
    flattening pieces (as DrawingWorkCounter counts them). */
double flattenedSegments (const juce::Path& path, const juce::AffineTransform& toDevice)
{
    double segments = 0;
    juce::Point<double> at;
    const auto apply = [&toDevice] (float x, float y) {
        return juce::Point<double> (toDevice.mat00 * x + toDevice.mat01 * y + toDevice.mat02, toDevice.mat10 * x + toDevice.mat11 * y + toDevice.mat12);
    };
    const auto second = [] (juce::Point<double> p0, juce::Point<double> p1, juce::Point<double> p2) {
        return (p0 - p1 * 2.0 + p2).getDistanceFromOrigin();
    };
    for (juce::Path::Iterator i (path); i.next();)
    {
        const auto p1 = apply (i.x1, i.y1);
        switch (i.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                at = p1;
                break;
            case juce::Path::Iterator::lineTo:
            case juce::Path::Iterator::closePath:
                segments += 1;
                at = p1;
                break;
            case juce::Path::Iterator::quadraticTo:
            {
                const auto p2 = apply (i.x2, i.y2);
                segments += 2 * flattenedPieces (second (at, p1, p2), renderTolerance);
                at = p2;
                break;
            }
            case juce::Path::Iterator::cubicTo:
            {
                const auto p2 = apply (i.x2, i.y2), p3 = apply (i.x3, i.y3);
                segments += 3 * flattenedPieces (std::max (second (at, p1, p2), second (p1, p2, p3)), renderTolerance);
                at = p3;
                break;
            }
        }
    }
    return segments;
}

/** The reader's parse of path data (SVGState::parsePathString), step for step, counting instead
    of building: each line, each curve as the renderer's pieces in device pixels, each arc as
    the most lines the reader makes of one. Counting stops once `limit` is passed. */
class PathDataCount
{
public:
    PathDataCount (const juce::AffineTransform& toDeviceToUse, double limitToUse) : toDevice (toDeviceToUse), limit (limitToUse) {}

    double count (const juce::String& pathString)
    {
        auto d = pathString.getCharPointer().findEndOfWhitespace();
        juce::Point<float> subpathStart, last, last2, p1, p2, p3;
        juce::juce_wchar currentCommand = 0, previousCommand = 0;
        bool isRelative = true;
        while (! d.isEmpty() && segments <= limit)
        {
            if (juce::CharPointer_ASCII ("MmLlHhVvCcSsQqTtAaZz").indexOf (*d) >= 0)
            {
                currentCommand = d.getAndAdvance();
                isRelative = currentCommand >= 'a';
            }
            switch (currentCommand)
            {
                case 'M':
                case 'm':
                case 'L':
                case 'l':
                    if (coordsOrSkip (d, p1))
                    {
                        if (isRelative)
                            p1 += last;
                        if (currentCommand == 'M' || currentCommand == 'm')
                        {
                            subpathStart = p1;
                            currentCommand = 'l';
                        }
                        else
                            segments += 1;
                        last2 = last = p1;
                    }
                    break;
                case 'H':
                case 'h':
                case 'V':
                case 'v':
                {
                    // A line along one axis: the other coordinate stays.
                    const bool across = currentCommand == 'H' || currentCommand == 'h';
                    auto& value = across ? p1.x : p1.y;
                    auto& at = across ? last.x : last.y;
                    if (coord (d, value))
                    {
                        if (isRelative)
                            value += at;
                        segments += 1;
                        (across ? last2.x : last2.y) = at;
                        at = value;
                    }
                    else
                        ++d;
                    break;
                }
                case 'C':
                case 'c':
                    if (coordsOrSkip (d, p1) && coordsOrSkip (d, p2) && coordsOrSkip (d, p3))
                    {
                        if (isRelative)
                        {
                            p1 += last;
                            p2 += last;
                            p3 += last;
                        }
                        cubic (last, p1, p2, p3);
                        last2 = p2;
                        last = p3;
                    }
                    break;
                case 'S':
                case 's':
                    if (coordsOrSkip (d, p1) && coordsOrSkip (d, p3))
                    {
                        if (isRelative)
                        {
                            p1 += last;
                            p3 += last;
                        }
                        p2 = last;
                        if (juce::CharPointer_ASCII ("CcSs").indexOf (previousCommand) >= 0)
                            p2 += (last - last2);
                        cubic (last, p2, p1, p3);
                        last2 = p1;
                        last = p3;
                    }
                    break;
                case 'Q':
                case 'q':
                    if (coordsOrSkip (d, p1) && coordsOrSkip (d, p2))
                    {
                        if (isRelative)
                        {
                            p1 += last;
                            p2 += last;
                        }
                        quadratic (last, p1, p2);
                        last2 = p1;
                        last = p2;
                    }
                    break;
                case 'T':
                case 't':
                    if (coordsOrSkip (d, p1))
                    {
                        if (isRelative)
                            p1 += last;
                        p2 = last;
                        if (juce::CharPointer_ASCII ("QqTt").indexOf (previousCommand) >= 0)
                            p2 += (last - last2);
                        quadratic (last, p2, p1);
                        last2 = p2;
                        last = p1;
                    }
                    break;
                case 'A':
                case 'a':
                    if (coordsOrSkip (d, p1))
                    {
                        juce::String number;
                        bool flag = false;
                        if (nextNumber (d, number, false) && nextFlag (d, flag) && nextFlag (d, flag) && coordsOrSkip (d, p2))
                        {
                            if (isRelative)
                                p2 += last;
                            if (last != p2)
                                segments += linesPerArc;
                            last2 = last;
                            last = p2;
                        }
                    }
                    break;
                case 'Z':
                case 'z':
                    segments += 1;
                    last = last2 = subpathStart;
                    d.incrementToEndOfWhitespace();
                    currentCommand = 'M';
                    break;
                default:
                    return segments + 1;
            }
            previousCommand = currentCommand;
        }
        // The reader closes a path that ends where it began.
        return segments + 1;
    }

private:
    static bool coord (juce::String::CharPointerType& s, float& value)
    {
        juce::String number;
        if (! nextNumber (s, number, false))
        {
            value = 0;
            return false;
        }
        value = coordLength (number, 0);
        return true;
    }

    static bool coordsOrSkip (juce::String::CharPointerType& s, juce::Point<float>& p)
    {
        if (coord (s, p.x) && coord (s, p.y))
            return true;
        if (! s.isEmpty())
            ++s;
        return false;
    }

    static bool nextFlag (juce::String::CharPointerType& text, bool& value)
    {
        while (text.isWhitespace() || *text == ',')
            ++text;
        if (*text != '0' && *text != '1')
            return false;
        value = *(text++) != '0';
        while (text.isWhitespace() || *text == ',')
            ++text;
        return true;
    }

    juce::Point<double> device (juce::Point<float> p) const
    {
        return { toDevice.mat00 * p.x + toDevice.mat01 * p.y + toDevice.mat02, toDevice.mat10 * p.x + toDevice.mat11 * p.y + toDevice.mat12 };
    }

    static double second (juce::Point<double> a, juce::Point<double> b, juce::Point<double> c) { return (a - b * 2.0 + c).getDistanceFromOrigin(); }

    void quadratic (juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> p2)
    {
        segments += 2 * flattenedPieces (second (device (p0), device (p1), device (p2)), renderTolerance);
    }

    void cubic (juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> p2, juce::Point<float> p3)
    {
        const auto a = device (p0), b = device (p1), c = device (p2), e = device (p3);
        segments += 3 * flattenedPieces (std::max (second (a, b, c), second (b, c, e)), renderTolerance);
    }

    const juce::AffineTransform toDevice;
    const double limit;
    double segments = 0;
};

class ReaderWalk
{
public:
    explicit ReaderWalk (const juce::XmlElement& svg) : root (svg)
    {
        // One pass in the order the reader searches: from the top, depth first. A search stops
        // at the first element with that id that is not a "defs", having compared every element
        // before it (or every element, when the name is not there).
        struct Pending
        {
            const juce::XmlElement* element;
            const juce::XmlElement* parent;
        };
        std::vector<Pending> pending;
        const auto pushChildren = [&pending] (const juce::XmlElement& parent) {
            std::vector<const juce::XmlElement*> children;
            for (const auto* child : parent.getChildIterator())
                children.push_back (child);
            for (auto c = children.rbegin(); c != children.rend(); ++c)
                pending.push_back ({ *c, &parent });
        };
        around[&root] = aroundOf (root, nullptr);
        pushChildren (root);
        while (! pending.empty())
        {
            const auto [element, parent] = pending.back();
            pending.pop_back();
            parents[element] = parent;
            around[element] = aroundOf (*element, &around[parent]);
            const auto id = element->getStringAttribute ("id");
            searchedBytes += searchBytesPerAttribute * (1 + element->getNumAttributes())
                + (element->hasAttribute ("id") ? (juce::int64) id.getNumBytesAsUTF8() + 1 : 0);
            if (element->hasAttribute ("id") && ! element->hasTagName ("defs"))
                firstWithId.emplace (id, Found { element, searchedBytes });
            pushChildren (*element);
        }
    }

    void run()
    {
        State top;
        top.sheet = std::make_shared<const Sheet>();
        parseSvg (root, top);
    }

    SVGReaderWork::Work work;

private:
    struct Found
    {
        const juce::XmlElement* element;
        juce::int64 searchBytes;
    };

    /** What an element and the elements around it cost each lookup of a style through it. */
    struct Around
    {
        /** Attributes and style lists, over the element and every element around it. */
        juce::int64 lookupBytes = 0;
        /** The nearest of them (itself included) that the reader looks up by its class: one
            with a class and no style list. */
        const juce::XmlElement* classed = nullptr;
        /** For a classed element, the next classed one around it. */
        const juce::XmlElement* classedAround = nullptr;
        int depth = 0;
    };

    static Around aroundOf (const juce::XmlElement& element, const Around* outer)
    {
        Around a;
        if (outer != nullptr)
        {
            a.lookupBytes = outer->lookupBytes;
            a.classed = a.classedAround = outer->classed;
            a.depth = outer->depth + 1;
        }
        // Each lookup asks for the property, for "style" and, without one, for "class".
        a.lookupBytes += 3 * searchBytesPerAttribute * (1 + element.getNumAttributes());
        const auto style = element.getStringAttribute ("style");
        if (style.isNotEmpty())
        {
            const auto bytes = (juce::int64) style.getNumBytesAsUTF8();
            a.lookupBytes += styleListCost (bytes, mostMentions (style.toRawUTF8(), (size_t) bytes));
        }
        else if (element.hasAttribute ("class"))
        {
            a.classed = &element;
        }
        return a;
    }

    //==============================================================================
    void count (juce::int64& total, juce::int64 amount, juce::int64 bound, const juce::String& why)
    {
        total += amount;
        if (total > bound)
            throw Refused { why };
    }

    void count (double& total, double amount, juce::int64 bound, const juce::String& why)
    {
        total += amount;
        if (! (total <= (double) bound))
            throw Refused { why };
    }

    void countLookups (juce::int64 amount)
    {
        count (work.lookupBytes, amount, SVGReaderWork::maximumLookupBytes,
               "style lookups that read more than " + juce::String (SVGReaderWork::maximumLookupBytes) + " bytes in all");
    }

    /** Charges `lookups` lookups of a style through the element, `colours` of them of a colour. */
    void countLookups (const juce::XmlElement& element, juce::int64 lookups, juce::int64 colours, const State& state)
    {
        const auto known = around.find (&element);
        if (known == around.end())
            return;
        auto one = known->second.lookupBytes;
        for (const auto* c = known->second.classed; c != nullptr && state.sheet->text.isNotEmpty(); c = around[c].classedAround)
            one += state.sheet->lookupCost (c->getStringAttribute ("class"));
        // An "inherit" colour sends the reader through every element around for each of them.
        const auto times = lookups + (inheritingColours ? colours * known->second.depth : 0);
        if (one > 0 && times > SVGReaderWork::maximumLookupBytes / one)
            countLookups (SVGReaderWork::maximumLookupBytes + 1);
        countLookups (times * one);
    }

    const juce::XmlElement* parentOf (const juce::XmlElement* element) const
    {
        const auto p = parents.find (element);
        return p != parents.end() ? p->second : nullptr;
    }

    const juce::XmlElement* search (const juce::String& id)
    {
        const auto found = firstWithId.find (id);
        count (work.searchBytes, found != firstWithId.end() ? found->second.searchBytes : searchedBytes, SVGReaderWork::maximumSearchBytes,
               "references whose searches compare more than " + juce::String (SVGReaderWork::maximumSearchBytes) + " bytes in all");
        return found != firstWithId.end() ? found->second.element : nullptr;
    }

    /** A transform list read: the reader copies the rest of the list at each step. */
    juce::AffineTransform transformOf (const juce::String& list)
    {
        countLookups (3 * (juce::int64) list.getNumBytesAsUTF8() * SVGSizeCheck::transformSteps (list));
        return parseTransform (list);
    }

    /** A reference followed: the reader recurses into what it names. */
    struct Hop
    {
        explicit Hop (ReaderWalk& walkToUse) : walk (walkToUse)
        {
            if (++walk.hops > SVGPictureCheck::maximumReferenceDepth)
                throw Refused { "references nested too deeply" };
        }
        ~Hop() { --walk.hops; }
        ReaderWalk& walk;
    };

    /** What `read` makes of the element a "use" names, one reference deeper, as the reader
        follows it; `none` where the use names nothing the document holds. */
    template <typename Result, typename Read>
    Result throughUse (const juce::XmlElement& use, Result none, Read&& read)
    {
        const auto id = linkedId (use);
        const auto* target = id.isEmpty() ? nullptr : search (id);
        if (target == nullptr)
            return none;
        Hop hop (*this);
        return read (*target);
    }

    void visit (const juce::XmlElement& element, const State& state)
    {
        count (work.elements, 1, SVGPictureCheck::maximumExpandedElements,
               "more than " + juce::String (SVGPictureCheck::maximumExpandedElements) + " elements to draw, counting every reference");
    }

    void addStyleSheet (const juce::XmlElement& style, State& state)
    {
        const auto text = style.getAllSubText();
        // The reader puts each sheet in front of those before it, copying them.
        countLookups ((juce::int64) text.getNumBytesAsUTF8() + 1 + (juce::int64) state.sheet->text.getNumBytesAsUTF8());
        state.sheet = std::make_shared<const Sheet> (text + "\n" + state.sheet->text);
    }

    /** A style as the reader looks it up: the element's attribute, its style list, its class in
        the style sheets read so far, then the same for each element around it. Its cost was
        counted with the element's. */
    juce::String style (const juce::XmlElement* element, juce::StringRef name, const juce::String& fallback, const State& state)
    {
        for (; element != nullptr; element = parentOf (element))
        {
            if (element->hasAttribute (name))
                return element->getStringAttribute (name, fallback);
            const auto list = element->getStringAttribute ("style");
            if (list.isNotEmpty())
            {
                const auto value = styleListValue (list, name, {});
                if (value.isNotEmpty())
                    return value;
            }
            else if (element->hasAttribute ("class"))
            {
                const auto className = element->getStringAttribute ("class");
                for (auto i = state.sheet->text.getCharPointer();;)
                {
                    const auto openBrace = findStyleItem (i, className.getCharPointer());
                    if (openBrace.isEmpty())
                        break;
                    const auto closeBrace = juce::CharacterFunctions::find (openBrace, (juce::juce_wchar) '}');
                    if (closeBrace.isEmpty())
                        break;
                    const auto value = styleListValue (juce::String (openBrace + 1, closeBrace), name, fallback);
                    if (value.isNotEmpty())
                        return value;
                    i = closeBrace + 1;
                }
            }
        }
        return fallback;
    }

    //==============================================================================
    bool coord (juce::String::CharPointerType& text, float& value, bool allowUnits, bool isX, const State& state) const
    {
        juce::String number;
        if (! nextNumber (text, number, allowUnits))
        {
            value = 0;
            return false;
        }
        value = coordLength (number, isX ? state.viewBoxW : state.viewBoxH);
        return true;
    }

    bool coords (juce::String::CharPointerType& text, juce::Point<float>& point, bool allowUnits, const State& state) const
    {
        return coord (text, point.x, allowUnits, true, state) && coord (text, point.y, allowUnits, false, state);
    }

    float coordAttribute (const juce::XmlElement& element, const char* name, float sizeForProportions) const
    {
        return coordLength (element.getStringAttribute (name), sizeForProportions);
    }

    //==============================================================================
    void parseSvg (const juce::XmlElement& xml, const State& outer)
    {
        State state (outer);
        if (xml.hasAttribute ("transform"))
            state.transform = transformOf (xml.getStringAttribute ("transform")).followedBy (state.transform);
        state.width = coordLength (xml.getStringAttribute ("width", juce::String (state.width)), outer.viewBoxW);
        state.height = coordLength (xml.getStringAttribute ("height", juce::String (state.height)), outer.viewBoxH);
        if (state.width <= 0)
            state.width = 100;
        if (state.height <= 0)
            state.height = 100;

        if (xml.hasAttribute ("viewBox"))
        {
            const auto box = xml.getStringAttribute ("viewBox");
            auto text = box.getCharPointer();
            juce::Point<float> origin, size;
            if (coords (text, origin, true, outer) && coords (text, size, true, outer) && size.x > 0 && size.y > 0)
            {
                state.viewBoxW = size.x;
                state.viewBoxH = size.y;
                if (const auto flags = placementFlags (xml.getStringAttribute ("preserveAspectRatio").trim()); flags != 0)
                    state.transform = juce::RectanglePlacement (flags)
                                          .getTransformToFit ({ origin.x, origin.y, size.x, size.y }, { state.width, state.height })
                                          .followedBy (state.transform);
            }
        }
        else
        {
            if (outer.viewBoxW == 0.0f)
                state.viewBoxW = state.width;
            if (outer.viewBoxH == 0.0f)
                state.viewBoxH = state.height;
        }
        parseChildren (xml, state, true);
    }

    void parseChildren (const juce::XmlElement& xml, State& state, bool withClipPaths)
    {
        for (const auto* child : xml.getChildIterator())
        {
            if (child->isTextElement())
                continue;
            if (! parseElement (*child, state))
                continue;
            countLookups (*child, lookupsPerDrawable, 0, state);
            if (withClipPaths)
                clipPathOf (*child, state);
        }
    }

    /** Whether the reader makes a drawable of the element. */
    bool parseElement (const juce::XmlElement& xml, State& state)
    {
        visit (xml, state);
        if (const auto* geometry = shapeSource (xml, state))
        {
            shape (xml, *geometry, state);
            return true;
        }
        const auto tag = xml.getTagNameWithoutNamespace();
        if (tag == "g" || tag == "a")
        {
            group (xml, state, true);
            return true;
        }
        if (tag == "svg")
        {
            parseSvg (xml, state);
            return true;
        }
        if (tag == "text")
            return text (xml, state, true);
        if (tag == "image")
            return image (xml, state, true);
        if (tag == "switch")
        {
            const auto* inner = xml.getChildByName ("g");
            if (inner == nullptr)
                return false;
            visit (*inner, state);
            countLookups (*inner, lookupsPerDrawable, 0, state);
            group (*inner, state, true);
            return true;
        }
        if (tag == "use")
            return text (xml, state, false) || image (xml, state, false);
        if (tag == "style")
            addStyleSheet (xml, state);
        if (tag == "defs")
            if (const auto* sheet = xml.getChildByName ("style"))
                addStyleSheet (*sheet, state);
        return false;
    }

    void group (const juce::XmlElement& xml, State& state, bool withTransform)
    {
        if (withTransform && xml.hasAttribute ("transform"))
        {
            State inner (state);
            inner.transform = transformOf (xml.getStringAttribute ("transform")).followedBy (inner.transform);
            group (xml, inner, false);
            return;
        }
        parseChildren (xml, state, true);
    }

    /** The element whose geometry a shape takes (itself, or what a "use" names), its data
        counted as the reader reads it; null for an element that is no shape. */
    const juce::XmlElement* shapeSource (const juce::XmlElement& xml, const State& state)
    {
        const auto tag = xml.getTagNameWithoutNamespace();
        const auto shapeBytes = [this] (const juce::XmlElement& e, std::initializer_list<const char*> names) {
            juce::int64 bytes = 0;
            for (const auto* name : names)
                bytes += e.getStringAttribute (name).getNumBytesAsUTF8();
            count (work.shapeBytes, bytes, SVGReaderWork::maximumShapeBytes,
                   "more than " + juce::String (SVGReaderWork::maximumShapeBytes) + " bytes of shapes to read, counting every reference");
        };
        if (tag == "path")
            shapeBytes (xml, { "d" });
        else if (tag == "rect")
            shapeBytes (xml, { "x", "y", "width", "height", "rx", "ry" });
        else if (tag == "circle")
            shapeBytes (xml, { "cx", "cy", "r" });
        else if (tag == "ellipse")
            shapeBytes (xml, { "cx", "cy", "rx", "ry" });
        else if (tag == "line")
            shapeBytes (xml, { "x1", "y1", "x2", "y2" });
        else if (tag == "polyline" || tag == "polygon")
            shapeBytes (xml, { "points" });
        else if (tag == "use")
            return throughUse<const juce::XmlElement*> (xml, nullptr, [&] (const juce::XmlElement& target) { return shapeSource (target, state); });
        else
            return nullptr;
        return &xml;
    }

    juce::Path geometryOf (const juce::XmlElement& xml, const State& state) const
    {
        juce::Path path;
        const auto tag = xml.getTagNameWithoutNamespace();
        if (tag == "path")
        {
            // Ended as ImageDecoder::makePathDataSafe ends it: the framework's path reader
            // reads past the end of data that ends in an H or V without its number.
            path = juce::Drawable::parseSVGPath (xml.getStringAttribute ("d") + ";");
        }
        else if (tag == "rect")
        {
            const bool hasRX = xml.hasAttribute ("rx"), hasRY = xml.hasAttribute ("ry");
            const auto x = coordAttribute (xml, "x", state.viewBoxW), y = coordAttribute (xml, "y", state.viewBoxH);
            const auto w = coordAttribute (xml, "width", state.viewBoxW), h = coordAttribute (xml, "height", state.viewBoxH);
            if (hasRX || hasRY)
            {
                auto rx = coordAttribute (xml, "rx", state.viewBoxW), ry = coordAttribute (xml, "ry", state.viewBoxH);
                if (! hasRX)
                    rx = ry;
                else if (! hasRY)
                    ry = rx;
                path.addRoundedRectangle (x, y, w, h, rx, ry);
            }
            else
            {
                path.addRectangle (x, y, w, h);
            }
        }
        else if (tag == "circle")
        {
            const auto cx = coordAttribute (xml, "cx", state.viewBoxW), cy = coordAttribute (xml, "cy", state.viewBoxH);
            const auto r = coordAttribute (xml, "r", state.viewBoxW);
            path.addEllipse (cx - r, cy - r, r * 2.0f, r * 2.0f);
        }
        else if (tag == "ellipse")
        {
            const auto cx = coordAttribute (xml, "cx", state.viewBoxW), cy = coordAttribute (xml, "cy", state.viewBoxH);
            const auto rx = coordAttribute (xml, "rx", state.viewBoxW), ry = coordAttribute (xml, "ry", state.viewBoxH);
            path.addEllipse (cx - rx, cy - ry, rx * 2.0f, ry * 2.0f);
        }
        else if (tag == "line")
        {
            path.startNewSubPath (coordAttribute (xml, "x1", state.viewBoxW), coordAttribute (xml, "y1", state.viewBoxH));
            path.lineTo (coordAttribute (xml, "x2", state.viewBoxW), coordAttribute (xml, "y2", state.viewBoxH));
        }
        else if (tag == "polyline" || tag == "polygon")
        {
            const auto points = xml.getStringAttribute ("points");
            auto text = points.getCharPointer();
            juce::Point<float> p;
            if (coords (text, p, true, state))
            {
                juce::Point<float> first (p), last;
                path.startNewSubPath (first);
                while (coords (text, p, true, state))
                {
                    last = p;
                    path.lineTo (p);
                }
                if (tag == "polygon" || first == last)
                    path.closeSubPath();
            }
        }
        return path;
    }

    /** The segments of a shape's geometry, counted before anything of it is built: the lines the
        reader makes (a path's data is read as the reader reads it, a point list point by point)
        and the pieces the renderer makes of its curves at the picture's own size. */
    void countGeometry (const juce::XmlElement& xml, const juce::AffineTransform& transform, const State& state)
    {
        const auto toDevice = transform.scaled (displayScale);
        const auto remaining = (double) SVGReaderWork::maximumPathSegments - work.pathSegments;
        const auto tag = xml.getTagNameWithoutNamespace();
        double segments = 0;
        if (tag == "path")
        {
            segments = PathDataCount (toDevice, remaining).count (xml.getStringAttribute ("d") + ";");
        }
        else if (tag == "polyline" || tag == "polygon")
        {
            const auto points = xml.getStringAttribute ("points");
            auto text = points.getCharPointer();
            juce::Point<float> p;
            for (segments = 1; coords (text, p, true, state) && segments <= remaining;)
                ++segments;
        }
        else
        {
            segments = flattenedSegments (geometryOf (xml, state), toDevice);
        }
        count (work.pathSegments, segments, SVGReaderWork::maximumPathSegments,
               "shapes of more than " + juce::String (SVGReaderWork::maximumPathSegments) + " segments, counting every reference");
    }

    std::vector<float> dashesOf (const juce::String& list, const State& state) const
    {
        std::vector<float> dashes;
        if (list.equalsIgnoreCase ("null") || isNone (list))
            return dashes;
        for (auto t = list.getCharPointer();;)
        {
            float value;
            if (! coord (t, value, true, true, state))
                break;
            dashes.push_back (value);
            t.incrementToEndOfWhitespace();
            if (*t == ',')
                ++t;
        }
        // The reader's reading of dashes of no length: a dotted line.
        for (size_t i = 0; i < dashes.size(); ++i)
        {
            if (dashes[i] > 0)
                continue;
            if (dashes.size() == 1)
                return {};
            const float nonZeroLength = 0.001f;
            dashes[i] = nonZeroLength;
            const auto paired = i ^ 1;
            if (paired < dashes.size() && dashes[paired] > nonZeroLength)
                dashes[paired] -= nonZeroLength;
        }
        return dashes;
    }

    /** The stops the reader adds, one by one into a sorted list, for a fill or stroke that names
        a gradient (and the gradient that one names), each with its colour and opacity looked
        up. */
    void gradientOf (const juce::String& paint, const State& state)
    {
        const auto id = urlId (paint);
        if (id.isEmpty())
            return;
        const auto* gradient = search (id);
        if (gradient == nullptr
            || ! (gradient->hasTagNameIgnoringNamespace ("linearGradient") || gradient->hasTagNameIgnoringNamespace ("radialGradient")))
            return;
        juce::int64 stops = 0;
        const auto addStops = [&stops, &state, this] (const juce::XmlElement& from) {
            for (const auto* stop : from.getChildWithTagNameIterator ("stop"))
            {
                ++stops;
                countLookups (*stop, 2, 1, state);
            }
        };
        if (const auto linked = linkedId (*gradient); linked.isNotEmpty())
            if (const auto* other = search (linked))
                addStops (*other);
        addStops (*gradient);
        if (gradient->hasAttribute ("gradientTransform"))
            transformOf (gradient->getStringAttribute ("gradientTransform"));
        count (work.gradientSteps, stops * stops, SVGReaderWork::maximumGradientSteps,
               "gradient stops that cost more than " + juce::String (SVGReaderWork::maximumGradientSteps) + " steps in all");
    }

    void shape (const juce::XmlElement& xml, const juce::XmlElement& geometry, const State& state)
    {
        auto transform = state.transform;
        if (xml.hasAttribute ("transform"))
            transform = transformOf (xml.getStringAttribute ("transform")).followedBy (transform);
        countGeometry (geometry, transform, state);
        countLookups (xml, lookupsPerShape, colourLookupsPerShape, state);

        gradientOf (style (&xml, "fill", {}, state), state);
        const auto stroke = style (&xml, "stroke", {}, state);
        float thickness = 0;
        if (stroke.isNotEmpty() && ! isNone (stroke))
        {
            gradientOf (stroke, state);
            thickness = std::sqrt (std::abs (transform.getDeterminant())) * coordLength (style (&xml, "stroke-width", "1", state), state.viewBoxW);
        }
        const auto dashes = dashesOf (style (&xml, "stroke-dasharray", {}, state), state);
        if (thickness <= 0)
            return; // the framework's stroker makes nothing, dashed or not (a NaN goes on)

        auto path = geometryOf (geometry, state);
        path.applyTransform (transform);
        // The stroker works in the picture's units however far they reach, and the reader gives
        // the outline integer bounds (mitres reach three widths out).
        const auto bounds = path.getBounds();
        for (const auto edge : { bounds.getX(), bounds.getY(), bounds.getRight(), bounds.getBottom() })
            if (! (std::abs ((double) edge) + 3.0 * thickness <= (double) SVGReaderWork::maximumCoordinate))
                throw Refused { "strokes reaching beyond " + juce::String (SVGReaderWork::maximumCoordinate) + " units" };
        const auto outline = measureOutline (path, strokeTolerance);

        double pieces = 0;
        if (! dashes.empty())
        {
            double pattern = 0;
            for (const auto dash : dashes)
                pattern += dash;
            const auto n = (double) dashes.size();
            if (! std::isfinite (outline.length))
                pieces = std::numeric_limits<double>::infinity();
            else if (! std::isfinite (pattern))
                pieces = n;
            else
                pieces = std::ceil (outline.length * n / pattern) + n;
            count (work.dashes, pieces, SVGReaderWork::maximumDashes,
                   "strokes whose dashes make more than " + juce::String (SVGReaderWork::maximumDashes) + " pieces");
        }
        count (work.outlineSegments, outline.segments + pieces, SVGReaderWork::maximumOutlineSegments,
               "strokes whose outlines make more than " + juce::String (SVGReaderWork::maximumOutlineSegments) + " segments");
    }

    /** Whether the reader makes a drawable: a text element (or tspan) with its text laid out. */
    bool text (const juce::XmlElement& xml, const State& state, bool withTransform)
    {
        if (xml.hasTagName ("use"))
            return throughUse (xml, false, [&] (const juce::XmlElement& target) { return text (target, state, true); });
        if (! xml.hasTagName ("text") && ! xml.hasTagNameIgnoringNamespace ("tspan"))
            return false;
        if (withTransform && xml.hasAttribute ("transform"))
            transformOf (xml.getStringAttribute ("transform"));
        countLookups (xml, lookupsPerText, 0, state);
        for (const auto* child : xml.getChildIterator())
        {
            if (child->isTextElement())
            {
                count (work.textBytes, child->getText().trim().getNumBytesAsUTF8(), SVGReaderWork::maximumTextBytes,
                       "more than " + juce::String (SVGReaderWork::maximumTextBytes) + " bytes of text to lay out, counting every reference");
                // Its colour and opacity, looked up through the text element.
                countLookups (xml, lookupsPerTextRun, 1, state);
            }
            else if (child->hasTagNameIgnoringNamespace ("tspan"))
            {
                visit (*child, state);
                text (*child, state, true);
            }
        }
        return true;
    }

    /** Whether the reader may make a drawable: an "image" element, whose picture may decode,
        and is then decoded each time. */
    bool image (const juce::XmlElement& xml, const State& state, bool withTransform)
    {
        if (xml.hasTagName ("use"))
            return throughUse (xml, false, [&] (const juce::XmlElement& target) { return image (target, state, true); });
        if (! xml.hasTagName ("image"))
            return false;
        if (withTransform && xml.hasAttribute ("transform"))
            transformOf (xml.getStringAttribute ("transform"));
        count (work.pictureReads, 1, SVGReaderWork::maximumPictureReads,
               "embedded pictures decoded more than " + juce::String (SVGReaderWork::maximumPictureReads) + " times, counting every reference");
        return true;
    }

    /** The clip path of an element the reader made: read again for each element, also when the
        element only inherits it. */
    void clipPathOf (const juce::XmlElement& xml, State& state)
    {
        const auto id = urlId (style (&xml, "clip-path", {}, state));
        if (id.isEmpty())
            return;
        const auto* clip = search (id);
        if (clip == nullptr || ! clip->hasTagNameIgnoringNamespace ("clipPath"))
            return;
        Hop hop (*this);
        parseChildren (*clip, state, false);
    }

    static bool holdsInherit (const juce::XmlElement& svg)
    {
        std::vector<const juce::XmlElement*> pending { &svg };
        while (! pending.empty())
        {
            const auto* element = pending.back();
            pending.pop_back();
            if (element->isTextElement() && element->getText().contains ("inherit"))
                return true;
            for (int i = 0; i < element->getNumAttributes(); ++i)
                if (element->getAttributeValue (i).contains ("inherit"))
                    return true;
            for (const auto* child : element->getChildIterator())
                pending.push_back (child);
        }
        return false;
    }

    const juce::XmlElement& root;
    const bool inheritingColours = holdsInherit (root);
    std::unordered_map<const juce::XmlElement*, const juce::XmlElement*> parents;
    std::unordered_map<const juce::XmlElement*, Around> around;
    std::map<juce::String, Found> firstWithId;
    juce::int64 searchedBytes = 0;
    int hops = 0;
};
} // namespace readerwork

namespace SVGReaderWork
{
Work measure (const juce::XmlElement& svg)
{
    readerwork::ReaderWalk walk (svg);
    try
    {
        walk.run();
    }
    catch (const readerwork::Refused& refused)
    {
        walk.work.refusal = refused.why;
    }
    return walk.work;
}

juce::String check (const juce::XmlElement& svg) { return measure (svg).refusal; }
}

/*
 * Checks XML text from outside in one forward pass before the framework's parser sees it. check
 * rejects oversized or non-UTF-8 input and skips a UTF-8 byte-order mark. It then runs a Scanner
 * over the remaining bytes, which throws a Failure (a message and a byte offset) at the first rule
 * the text breaks. check turns that Failure into a message, adding the skipped mark back into the
 * offset. parse builds a juce::XmlDocument only when check returned an empty string, and readFile
 * reads a file's bytes and hands them to parse; the Scanner keeps open elements on its own vector,
 * so depth costs heap, not call stack.
 */
#include "processor/foundation/GuardedXMLReader.h"

#include "processor/foundation/JSONFileReader.h"
#include "processor/foundation/UTF8Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace
{
using Byte = unsigned char;

// Only these four bytes are white space, so a form feed inside a tag, as in "<a\f>", fails as an
// unexpected character.
bool isSpace (Byte c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isAsciiLetter (Byte c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit (Byte c) { return c >= '0' && c <= '9'; }
// Any byte above 0x7f fails here, which is how names are held to ASCII.
bool isNameStart (Byte c) { return isAsciiLetter (c) || c == '_' || c == ':'; }
bool isNameCharacter (Byte c) { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }
/** Control characters XML does not allow raw. */
bool isForbiddenControl (Byte c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

/** One pass over the bytes of a well-formed UTF-8 text. Every character that matters to the
        grammar is ASCII, so bytes above 0x7f are only ever content. Open elements are kept on
        a stack of its own, never on the call stack. */
class Scanner
{
public:
    // `begin` is the first byte after any byte-order mark, and every Failure offset is measured
    // from it; the limits are copied into a member.
    Scanner (const Byte* begin, const Byte* finish, const GuardedXMLReader::Limits& limitsToUse)
        : start (begin), p (begin), end (finish), limits (limitsToUse)
    {
    }

    struct Failure
    {
        // Always a string literal, so the Failure owns nothing.
        const char* what;
        size_t offset;
    };

    // The declaration is taken only at the very first byte and only when white space follows
    // "<?xml". A leading space, or "<?xml-stylesheet", reaches the processing-instruction failure
    // below instead.
    void scanDocument()
    {
        if (at ("<?xml") && p + 5 < end && isSpace (p[5]))
            declaration();

        skipMisc();
        if (at ("<!DOCTYPE"))
        {
            documentType();
            skipMisc();
        }

        // Reached by an empty text or one holding only white space and comments.
        if (p == end)
            fail ("no root element");
        if (at ("<?"))
            fail ("a processing instruction");
        // The root must open with "<" and a name-start byte, so "hello" or "<1a>" fail here.
        if (*p != '<' || p + 1 == end || ! isNameStart (p[1]))
            fail ("something other than the root element before it");
        elements();

        skipMisc();
        if (p != end)
            fail (at ("<?") ? "a processing instruction" : "something after the root element");
    }

private:
    // Marked noreturn, so callers need no return or else after calling it.
    [[noreturn]] void fail (const char* what) const { throw Failure { what, (size_t) (p - start) }; }

    bool at (const char* text) const
    {
        const auto length = std::strlen (text);
        // The length test comes first, so memcmp never reads past `end`.
        return (size_t) (end - p) >= length && std::memcmp (p, text, length) == 0;
    }

    /** Moves past the next occurrence of `text`, or fails with `unterminated`. */
    void skipPast (const char* text, const char* unterminated)
    {
        const auto length = std::strlen (text);
        // A plain forward search; if nothing is found, `p` is moved to `end` so the reported
        // offset is the end of the text.
        for (; (size_t) (end - p) >= length; ++p)
            if (std::memcmp (p, text, length) == 0)
            {
                p += length;
                return;
            }
        p = end;
        fail (unterminated);
    }

    bool skipSpace()
    {
        const auto before = p;
        while (p < end && isSpace (*p))
            ++p;
        // Reports whether anything was skipped; startTag relies on this to demand white space
        // before each attribute.
        return p != before;
    }

    /** White space and comments. */
    void skipMisc()
    {
        for (;;)
        {
            skipSpace();
            if (! at ("<!--"))
                return;
            p += 4;
            skipPast ("-->", "an unterminated comment");
        }
    }

    // Only the encoding is examined, and the version and standalone parts are left unchecked. With
    // `encoding="UTF-8"` the value is lower-cased to "utf-8" and passes, while `encoding='latin1'`
    // fails.
    void declaration()
    {
        const auto begin = p;
        skipPast ("?>", "an unterminated XML declaration");
        const std::string text (reinterpret_cast<const char*> (begin), (size_t) (p - begin));
        const auto named = text.find ("encoding");
        if (named == std::string::npos)
            return;
        // The search starts at "encoding", so quotes belonging to an earlier version attribute are
        // not picked up.
        const auto quote = text.find_first_of ("\"'", named);
        if (quote == std::string::npos)
            fail ("a malformed XML declaration");
        const auto close = text.find (text[quote], quote + 1);
        if (close == std::string::npos)
            fail ("a malformed XML declaration");
        const auto encoding = juce::String (text.substr (quote + 1, close - quote - 1)).toLowerCase();
        if (encoding != "utf-8" && encoding != "utf8" && encoding != "us-ascii" && encoding != "ascii")
            fail ("an encoding other than UTF-8");
    }

    void documentType()
    {
        if (! limits.allowDocumentType)
            fail ("a document type declaration");
        // Moves past the nine bytes of "<!DOCTYPE".
        p += 9;
        if (! skipSpace())
            fail ("a malformed document type declaration");
        // The framework's parser ends the declaration at the first ">" that balances its "<"s;
        // without "[", "<" or quotes holding ">" both agree, and nothing can be declared.
        for (; p < end && *p != '>'; ++p)
            if (*p == '[' || *p == '<')
                fail ("a document type with declarations");
        if (p == end)
            fail ("an unterminated document type declaration");
        // Moves past the closing ">".
        ++p;
    }

    /** The name at `p`, moved past; empty when there is none. */
    std::pair<const Byte*, size_t> name()
    {
        // When `p` is not at a name-start byte, nothing moves and the length is 0; every caller
        // tests that length.
        const auto begin = p;
        if (p < end && isNameStart (*p))
            while (p < end && isNameCharacter (*p))
                ++p;
        return { begin, (size_t) (p - begin) };
    }

    /** Counts one more element of the framework's tree (an element or a run of text). */
    void noteElement()
    {
        // The check is made after counting, so with a bound of 4096 the 4097th element fails.
        if (++elementCount > limits.maximumElements)
            fail ("more elements than allowed");
    }

    /** Ends the run of text being read, which the framework keeps when it is not all white space. */
    void endText()
    {
        // A run holding only white space is dropped without being counted.
        if (textPending)
            noteElement();
        textPending = false;
    }

    /** Counts a name of an element or attribute among the different ones. */
    void noteName (std::pair<const Byte*, size_t> found)
    {
        // The views point into the caller's text, which check keeps alive for the whole scan; a
        // name already in the set costs nothing more.
        if (names.emplace (reinterpret_cast<const char*> (found.first), found.second).second && names.size() > limits.maximumNames)
            fail ("more different names than allowed");
    }

    /** A reference at "&", moved past. */
    void reference()
    {
        // Moves past "&".
        ++p;
        std::int64_t value = 0;
        if (at ("#x"))
        {
            p += 2;
            int digits = 0;
            // At most eight hex digits, so the value stays below 2^32; the ninth digit fails
            // before it is added, and "&#x41;" gives 0x41.
            for (; p < end && juce::CharacterFunctions::getHexDigitValue (*p) >= 0; ++p)
                if (++digits > 8)
                    fail ("a character reference with too many digits");
                else
                    value = value * 16 + juce::CharacterFunctions::getHexDigitValue (*p);
            if (digits == 0)
                fail ("a character reference without digits");
        }
        else if (at ("#"))
        {
            ++p;
            int digits = 0;
            // At most twelve decimal digits, so the largest value, 999,999,999,999, still fits in
            // int64 before the range check.
            for (; p < end && isDigit (*p); ++p)
                if (++digits > 12)
                    fail ("a character reference with too many digits");
                else
                    value = value * 10 + (*p - '0');
            if (digits == 0)
                fail ("a character reference without digits");
        }
        else
        {
            bool known = false;
            // Entity names are matched as prefixes; "&ampx;" matches "amp" and then fails below as
            // unterminated, because "x" is not ";".
            for (const char* entity : { "amp", "lt", "gt", "quot", "apos" })
                if (at (entity))
                {
                    p += std::strlen (entity);
                    known = true;
                    break;
                }
            if (! known)
                fail ("a reference to an unknown entity");
            // Any nonzero value will do here; it only has to pass the range check.
            value = 1;
        }

        if (p == end || *p != ';')
            fail ("an unterminated reference");
        ++p;
        // Rejects "&#0;", every surrogate and anything above U+10FFFF.
        if (value < 1 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            fail ("a character reference to no character");
    }

    /** A start tag at "<", moved past; true when it opened an element that needs an end tag. */
    bool startTag()
    {
        // Moves past "<".
        ++p;
        const auto tag = name();
        if (tag.second == 0)
            fail ("an element without a name");
        // A self-closing element counts toward depth as well, so with maximumDepth 8 a
        // self-closing leaf may sit at the eighth level.
        if ((int) open.size() + 1 > limits.maximumDepth)
            fail ("elements nested too deeply");
        noteElement();
        noteName (tag);

        // Filled anew for each start tag; the document-wide total is kept in attributeCount.
        attributes.clear();
        for (;;)
        {
            const bool spaced = skipSpace();
            // This block runs once per tag, just before one of the two returns below. Sorting puts
            // equal names next to each other, so adjacent_find finds any repeat.
            if (at ("/>") || at (">"))
            {
                // The framework keeps every copy of a name, each slowing the lookups of the tree
                // made from it.
                std::sort (attributes.begin(), attributes.end());
                if (std::adjacent_find (attributes.begin(), attributes.end()) != attributes.end())
                    fail ("an attribute named twice in one element");
                attributeCount += attributes.size();
                if (attributeCount > limits.maximumAttributes)
                    fail ("more attributes than allowed");
            }
            if (at ("/>"))
            {
                p += 2;
                return false;
            }
            if (at (">"))
            {
                ++p;
                // Only elements that need an end tag are pushed, never self-closing ones.
                open.push_back (tag);
                return true;
            }
            if (p == end)
                fail ("an unterminated start tag");
            // Rejects attributes written without a space between them, as in `<a b="1"c="2">`.
            if (! spaced)
                fail ("an unexpected character in a start tag");
            const auto attribute = name();
            if (attribute.second == 0)
                fail ("an unexpected character in a start tag");
            noteName (attribute);
            attributes.emplace_back (reinterpret_cast<const char*> (attribute.first), attribute.second);
            skipSpace();
            if (! at ("="))
                fail ("an attribute without a value");
            ++p;
            skipSpace();
            if (p == end || (*p != '"' && *p != '\''))
                fail ("an attribute value without quotes");
            // A value ends at the same kind of quote that opened it, so the other kind may appear
            // inside it.
            const auto quote = *p++;
            while (p < end && *p != quote)
            {
                if (*p == '<')
                    fail ("a \"<\" in an attribute value");
                if (isForbiddenControl (*p))
                    fail ("a control character");
                // References inside values are checked by the same rules as in text; a raw ">" is
                // allowed.
                if (*p == '&')
                    reference();
                else
                    ++p;
            }
            if (p == end)
                fail ("an unterminated attribute value");
            ++p;
        }
    }

    void endTag()
    {
        // Moves past "</". `open` is never empty here, because elements calls this only while an
        // element is open.
        p += 2;
        const auto tag = name();
        if (tag.second != open.back().second || std::memcmp (tag.first, open.back().first, tag.second) != 0)
            fail ("an end tag that does not match its start tag");
        // White space is allowed before the ">" of an end tag.
        skipSpace();
        if (! at (">"))
            fail ("a malformed end tag");
        ++p;
        open.pop_back();
    }

    /** The root element with everything inside it. */
    void elements()
    {
        // A self-closing root is the whole document.
        if (! startTag())
            return;

        // The loop ends when the root's end tag empties the stack; whatever follows the root is
        // left to scanDocument.
        while (! open.empty())
        {
            if (p == end)
                fail ("an element without its end tag");
            if (*p == '<')
            {
                // A comment is skipped inside the run of text around it.
                if (at ("<!--"))
                {
                    p += 4;
                    skipPast ("-->", "an unterminated comment");
                    continue;
                }
                // Any other markup ends the current run, and the run is counted if it held more
                // than white space.
                endText();
                if (at ("</"))
                    endTag();
                else if (at ("<![CDATA["))
                {
                    noteElement();
                    p += 9;
                    skipPast ("]]>", "an unterminated CDATA section");
                }
                else if (at ("<?"))
                    fail ("a processing instruction");
                else if (at ("<!"))
                    fail ("a declaration inside the document");
                else
                    startTag();
            }
            else if (*p == '&')
            {
                reference();
                textPending = true;
            }
            else if (isForbiddenControl (*p))
                fail ("a control character");
            else
            {
                // Bytes above 0x7f are not white space, so any non-ASCII text makes the run count.
                textPending = textPending || ! isSpace (*p);
                ++p;
            }
        }
    }

    const Byte* const start;
    const Byte* p;
    const Byte* const end;
    const GuardedXMLReader::Limits limits;
    // The name of each open element, in nesting order; the vector's size is the current depth.
    std::vector<std::pair<const Byte*, size_t>> open;
    std::unordered_set<std::string_view> names;
    std::vector<std::string_view> attributes; // of the start tag being read
    // Both counts run over the whole document, not one element.
    size_t elementCount = 0, attributeCount = 0;
    bool textPending = false; // the run of text being read holds more than white space
};

juce::String describe (const char* what, size_t offset)
{
    return juce::String (what) + " at byte " + juce::String ((juce::int64) offset);
}
}

namespace GuardedXMLReader
{
// A null pointer passes the first test only with a size of 0.
juce::String check (const char* data, size_t size, const Limits& limits)
{
    if (data == nullptr && size > 0)
        return "no text";
    if (size > limits.maximumBytes)
        return "larger than " + juce::String ((juce::int64) limits.maximumBytes) + " bytes";

    size_t skipped = 0;
    // The mark is skipped before the UTF-8 test and the scan, but offsets still count it, which is
    // why it is added back below.
    if (size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0)
        skipped = 3;
    if (! UTF8Text::isValid (data + skipped, size - skipped))
        return "not UTF-8 text";

    const auto* begin = reinterpret_cast<const Byte*> (data) + skipped;
    Scanner scanner (begin, reinterpret_cast<const Byte*> (data) + size, limits);
    try
    {
        scanner.scanDocument();
    }
    catch (const Scanner::Failure& failure)
    {
        // The offset becomes a count from the first byte the caller passed.
        return describe (failure.what, failure.offset + skipped);
    }
    // An empty string means the text passed.
    return {};
}

std::unique_ptr<juce::XmlElement> parse (const char* data, size_t size, const Limits& limits, juce::String* error)
{
    auto problem = check (data, size, limits);
    if (problem.isEmpty())
    {
        // The byte-order mark would stand before the declaration in the framework's eyes.
        const size_t skipped = size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
        juce::XmlDocument document (juce::String::fromUTF8 (data + skipped, (int) (size - skipped)));
        // The framework can still refuse a text that passed the scan; its own reason is then
        // returned after "not XML: ".
        if (auto element = document.getDocumentElement())
            return element;
        problem = "not XML: " + document.getLastParseError();
    }
    if (error != nullptr)
        *error = problem;
    return nullptr;
}

std::unique_ptr<juce::XmlElement> readFile (const juce::File& file, const Limits& limits, juce::String* error)
{
    juce::MemoryBlock bytes;
    // When reading fails, the read's error message becomes the reason and parse is not called.
    if (const auto read = JSONFileReader::readBytes (file, bytes); read.failed())
    {
        if (error != nullptr)
            *error = read.getErrorMessage();
        return nullptr;
    }
    return parse (static_cast<const char*> (bytes.getData()), bytes.getSize(), limits, error);
}
}

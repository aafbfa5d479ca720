/*
 * Parses JSON text into juce::var values with a recursive-descent parser whose depth is bounded.
 * JSONFileReader::parse builds a Parser over the text's characters and calls parseTopLevel. A
 * thrown Parser::Error becomes a failed Result whose message gives the line and column. Each
 * object or array holds a Level guard that raises the depth counter and lowers it again on every
 * exit, including unwinding, so the count stays balanced. The accepted grammar is wider than
 * strict JSON: single-quoted strings, any escaped character standing for itself, trailing commas,
 * and out-of-range numbers read as 0 rather than failing.
 */
#include "processor/foundation/JSONFileReader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace
{
// ---- The parser -------------------------------------------------------------------------

/** A recursive-descent parser that counts how deep it is and stops at the limit, so its own
        stack use is bounded whatever the text holds. */
class Parser
{
public:
    explicit Parser (juce::String::CharPointerType text) : start (text), current (text) {}

    // Only an object or array may be the top level, so a bare "1" fails; an empty or
    // all-white-space text returns a void var, and parse reports success.
    juce::var parseTopLevel()
    {
        skipWhitespace();
        const auto location = current;
        if (matchIf ('{'))
            return parseObject (location);
        if (matchIf ('['))
            return parseArray (location);
        if (! isEOF())
            fail ("Expected '{' or '['", current);
        return {};
    }

    struct Error
    {
        juce::String message;
        // A pointer into the text; describe turns it into a line and column.
        juce::String::CharPointerType location;
    };

    juce::String describe (const Error& error) const
    {
        int line = 1, column = 1;
        for (auto i = start; i < error.location && ! i.isEmpty(); ++i)
        {
            ++column;
            if (*i == '\n')
            {
                column = 1;
                ++line;
            }
        }
        return juce::String (line) + ":" + juce::String (column) + ": error: " + error.message;
    }

private:
    static constexpr juce::juce_wchar replacementCharacter = 0xfffd;

    [[noreturn]] static void fail (const char* message, juce::String::CharPointerType location)
    {
        throw Error { message, location };
    }

    void skipWhitespace() { current = current.findEndOfWhitespace(); }
    juce::juce_wchar peek() const { return *current; }
    // The text ends at a NUL character, so an embedded NUL also ends it.
    bool isEOF() const { return peek() == 0; }

    bool matchIf (char c)
    {
        if (peek() != (juce::juce_wchar) c)
            return false;
        ++current;
        return true;
    }

    static bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

    /** Counts one level more; `opening` is the bracket that opened it. */
    struct Level
    {
        // Going past maximumNesting fails at the bracket that opened the level; the destructor
        // still runs while the exception unwinds.
        Level (Parser& p, juce::String::CharPointerType opening) : parser (p)
        {
            if (++parser.depth > JSONFileReader::maximumNesting)
                fail ("Nested too deeply", opening);
        }
        ~Level() { --parser.depth; }
        Parser& parser;
    };

    juce::var parseValue()
    {
        skipWhitespace();
        const auto location = current;
        const auto c = peek();

        // Numbers are sent on before `current` moves, because parseNumber reads the sign itself.
        if (c == '-' || isDigit (c))
            return parseNumber();

        // The first character is consumed here, so keywords are matched from their second letter
        // on.
        ++current;
        switch (c)
        {
            case '{':
                return parseObject (location);
            case '[':
                return parseArray (location);
            case '"':
            case '\'':
                return parseString (c);
            case 't':
                if (matchKeyword ("rue"))
                    return true;
                break;
            case 'f':
                if (matchKeyword ("alse"))
                    return false;
                break;
            case 'n':
                if (matchKeyword ("ull"))
                    return {};
                break;
            default:
                break;
        }
        // fail never returns, so this function needs no return after it.
        fail ("Syntax error", location);
    }

    // Consumes characters as it matches. "truex" returns true and leaves "x" for the caller, which
    // then fails on it.
    bool matchKeyword (const char* rest)
    {
        while (*rest != 0)
            if (! matchIf (*rest++))
                return false;
        return true;
    }

    juce::var parseObject (juce::String::CharPointerType opening)
    {
        const Level level (*this, opening);
        auto* object = new juce::DynamicObject();
        // The var holds the reference-counted object from here on, so an exception thrown later
        // releases it.
        juce::var result (object);

        for (;;)
        {
            skipWhitespace();
            const auto location = current;
            const auto c = current.getAndAdvance();
            if (c == '}')
                break;
            if (c == 0)
                fail ("Unexpected EOF in object declaration", opening);
            // Property names must use double quotes, even though values may use single ones.
            if (c != '"')
                fail ("Expected a property name in double-quotes", location);

            const auto nameLocation = current;
            const auto name = parseString ('"');
            // "" is refused as a name, so no empty identifier is ever made.
            if (name.isEmpty())
                fail ("Invalid property name", nameLocation);

            skipWhitespace();
            if (! matchIf (':'))
                fail ("Expected ':'", current);

            // A repeated name keeps its first place and takes the last value.
            object->setProperty (juce::Identifier (name), parseValue());

            skipWhitespace();
            if (matchIf (','))
                continue;
            if (matchIf ('}'))
                break;
            fail ("Expected ',' or '}'", current);
        }
        return result;
    }

    juce::var parseArray (juce::String::CharPointerType opening)
    {
        const Level level (*this, opening);
        juce::var result (juce::Array<juce::var> {});
        auto* elements = result.getArray();

        for (;;)
        {
            skipWhitespace();
            // Tested before any value, which accepts both "[]" and a trailing comma such as
            // "[1,]"; objects accept "{"a":1,}" the same way.
            if (matchIf (']'))
                break;
            if (isEOF())
                fail ("Unexpected EOF in array declaration", opening);

            elements->add (parseValue());

            skipWhitespace();
            if (matchIf (','))
                continue;
            if (matchIf (']'))
                break;
            fail ("Expected ',' or ']'", current);
        }
        return result;
    }

    /** Four hex digits after "\u"; -1 when they are not. Does not move. */
    static int hexUnitAt (juce::String::CharPointerType p)
    {
        int unit = 0;
        for (int i = 0; i < 4; ++i)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue (p.getAndAdvance());
            if (digit < 0)
                return -1;
            unit = (unit << 4) | digit;
        }
        return unit;
    }

    static bool isHighSurrogate (juce::juce_wchar c) { return c >= 0xd800 && c <= 0xdbff; }
    static bool isLowSurrogate (juce::juce_wchar c) { return c >= 0xdc00 && c <= 0xdfff; }

    /** The text up to the closing quote; `current` is just after the opening one. */
    juce::String parseString (juce::juce_wchar quote)
    {
        juce::MemoryOutputStream buffer (256);

        for (;;)
        {
            auto c = current.getAndAdvance();
            if (c == quote)
                break;

            if (c == '\\')
            {
                const auto escapeLocation = current;
                // A NUL here falls through to the default case and is then caught by the
                // end-of-text test below.
                c = current.getAndAdvance();
                switch (c)
                {
                    case 'a': c = '\a'; break;
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    case 'u':
                    {
                        const auto unit = hexUnitAt (current);
                        if (unit < 0)
                            fail ("Syntax error in unicode escape sequence", escapeLocation);
                        current += 4;
                        c = (juce::juce_wchar) unit;

                        // Two escapes combine only when the second is a low surrogate. For example
                        // 0xd800 with 0xdc00 gives 0x10000, and 0xdbff with 0xdfff gives 0x10ffff.
                        // Otherwise `current` stays put, and the second escape is read on its own.
                        if (isHighSurrogate (c) && current[0] == '\\' && current[1] == 'u')
                        {
                            const auto low = hexUnitAt (current + 2);
                            if (low >= 0 && isLowSurrogate ((juce::juce_wchar) low))
                            {
                                c = (juce::juce_wchar) (0x10000 + ((c - 0xd800) << 10) + ((juce::juce_wchar) low - 0xdc00));
                                current += 6;
                            }
                        }
                        break;
                    }
                    default: break; // '"', '\'', '\\', '/' and any other stand for themselves
                }
            }

            if (c == 0)
                fail ("Unexpected EOF in string constant", current);

            // Whatever remains of a surrogate here has no partner: no valid text holds it.
            buffer.appendUTF8Char (isHighSurrogate (c) || isLowSurrogate (c) ? replacementCharacter : c);
        }
        return buffer.toUTF8();
    }

    /** An integer beyond the 64-bit range, or a number beyond the double range, is 0. */
    juce::var parseNumber()
    {
        const auto numberStart = current;
        const bool negative = matchIf ('-');
        if (! isDigit (peek()))
            fail ("Syntax error in number", current);

        // The magnitude, with room for the one negative value whose magnitude exceeds the
        // largest positive one.
        constexpr auto largestMagnitude = (std::uint64_t) std::numeric_limits<juce::int64>::max() + 1;
        std::uint64_t magnitude = 0;
        bool tooLarge = false;
        // Digits past the overflow point are still consumed, but the magnitude stops changing. The
        // test says the magnitude times 10 plus the digit would exceed 2^63.
        while (isDigit (peek()))
        {
            const auto digit = (std::uint64_t) (current.getAndAdvance() - '0');
            if (magnitude > (largestMagnitude - digit) / 10)
                tooLarge = true;
            else
                magnitude = magnitude * 10 + digit;
        }

        bool isDouble = false;
        if (matchIf ('.'))
        {
            isDouble = true;
            while (isDigit (peek()))
                ++current;
        }
        if (peek() == 'e' || peek() == 'E')
        {
            isDouble = true;
            ++current;
            if (! matchIf ('+'))
                matchIf ('-');
            if (! isDigit (peek()))
                fail ("Syntax error in number", current);
            while (isDigit (peek()))
                ++current;
        }

        const auto next = peek();
        // A number must be followed by the end of the text, ",", "}", "]" or white space, so "12a"
        // fails.
        if (! (next == 0 || next == ',' || next == '}' || next == ']' || juce::CharacterFunctions::isWhitespace (next)))
            fail ("Syntax error in number", current);

        if (isDouble)
        {
            // The characters are ASCII digits, signs, '.' and 'e': one byte each in UTF-8.
            const std::string text (numberStart.getAddress(), current.getAddress());
            double value = 0.0;
            const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
            // from_chars reads in general format; an out-of-range value such as "1e999", or any
            // leftover character, gives 0.0.
            if (error != std::errc() || end != text.data() + text.size() || ! std::isfinite (value))
                return 0.0;
            return value;
        }

        // 2^63 is allowed only when negative: "9223372036854775808" reads as 0, while
        // "-9223372036854775808" becomes the smallest int64.
        if (tooLarge || (! negative && magnitude == largestMagnitude))
            return 0;

        // The subtraction is done in unsigned arithmetic and then converted, which yields the
        // negative value even for 2^63.
        const auto value = negative ? (juce::int64) (0 - magnitude) : (juce::int64) magnitude;
        // A magnitude below 2^31 becomes an int: 5 stays an int, while 3000000000 and -2147483648
        // both become int64.
        if ((magnitude >> 31) != 0)
            return value;
        return (int) value;
    }

    const juce::String::CharPointerType start;
    juce::String::CharPointerType current;
    // How many objects and arrays are currently open; changed only by Level.
    int depth = 0;
};
}

namespace JSONFileReader
{
juce::Result parse (const juce::String& text, juce::var& result)
{
    Parser parser (text.getCharPointer());
    try
    {
        // `result` is assigned only when parsing succeeds, so on failure it keeps its previous
        // value.
        result = parser.parseTopLevel();
    }
    catch (const Parser::Error& error)
    {
        return juce::Result::fail (parser.describe (error));
    }
    return juce::Result::ok();
}
}

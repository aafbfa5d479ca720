/*
 * Exercises GuardedXMLReader's check, parse and readFile against each kind of limits. Well-formed
 * documents must pass, and refused inputs must give null with an error that starts with a set
 * reason. The framework's own writer output must read back equivalent. A tree at a bound must hold
 * exactly that many elements or attributes, and one more must be refused. The helpers build text
 * of exact shape so each case aims at one limit.
 */
#include "processor/foundation/GuardedXMLReader.h"
#include "support/TemporaryFolder.h"
#include "support/XmlTreeSize.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
using GuardedXMLReader::Limits;

// Returns the reader's error text, where an empty string means the text passes, as the EXPECT_EQ
// against "" relies on.
juce::String checked (const std::string& text, const Limits& limits)
{
    return GuardedXMLReader::check (text.data(), text.size(), limits);
}

// Builds a single chain whose depth and element count both equal levels; for 3 it gives
// "<a><a><a></a></a></a>".
std::string nestedElements (int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return text;
}

/** One element with attributes of `count` different names. */
std::string differentNames (int count)
{
    // The tag name counts as a name too, so count attributes make count + 1 different names; the
    // cases below show maximumNames - 1 passes and maximumNames is refused.
    std::string text = "<PlugInState";
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"1\"";
    return text + "/>";
}

/** `inside` between the start and end tag of `root`, nested `levels` deep in "<g>"s. */
std::string within (const std::string& inside, int levels = 0, const std::string& root = "r")
{
    // For within("x", 2) this gives "<r><g><g>x</g></g></r>": the root adds one element and depth,
    // and each level one more.
    std::string text = "<" + root + ">";
    for (int i = 0; i < levels; ++i)
        text += "<g>";
    text += inside;
    for (int i = 0; i < levels; ++i)
        text += "</g>";
    return text + "</" + root + ">";
}

std::string repeated (const std::string& unit, size_t count)
{
    std::string text;
    // Reserving up front keeps repeated appends cheap for counts such as 100000 units.
    text.reserve (unit.size() * count);
    for (size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

/** `count` attributes in elements "e" of up to 200 names each. */
std::string elementsWithAttributes (size_t count)
{
    std::string text;
    // Names a0 to a199 repeat from one element to the next, so the number of different names stays
    // fixed however large count is; for 450 this gives elements of 200, 200 and 50 attributes.
    for (size_t done = 0; done < count;)
    {
        text += "<e";
        for (int name = 0; name < 200 && done < count; ++name, ++done)
            text += " a" + std::to_string (name) + "=\"\"";
        text += "/>";
    }
    return text;
}

constexpr Limits favourites = GuardedXMLReader::favourites;
constexpr Limits state = GuardedXMLReader::pluginState;
constexpr Limits picture = GuardedXMLReader::picture;
}

TEST (GuardedXMLReader, PassesWellFormedDocumentsInTheirLimits)
{
    struct Case
    {
        const char* what;
        std::string text;
        Limits limits;
    };
    const Case cases[] = {
        { "declaration, comments, references, CDATA",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- c --><a b='1' c=\"&amp;&lt;&gt;&quot;&apos;&#233;&#x1F3A7;&#10;\">"
          "t\xc3\xa9<![CDATA[<x>&]]><b\n/><!-- in --></a >\n<!-- after -->\n",
          favourites },
        { "a byte-order mark", "\xef\xbb\xbf<a/>", favourites },
        { "a picture's document type",
          "<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n<svg/>",
          picture },
        { "as deep as allowed", nestedElements (16), state },
        { "as many different names as allowed", differentNames ((int) state.maximumNames - 1), state },
        { "one name many times over", "<a>" + std::string (100000, ' ') + [] {
              // Twenty thousand children of one name with one attribute each show that repeated
              // names and plenty of white space cost nothing against the names limit.
              std::string children;
              for (int i = 0; i < 20000; ++i)
                  children += "<b c=\"1\"/>";
              return children;
          }() + "</a>",
          state },
    };
    for (const auto& c : cases)
    {
        // check and parse must agree, with an empty error and a tree for each case.
        EXPECT_EQ (checked (c.text, c.limits), "") << c.what;
        EXPECT_NE (GuardedXMLReader::parse (c.text.data(), c.text.size(), c.limits), nullptr) << c.what;
    }
}

TEST (GuardedXMLReader, RefusesWhatTheFrameworksParserMishandles)
{
    struct Case
    {
        const char* what;
        std::string text;
        Limits limits;
        const char* reason;
    };
    // Holds maximumBytes spaces plus the 7 bytes of "<a>" and "</a>", so it is just over the
    // limit, which the expected reason names as 1048576.
    const std::string tooLong = "<a>" + std::string (favourites.maximumBytes, ' ') + "</a>";
    const Case cases[] = {
        // Froze the host at full load every time the plug-in loaded.
        { "17-byte favourites", "<Favourites><?" "?>x", favourites, "a processing instruction at byte 12" },
        // Read past the end of the text.
        { "unterminated reference", "<Favourites>&#x", favourites, "a character reference without digits" },
        { "instruction in the state", "<PlugInState><?x?>a</PlugInState>", state, "a processing instruction" },
        { "200,000 nested elements", nestedElements (200000), state, "elements nested too deeply" },
        // Seconds in the framework's pool of names, growing with the square of the count.
        { "350,000 different names", differentNames (350000), state, "more different names than allowed" },
        { "one name too many", differentNames ((int) state.maximumNames), state, "more different names than allowed" },
        { "an attribute twice", "<a b=\"1\" c=\"2\" b=\"3\"/>", favourites, "an attribute named twice in one element at byte 20" },
        { "350,000 attributes of one name", "<a" + [] {
              // All 350000 attributes share the name b, so the reader refuses at the second one as
              // a duplicate rather than by count.
              std::string attributes;
              for (int i = 0; i < 350000; ++i)
                  attributes += " b=\"1\"";
              return attributes;
          }() + "></a>",
          state, "an attribute named twice in one element" },
        { "instruction after the root", "<a/><?x?>", favourites, "a processing instruction" },
        { "document type in favourites", "<!DOCTYPE a><a/>", favourites, "a document type declaration" },
        { "entity declarations in a picture", "<!DOCTYPE svg [<!ENTITY x \"&#38;x;&#38;x;\">]><svg>&x;</svg>", picture, "a document type with declarations" },
        { "unknown entity", "<a>&x;</a>", favourites, "a reference to an unknown entity" },
        { "reference without ;", "<a>&amp</a>", favourites, "an unterminated reference" },
        { "reference to NUL", "<a>&#0;</a>", favourites, "a character reference to no character" },
        { "reference to a surrogate", "<a b=\"&#xD800;\"/>", favourites, "a character reference to no character" },
        { "reference beyond U+10FFFF", "<a>&#1114112;</a>", favourites, "a character reference to no character" },
        { "too many digits", "<a>&#x000000041;</a>", favourites, "a character reference with too many digits" },
        { "mismatched end tag", "<a></b>", favourites, "an end tag that does not match" },
        { "two roots", "<a/><b/>", favourites, "something after the root element" },
        { "text before the root", "x<a/>", favourites, "something other than the root element" },
        { "no end tag", "<a><b/>", favourites, "an element without its end tag" },
        { "unquoted value", "<a b=1/>", favourites, "an attribute value without quotes" },
        { "< in a value", "<a b=\"<\"/>", favourites, "a \"<\" in an attribute value" },
        { "attributes without space", "<a b=\"1\"c=\"2\"/>", favourites, "an unexpected character in a start tag" },
        { "control character", "<a>\x01</a>", favourites, "a control character" },
        { "another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", favourites, "an encoding other than UTF-8" },
        { "Latin-1 bytes", "<a>\xc9</a>", favourites, "not UTF-8 text" },
        { "UTF-16", std::string ("\xff\xfe<\0a\0/\0>\0", 10), favourites, "not UTF-8 text" },
        { "too large", tooLong, favourites, "larger than 1048576 bytes" },
        { "empty", "", favourites, "no root element" },
        { "unterminated comment", "<a><!-- x</a>", favourites, "an unterminated comment" },
        { "non-ASCII name", "<\xc3\xa9/>", favourites, "something other than the root element" },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        // The error is an out-parameter: parse fills it only when it returns null, and the reason
        // is matched as a prefix so offsets may follow.
        EXPECT_EQ (GuardedXMLReader::parse (c.text.data(), c.text.size(), c.limits, &error), nullptr) << c.what;
        EXPECT_TRUE (error.startsWith (c.reason)) << c.what << ": " << error;
    }
}

// The attribute value mixes quotes, angle brackets, an ampersand, a control character, a newline,
// a tab and multi-byte UTF-8 text, all of which the writer must escape or encode.
TEST (GuardedXMLReader, ReadsBackWhatTheFrameworksWriterWrites)
{
    juce::XmlElement root ("PlugInState");
    root.setAttribute ("ProductName", "Aurelith");
    auto* child = root.createNewChildElement ("NonParData");
    child->setAttribute ("kText", juce::String (juce::CharPointer_UTF8 ("\"quoted\" <tag> & \xc3\xa9\x01\n\t\xf0\x9f\x8e\xa7")));
    root.createNewChildElement ("parameters")->addTextElement ("text & more");

    // Both the default indented form with its declaration and the single-line form must read back.
    for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine() })
    {
        const auto text = root.toString (format).toStdString();
        const auto read = GuardedXMLReader::parse (text.data(), text.size(), state);
        ASSERT_NE (read, nullptr) << text;
        // Passing false to isEquivalentTo makes attribute order count, so the reader must keep the
        // order the writer used.
        EXPECT_TRUE (read->isEquivalentTo (&root, false)) << text;
    }
}

// A regular file is read, while a missing file and a folder give the same "File not found" error.
TEST (GuardedXMLReader, ReadsRegularFilesOnly)
{
    testsupport::TemporaryFolder folder;
    const auto file = folder.child ("Spaces.xml");
    ASSERT_TRUE (file.replaceWithText ("<Favourites><fav0 ID=\"1\" Name=\"A\"/></Favourites>"));
    const auto read = GuardedXMLReader::readFile (file, favourites);
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->getChildByName ("fav0")->getStringAttribute ("Name"), "A");

    juce::String error;
    EXPECT_EQ (GuardedXMLReader::readFile (folder.child ("missing.xml"), favourites, &error), nullptr);
    EXPECT_EQ (error, "File not found");
    EXPECT_EQ (GuardedXMLReader::readFile (folder.get(), favourites, &error), nullptr);
    EXPECT_EQ (error, "File not found");
}

TEST (GuardedXMLReader, BoundsTheElementsAndAttributesOfTheFrameworksTree)
{
    // Each case is read at its bound, where it must pass and give the framework's tree of just
    // that many elements (its text elements among them) and attributes, and with one more.
    struct Case
    {
        const char* what;
        std::function<std::string (size_t)> text; ///< with `n` elements or attributes, as counted
        Limits limits;
        bool attributes;
    };
    const Case cases[] = {
        { "a state of empty elements", [] (size_t n) { return within (repeated ("<e/>", n - 1)); }, state, false },
        { "a state of empty elements in groups as deep as allowed",
          [] (size_t n) { return within (repeated ("<e/>", n - 15), 14); }, state, false },
        { "a state of chains as deep as allowed", [] (size_t n) {
              // Each chain holds 15 elements nested 15 deep, so inside the root it reaches depth
              // 16, the deepest the state limits allow.
              const auto chain = repeated ("<g>", 14) + "<g/>" + repeated ("</g>", 14);
              // After the root, n - 1 elements go into whole chains, with the rest as empty
              // elements; for n = 100 that is 6 chains of 15 plus 9 "<e/>".
              return within (repeated (chain, (n - 1) / 15) + repeated ("<e/>", (n - 1) % 15));
          },
          state, false },
        // The framework keeps a run of text that is not all white space as an element: text
        // runs split by elements and CDATA sections count, white space and comments do not.
        { "a state of text runs and CDATA sections", [] (size_t n) {
              // Each unit counts 3 elements: the text run "x&amp;", which the comment does not
              // split, then "<e/>" and the CDATA section. For n = 10 that is 3 units plus the
              // root.
              return within (repeated ("x<!-- c -->&amp;<e/> \n <![CDATA[]]>", (n - 1) / 3) + repeated ("<e/>", (n - 1) % 3));
          },
          state, false },
        { "a state of attributes", [] (size_t n) { return within (elementsWithAttributes (n)); }, state, true },
        { "favourites of repeated names", [] (size_t n) {
              // Every child repeats the names fav0, ID and Name, so only the element count grows.
              return within (repeated ("<fav0 ID=\"1\" Name=\"A\"/>", n - 1), 0, "Favourites");
          },
          favourites, false },
        { "favourites of attributes", [] (size_t n) { return within (elementsWithAttributes (n), 0, "Favourites"); }, favourites, true },
    };
    for (const auto& c : cases)
    {
        const auto bound = c.attributes ? c.limits.maximumAttributes : c.limits.maximumElements;
        const auto at = c.text (bound);
        juce::String error;
        const auto read = GuardedXMLReader::parse (at.data(), at.size(), c.limits, &error);
        ASSERT_NE (read, nullptr) << c.what << ": " << error;
        // sizeOf counts the tree the framework built, text elements included, so the bound is
        // checked on what a caller would get.
        const auto size = testsupport::sizeOf (*read);
        EXPECT_EQ (c.attributes ? size.attributes : size.elements, bound) << c.what;

        const auto over = c.text (bound + 1);
        // One element or attribute over the bound must be refused with the matching reason.
        EXPECT_EQ (GuardedXMLReader::parse (over.data(), over.size(), c.limits, &error), nullptr) << c.what;
        EXPECT_TRUE (error.startsWith (c.attributes ? "more attributes than allowed" : "more elements than allowed")) << c.what << ": " << error;
    }

    // The bounds lie far above what the plug-in writes: a favourites file of as many favourites
    // as the names allow, and pictures, whose cost the picture check bounds, stay unbounded.
    juce::XmlElement saved ("Favourites");
    // With the root, ID and Name, the children's names fav0 onward bring the different names to
    // exactly maximumNames - 3 + 3 = maximumNames.
    for (int i = 0; i < (int) favourites.maximumNames - 3; ++i)
    {
        auto* child = saved.createNewChildElement ("fav" + juce::String (i));
        child->setAttribute ("ID", i);
        child->setAttribute ("Name", "Item " + juce::String (i));
    }
    const auto written = saved.toString().toStdString();
    EXPECT_EQ (checked (written, favourites), "");
    // A picture of 100001 elements passes, since the picture limits leave the element count open.
    EXPECT_EQ (checked (within (repeated ("<path d=\"M0 0\"/>", 100000), 0, "svg"), picture), "");
}

/*
 * These tests check the JSON file store in three forms: plain text, base64 of the text, and a
 * protected form that enciphers that base64 with Blowfish under a key text. Each form is a pair of
 * reader and writer functions in `forms`, and the tests loop over that table. They cover round
 * trips, exact bytes on disk, known answers for the cipher layers, and the error text and target
 * state for missing, malformed, oversized, out-of-range and non-regular files. Writes are checked
 * to replace the file through temporaries and to follow links while keeping their permissions, and
 * to refuse nodes that are not regular files. Tests that could block or overflow the stack run in
 * death-test children that report by exit code.
 */
#include "processor/foundation/JSONFileStore.h"
#include "processor/foundation/AKJSONFileHandler.h"
#include "processor/foundation/JSONFileReader.h"
#include "processor/foundation/LogList.h"
#include "support/SpecialFiles.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

using testsupport::TemporaryFolder;
namespace specialfiles = testsupport::specialfiles;

namespace
{
// Only the first byte of each int is kept, so each value must lie in 0..255.
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
        block.append (&v, 1); // little-endian: the low byte first
    return block;
}

// Uses the store's own text-to-bytes helper, so comparisons see the same bytes the writers
// produce.
juce::MemoryBlock textBlock (const juce::String& text)
{
    juce::MemoryBlock block;
    textToMemoryBlock (text, block);
    return block;
}

/** The known-answer file: {"a": 1} in the protected form under the key text "K". */
const juce::MemoryBlock knownAnswerFile = bytes ({ 0x8c, 0x47, 0x26, 0x23, 0x49, 0xeb, 0xa2, 0x7e,
                                                   0x59, 0x24, 0xe7, 0x76, 0xf8, 0xca, 0x49, 0x93 });

juce::var sampleValue()
{
    auto nested = juce::Array<juce::var> { 1, "two", juce::var (juce::Array<juce::var> { true, 2.5 }) };
    // The sample covers characters beyond the basic plane, quotes, a backslash, tab and newline,
    // the int and int64 ranges, a negative, both bools, an array nested in an array and an empty
    // string. The double has fifteen significant digits and is later compared with a tolerance.
    JSONPropertyMap map {
        { "text", juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f"
                                                        "e \xe2\x82\xac \xf0\x9f\x8e\xa7 \"q\" \\ \t\n")) },
        { "int", 42 },
        { "int64", (juce::int64) 1234567890123456 },
        { "negative", -7 },
        { "yes", true },
        { "no", false },
        { "double", 0.123456789012345 },
        { "array", nested },
        { "empty", juce::String() },
    };
    return makeJSONObject (map);
}

using Reader = juce::Result (*) (const juce::File&, juce::var&);
using Writer = juce::Result (*) (const juce::File&, const juce::var&);

// Binds the key text "K" so the protected form fits the two-argument Reader and Writer pointer
// types.
juce::Result readProtectedK (const juce::File& f, juce::var& v) { return readEncryptedJSONFile (f, v, "K"); }
juce::Result writeProtectedK (const juce::File& f, const juce::var& v) { return writeEncryptedJSONFile (f, v, "K"); }

struct Form
{
    const char* name;
    Reader read;
    Writer write;
};
// The order matters: inEveryForm builds each form's bytes from the one before and returns them by
// the same index.
const Form forms[] {
    { "plain", readJSONFile, writeJSONFile },
    { "encoded", readJSONFileBuffered, writeJSONFileBuffered },
    { "protected", readProtectedK, writeProtectedK },
};

// Lists only files, not folders, without recursion. sort (false) compares case-sensitively, so
// names starting with '.' come before upper case and upper case before lower case.
juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}
}

TEST (JSONFileStore, EveryFormRoundTripsTextsNumbersBoolsAndNestedArrays)
{
    TemporaryFolder folder;
    const auto original = sampleValue();

    for (const auto& form : forms)
    {
        const auto file = folder.child (juce::String (form.name) + ".json");
        ASSERT_TRUE (form.write (file, original).wasOk()) << form.name;

        juce::var read;
        const auto result = form.read (file, read);
        ASSERT_TRUE (result.wasOk()) << form.name << ": " << result.getErrorMessage();
        EXPECT_TRUE (read.getDynamicObject() != nullptr) << form.name;
        for (const auto& property : original.getDynamicObject()->getProperties())
        {
            // The double is checked separately below with a tolerance, because its last digit may
            // change on the way through text.
            if (property.name.toString() == "double")
                continue;
            // equals is the fallback for values whose type may change on reading while their value
            // stays the same.
            EXPECT_TRUE (read[property.name].equalsWithSameType (property.value) || read[property.name].equals (property.value))
                << form.name << " " << property.name.toString() << ": " << juce::JSON::toString (read[property.name]);
        }

        EXPECT_NEAR ((double) read["double"], 0.123456789012345, 1e-15) << form.name;
        EXPECT_EQ ((juce::int64) read["int64"], 1234567890123456) << form.name;
        EXPECT_EQ (read["text"].toString(), original["text"].toString()) << form.name;
    }
    // Exactly the three written files remain, so no write left a temporary behind.
    EXPECT_EQ (filesIn (folder.get()), juce::StringArray ({ "encoded.json", "plain.json", "protected.json" }));
}

TEST (JSONFileStore, PlainTextIsTheFrameworksLayoutWithKeysInTextOrder)
{
    TemporaryFolder folder;
    const auto file = folder.child ("plain.json");
    JSONPropertyMap map { { "b", 1 }, { "a", juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")) }, { "B", true } };
    // The property map arrives ordered by key, so the object is written as B, a, b.
    ASSERT_TRUE (writeJSONFile (file, makeJSONObject (map)).wasOk());

    // Upper case before lower case; the framework's writer escapes non-ASCII characters.
    EXPECT_EQ (file.loadFileAsString().replace ("\r\n", "\n"), "{\n  \"B\": true,\n  \"a\": \"\\u00e9\",\n  \"b\": 1\n}");
}

TEST (JSONFileStore, MissingFilesAndFoldersAreNotFoundAndLeaveTheTarget)
{
    TemporaryFolder folder;
    for (const auto& form : forms)
        for (const auto& path : { folder.child ("absent.json"), folder.get(), juce::File() })
        {
            juce::var target ("unchanged");
            const auto result = form.read (path, target);
            EXPECT_EQ (result.getErrorMessage(), "File not found") << form.name << " " << path.getFullPathName();
            EXPECT_EQ (target.toString(), "unchanged") << form.name;
        }
}

TEST (JSONFileStore, PlainReadsOfEmptyAndMalformedText)
{
    TemporaryFolder folder;
    const auto file = folder.child ("plain.json");

    struct Case
    {
        const char* text;
        bool ok;
        bool voidValue;
    };
    // Empty or blank text reads as ok with a void value. A failure keeps the target and returns
    // the parser's own message rather than the generic one.
    const Case cases[] {
        { "", true, true },
        { "  \n ", true, true },
        { "[1, 2]", true, false },
        { "42", false, false }, // the top level must be an object or an array
        { "{\"a\": ", false, false },
        { "{\"a\": nope}", false, false },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithText (c.text));
        juce::var target ("unchanged");
        const auto result = readJSONFile (file, target);
        EXPECT_EQ (result.wasOk(), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ (target.isVoid(), c.voidValue) << c.text;
        else
        {
            EXPECT_EQ (target.toString(), "unchanged") << c.text;
            EXPECT_NE (result.getErrorMessage(), "Couldn't parse the file.") << c.text; // the parser's own text
            EXPECT_TRUE (result.getErrorMessage().isNotEmpty()) << c.text;
        }
    }

    // Characters outside the basic plane arrive as escaped surrogate pairs (the framework's writer
    // and other writers alike); a surrogate without its partner becomes U+FFFD instead of
    // taking the whole text with it. An escaped backslash before "ud83c" is no escape.
    ASSERT_TRUE (file.replaceWithText ("{\"a\": \"x\\ud83c\\udfa7y\", \"b\": \"\\ud83cz\", \"c\": \"\\\\ud83c\"}"));
    {
        juce::var target;
        ASSERT_TRUE (readJSONFile (file, target).wasOk());
        EXPECT_EQ (target["a"].toString(), juce::String (juce::CharPointer_UTF8 ("x\xf0\x9f\x8e\xa7y")));
        EXPECT_EQ (target["b"].toString(), juce::String (juce::CharPointer_UTF8 ("\xef\xbf\xbdz")));
        EXPECT_EQ (target["c"].toString(), "\\ud83c");
    }

    // A byte-order mark is recognised.
    ASSERT_TRUE (file.replaceWithData ("\xef\xbb\xbf{\"a\": 1}", 11));
    juce::var target;
    EXPECT_TRUE (readJSONFile (file, target).wasOk());
    EXPECT_EQ ((int) target["a"], 1);
}

TEST (JSONFileStore, EncodedFileIsTheBase64OfTheJsonTextAndBadTextNeverReadsAsOk)
{
    TemporaryFolder folder;
    const auto file = folder.child ("encoded.json");
    JSONPropertyMap map { { "a", 1 } };
    ASSERT_TRUE (writeJSONFileBuffered (file, makeJSONObject (map)).wasOk());

    const auto content = file.loadFileAsString();
    // The encoded file must be one unbroken base64 line, with no line ends or blanks.
    EXPECT_FALSE (content.containsAnyOf ("\r\n "));
    juce::MemoryOutputStream decoded;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, content));
    EXPECT_EQ (decoded.toString().replace ("\r\n", "\n"), "{\n  \"a\": 1\n}");

    struct Case
    {
        const char* text;
        bool ok;
    };
    // Unlike the plain form, every encoded failure gives the generic text and leaves the target
    // void instead of unchanged.
    const Case cases[] {
        { "eyJhIjogMX0=", true },
        { "eyJhIjogMX0=\r\n", true }, // a trailing line end
        { "eyJhIjogMX0", true }, // padding left out
        { "eyJhIjo*gMX0=", false }, // a character outside the alphabet
        { "eyJhIjog MX0=", false }, // decoding stops at the blank, the rest is lost
        { "eyJhIjogM", false }, // cut inside a group
        { "eyJhIjog", false }, // whole groups, but the JSON text is cut
        { "", false }, // an empty text is no value
        { "ICAg", false }, // three blanks: white space only
        { "NDI=", false }, // "42": not an object or array
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithText (c.text));
        juce::var target ("unchanged");
        const auto result = readJSONFileBuffered (file, target);
        EXPECT_EQ (result.wasOk(), c.ok) << c.text << ": " << result.getErrorMessage();
        if (c.ok)
            EXPECT_EQ ((int) target["a"], 1) << c.text;
        else
        {
            EXPECT_EQ (result.getErrorMessage(), "Couldn't parse the file.") << c.text;
            EXPECT_TRUE (target.isVoid()) << c.text;
        }
    }
}

TEST (JSONFileStore, ProtectedFormKnownAnswers)
{
    // The cipher layer: Blowfish of a zero block under a zero key, stored as two little-endian words.
    const char zeroKey[8] = {};
    // With 8 bytes of data in a 16-byte buffer, encrypt returns 16, because a text that fills its
    // blocks gets a whole block of padding.
    juce::BlowFish zeroCipher (zeroKey, 8);
    char block[16] = {};
    ASSERT_EQ (zeroCipher.encrypt (block, 8, sizeof (block)), 16);
    EXPECT_EQ (juce::MemoryBlock (block, 8), bytes ({ 0x45, 0x97, 0xf9, 0x4e, 0x78, 0xdd, 0x98, 0x61 }));

    // The key and text layers.
    EXPECT_EQ (base64OfText ("K"), "Sw==");
    EXPECT_EQ (base64OfText ("{\"a\": 1}"), "eyJhIjogMX0=");
    // Layers in order: JSON text, then its base64, then the cipher under the base64 of "K". The
    // result must match the stored known answer byte for byte.
    EXPECT_EQ (encryptMemoryBlock (textBlock ("eyJhIjogMX0="), base64OfText ("K")), knownAnswerFile);

    juce::String error;
    // Decrypting reverses the last layer and leaves the error text empty.
    EXPECT_EQ (decryptMemoryBlock (knownAnswerFile, base64OfText ("K"), error), textBlock ("eyJhIjogMX0="));
    EXPECT_TRUE (error.isEmpty());

    // The read path.
    TemporaryFolder folder;
    const auto file = folder.child ("Tokens.json");
    ASSERT_TRUE (file.replaceWithData (knownAnswerFile.getData(), knownAnswerFile.getSize()));
    juce::var target;
    ASSERT_TRUE (readEncryptedJSONFile (file, target, "K").wasOk());
    EXPECT_EQ (juce::JSON::toString (target, true), "{\"a\": 1}");
}

TEST (JSONFileStore, ProtectedReadsFailWithTheRightTexts)
{
    TemporaryFolder folder;
    const auto file = folder.child ("Tokens.json");
    // Each call makes the file afresh with the given bytes and reads it with the given key into a
    // sentinel target.
    const auto bad = [&] (const juce::MemoryBlock& content, const juce::String& key) {
        // The framework deletes a file that is "replaced" with no data; an empty file must exist.
        file.deleteFile();
        file.create();
        file.appendData (content.getData(), content.getSize());
        juce::var target ("unchanged");
        const auto result = readEncryptedJSONFile (file, target, key);
        return std::make_pair (result, target);
    };

    // Wrong key: the padding check or the text that results catches it.
    for (const auto* key : { "k", "KK", "another key text of thirty ch." })
    {
        // A wrong key is caught either by the padding check or by text that will not parse, so
        // either message is accepted.
        const auto [result, target] = bad (knownAnswerFile, key);
        EXPECT_TRUE (result.getErrorMessage() == "Could not decode." || result.getErrorMessage() == "Couldn't parse the file.")
            << key << ": " << result.getErrorMessage();
    }

    struct Case
    {
        const char* name;
        juce::MemoryBlock content;
        const char* error;
    };
    // A length that is not a whole number of blocks, an empty file, and the first block alone each
    // give "Could not decode." and leave the target unchanged.
    const Case cases[] {
        { "12 bytes", juce::MemoryBlock (knownAnswerFile.getData(), 12), "Could not decode." },
        { "empty file", juce::MemoryBlock(), "Could not decode." },
        { "truncated to one block", juce::MemoryBlock (knownAnswerFile.getData(), 8), "Could not decode." },
    };
    for (const auto& c : cases)
    {
        const auto [result, target] = bad (c.content, "K");
        EXPECT_EQ (result.getErrorMessage(), juce::String (c.error)) << c.name;
        EXPECT_EQ (target.toString(), "unchanged") << c.name;
    }

    // An empty key text cannot key the cipher: writing fails, reading cannot decode.
    EXPECT_TRUE (writeEncryptedJSONFile (folder.child ("nokey.json"), juce::var (juce::Array<juce::var> { 1 }), "").failed());
    EXPECT_FALSE (folder.child ("nokey.json").exists());
    EXPECT_EQ (bad (knownAnswerFile, "").first.getErrorMessage(), "Could not decode.");
}

TEST (JSONFileStore, ProtectedFormPadsAFullBlockWhenTheTextFillsItsBlocks)
{
    TemporaryFolder folder;
    const juce::var value (juce::Array<juce::var> { 1234 });
    juce::MemoryOutputStream json;
    juce::JSON::writeToStream (json, value);
    // "[1234]" is six bytes, and its base64 length is checked to be a multiple of 8, the Blowfish
    // block size.
    const auto base64Size = base64EncodeMemoryBlock (json.getMemoryBlock()).getSize();
    ASSERT_EQ (base64Size % 8, 0u) << "the value must fill its blocks exactly";

    const auto file = folder.child ("padded.bin");
    ASSERT_TRUE (writeEncryptedJSONFile (file, value, "K").wasOk());
    juce::MemoryBlock content;
    ASSERT_TRUE (file.loadFileAsData (content));
    // When the data fills its blocks exactly, the file grows by one whole block of 8 padding
    // bytes.
    ASSERT_EQ (content.getSize(), base64Size + 8);

    const auto key = textBlock (base64OfText ("K"));
    juce::BlowFish cipher (key.getData(), (int) key.getSize());
    auto* words = static_cast<juce::uint32*> (content.getData());
    // The file is read as 32-bit words, and size / 4 - 2 is the first word of the last 8-byte
    // block; for a 16-byte file that is index 2.
    const auto lastBlock = content.getSize() / 4 - 2;
    cipher.decrypt (words[lastBlock], words[lastBlock + 1]);
    // After decryption every padding byte holds the pad length, 8.
    for (size_t i = base64Size; i < content.getSize(); ++i)
        EXPECT_EQ (static_cast<const juce::uint8*> (content.getData())[i], 8) << i;
}

TEST (JSONFileStore, WritesReplaceTheFileWholeAndLeaveNoTemporaries)
{
    TemporaryFolder folder;
    const auto file = folder.child ("Settings.json");
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("x", 10000)));

    // A temporary of a writer that died long ago goes; one that may still be written stays.
    const auto stale = folder.child (".Settings.json.1-1-ab.tmp");
    const auto recent = folder.child (".Settings.json.2-1-cd.tmp");
    const auto otherFiles = folder.child (".Other.json.1-1-ab.tmp");
    for (auto f : { stale, recent, otherFiles })
        ASSERT_TRUE (f.replaceWithText ("partial"));
    ASSERT_TRUE (stale.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2)));
    ASSERT_TRUE (otherFiles.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2)));

    JSONPropertyMap map { { "a", 1 } };
    ASSERT_TRUE (writeJSONFile (file, makeJSONObject (map)).wasOk());
    EXPECT_EQ (file.loadFileAsString().replace ("\r\n", "\n"), "{\n  \"a\": 1\n}");
    EXPECT_EQ (filesIn (folder.get()), juce::StringArray ({ ".Other.json.1-1-ab.tmp", ".Settings.json.2-1-cd.tmp", "Settings.json" }));

    // Failed writes: the stream text, and nothing left behind.
    const auto missingFolder = folder.child ("missing/Settings.json");
    // A write into a missing folder fails with the stream text and must not create the folder.
    EXPECT_EQ (writeJSONFile (missingFolder, makeJSONObject (map)).getErrorMessage(), "Could not create memory output stream.");
    EXPECT_FALSE (missingFolder.getParentDirectory().exists());

    const auto aFolder = folder.child ("folder.json");
    ASSERT_TRUE (aFolder.createDirectory());
    // When the path is a folder, every form refuses it; the folder stays, and no file is added to
    // the three already there.
    for (const auto& form : forms)
        EXPECT_EQ (form.write (aFolder, makeJSONObject (map)).getErrorMessage(), "Could not create memory output stream.") << form.name;
    EXPECT_TRUE (aFolder.isDirectory());
    EXPECT_EQ (filesIn (folder.get()).size(), 3);
}

TEST (JSONFileStore, ObjectsAndPropertyMaps)
{
    JSONPropertyMap map { { "zeta", 1 }, { "Alpha", 2 }, { "alpha", 3 } };
    const auto object = makeJSONObject (map);
    juce::StringArray names;
    for (const auto& p : object.getDynamicObject()->getProperties())
        names.add (p.name.toString());
    // Properties come out ordered by name, case-sensitively: "Alpha" before "alpha" before "zeta".
    EXPECT_EQ (names, juce::StringArray ({ "Alpha", "alpha", "zeta" }));

    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse ("{\"a\": 1, \"b\": null, \"c\": \"x\"}", parsed).wasOk());
    JSONPropertyMap into { { "c", "kept" } };
    // With a null property present, the call returns false, skips "b", adds "a", and leaves the
    // existing "c" as "kept" rather than taking "x".
    EXPECT_FALSE (jsonObjectToPropertyMap (parsed, into));
    EXPECT_EQ (into.size(), 2u);
    EXPECT_EQ ((int) into.at ("a"), 1);
    EXPECT_EQ (into.at ("c").toString(), "kept");
    EXPECT_EQ (into.count ("b"), 0u);

    JSONPropertyMap untouched;
    // A value that is not an object returns true and adds nothing; an object with one property
    // adds one entry.
    EXPECT_TRUE (jsonObjectToPropertyMap (juce::JSON::parse ("[1, 2]"), untouched));
    EXPECT_TRUE (untouched.empty());
    EXPECT_TRUE (jsonObjectToPropertyMap (juce::JSON::parse ("{\"a\": 1}"), untouched));
    EXPECT_EQ (untouched.size(), 1u);
}

TEST (JSONFileStore, HandlerChoosesThePlainOrTheEncodedForm)
{
    // load and save are overridden with empty bodies only so that the handler can be instantiated.
    struct Handler final : AKJSONFileHandler
    {
        using AKJSONFileHandler::AKJSONFileHandler;
        void load() override {}
        void save() override {}
    };

    TemporaryFolder folder;
    Handler handler (folder.child ("h.json"));
    EXPECT_FALSE (handler.encoded);
    const juce::var value (juce::Array<juce::var> { 1 });

    ASSERT_TRUE (handler.writeJSON (value).wasOk());
    // By default the handler writes plain text, so the file begins with the array's bracket.
    EXPECT_TRUE (handler.file.loadFileAsString().startsWith ("["));

    handler.encoded = true;
    ASSERT_TRUE (handler.writeJSON (value).wasOk());
    // With encoded set, the file holds base64 instead, and readJSON must read it back in the same
    // form.
    EXPECT_FALSE (handler.file.loadFileAsString().startsWith ("["));
    juce::var read;
    ASSERT_TRUE (handler.readJSON (read).wasOk());
    EXPECT_EQ ((int) read[0], 1);
}

namespace
{
/** The bytes of a text in each form, as the forms' writers would store them, in the order of
    `forms`: each form is made from the one before it. */
std::vector<juce::MemoryBlock> inEveryForm (const juce::String& text)
{
    // Building the bytes directly lets the tests store content the writers would never produce,
    // such as text nested too deeply or too large.
    const auto plain = textBlock (text);
    const auto encoded = base64EncodeMemoryBlock (plain);
    return { plain, encoded, encryptMemoryBlock (encoded, base64OfText ("K")) };
}

/** The bytes of a text in the given form. */
juce::MemoryBlock inForm (const Form& form, const juce::String& text)
{
    // The form's index comes from its address, so form must be an element of forms.
    return inEveryForm (text)[(size_t) (&form - forms)];
}
}

TEST (JSONFileStore, HostileFilesAreRefusedInEveryForm)
{
    enum class Refusal
    {
        parse, // the parser's text for plain files, "Couldn't parse the file." and void otherwise
        size, // "Couldn't parse the file.", the target unchanged
        type, // "File not found", the target unchanged
    };
    struct Case
    {
        juce::String what;
        juce::File file;
        const Form* form;
        Refusal refusal;
    };

    // A stack overflow or a read that blocks or never ends fails the test in a child. The child
    // of a threadsafe death test runs the test body again up to here: the files (some 30 MB)
    // are made in the child alone, not once in each process, and removed before it ends.
    const auto makeAndReadAll = [] {
        ::alarm (120);
        TemporaryFolder folder;
        // Exit code 2 marks a setup failure, so it cannot be mistaken for a failed read.
        const auto fail = [] (const char* what) {
            std::fprintf (stderr, "could not make %s\n", what);
            TemporaryFolder::exitProcess (2);
        };
        const auto deep = juce::String::repeatedString ("[", 60000) + juce::String::repeatedString ("]", 60000);
        // The four texts are a million open brackets; a double quote inside single quotes before
        // 60000 levels; 60000 closing brackets inside a single-quoted string before the same
        // depth; and a body of blanks longer than the size limit.
        const juce::String texts[] = {
            juce::String::repeatedString ("[", 1000000),
            "['\"', " + deep + "]",
            "{\"a\": '" + juce::String::repeatedString ("]", 60000) + "', \"b\": " + deep + "}",
            "{\"a\": 1" + juce::String::repeatedString (" ", (int) JSONFileReader::maximumFileSize) + "}",
        };

        std::vector<Case> cases;
        for (int i = 0; i < (int) std::size (texts); ++i)
        {
            const auto inForms = inEveryForm (texts[i]);
            // The size refusal applies to every form of a long text, because the base64 and
            // enciphered forms are larger still than the plain text.
            const auto tooLarge = texts[i].length() > JSONFileReader::maximumFileSize;
            for (const auto& form : forms)
            {
                const auto file = folder.child (juce::String (form.name) + juce::String (i) + ".json");
                const auto& bytes = inForms[(size_t) (&form - forms)];
                if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
                    fail ("a file");
                cases.push_back ({ juce::String (form.name) + " text " + juce::String (i), file, &form, tooLarge ? Refusal::size : Refusal::parse });
            }
        }
        // Each form also meets a pipe, which must not be opened, and a link to /dev/zero, which
        // would never end if read.
        for (const auto& form : forms)
        {
            const auto pipe = folder.child (juce::String (form.name) + "-pipe.json");
            if (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600) != 0)
                fail ("a pipe");
            cases.push_back ({ juce::String (form.name) + " pipe", pipe, &form, Refusal::type });
            const auto device = folder.child (juce::String (form.name) + "-zero.json");
            if (::symlink ("/dev/zero", device.getFullPathName().toRawUTF8()) != 0)
                fail ("a link");
            cases.push_back ({ juce::String (form.name) + " link to /dev/zero", device, &form, Refusal::type });
        }

        int failures = 0;
        for (const auto& c : cases)
        {
            juce::var target ("unchanged");
            const auto result = c.form->read (c.file, target);
            const auto plain = juce::String (c.form->name) == "plain";
            const auto error = result.getErrorMessage();
            const auto unchanged = target.toString() == "unchanged";
            bool asExpected = false;
            switch (c.refusal)
            {
                case Refusal::parse:
                    // Plain reads keep the target and pass on the parser's depth error; the other
                    // forms give the generic text and a void target.
                    asExpected = plain ? error.contains ("Nested too deeply") && unchanged
                                       : error == "Couldn't parse the file." && target.isVoid();
                    break;
                case Refusal::size: asExpected = error == "Couldn't parse the file." && unchanged; break;
                case Refusal::type: asExpected = error == "File not found" && unchanged; break;
            }
            if (! asExpected)
            {
                std::fprintf (stderr, "%s: %s\n", c.what.toRawUTF8(), result.getErrorMessage().toRawUTF8());
                ++failures;
            }
        }
        TemporaryFolder::exitProcess (failures == 0 ? 0 : 1);
    };
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (makeAndReadAll(), ::testing::ExitedWithCode (0), "");
}

TEST (JSONFileStore, NumbersBeyondRangeReadAsZeroInEveryForm)
{
    TemporaryFolder folder;
    for (const auto& form : forms)
    {
        const auto file = folder.child (juce::String (form.name) + ".json");
        // One text carries an overflowing integer, an overflowing double and the int64 maximum,
        // stored in each form.
        const auto bytes = inForm (form, R"({"ID": 99999999999999999999, "big": -1e400, "kept": 9223372036854775807})");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        juce::var target;
        ASSERT_TRUE (form.read (file, target).wasOk()) << form.name;
        // The integer beyond int64 reads as int 0 and -1e400 as double 0.0, in every form alike.
        EXPECT_TRUE (target["ID"].equalsWithSameType (0)) << form.name;
        EXPECT_TRUE (target["big"].equalsWithSameType (0.0)) << form.name;
        EXPECT_EQ ((juce::int64) target["kept"], std::numeric_limits<juce::int64>::max()) << form.name;
    }
}

TEST (JSONFileStore, WritesThroughLinksKeepTheLinkAndTheTargetsPermissions)
{
    // lstat does not follow links, so it reports the type and mode of the path itself.
    const auto lstatMode = [] (const juce::File& f) {
        struct stat status
        {
        };
        ::lstat (f.getFullPathName().toRawUTF8(), &status);
        return status.st_mode;
    };
    const auto link = [] (const juce::String& stored, const juce::File& at) {
        return ::symlink (stored.toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0;
    };
    using PathToWrite = std::function<juce::File (const TemporaryFolder&)>;
    const PathToWrite theTarget = [] (const TemporaryFolder& f) { return f.child ("real/Tokens.json"); };

    struct Case
    {
        const char* what;
        mode_t targetMode;
        PathToWrite pathToWrite; // makes the links it needs
    };
    // Each case reaches real/Tokens.json in its own way: directly, by relative or absolute link,
    // by a chain of two links, through a linked folder, or by a relative link that must be
    // resolved from the folder it lives in.
    const Case cases[] = {
        { "an owner-only file", 0600, theTarget },
        { "a file others may read", 0644, theTarget },
        { "a file its group may write", 0660, theTarget },
        { "a relative link", 0600, [&] (const TemporaryFolder& f) { return link ("real/Tokens.json", f.child ("l.json")) ? f.child ("l.json") : juce::File(); } },
        { "an absolute link", 0640,
          [&] (const TemporaryFolder& f) { return link (f.child ("real/Tokens.json").getFullPathName(), f.child ("l.json")) ? f.child ("l.json") : juce::File(); } },
        { "a link to a link", 0600,
          [&] (const TemporaryFolder& f) {
              return link ("real/Tokens.json", f.child ("inner.json")) && link ("inner.json", f.child ("l.json")) ? f.child ("l.json") : juce::File();
          } },
        { "a file in a linked folder", 0600,
          [&] (const TemporaryFolder& f) { return link ("real", f.child ("linked")) ? f.child ("linked/Tokens.json") : juce::File(); } },
        { "a link upwards in a linked folder", 0600,
          [&] (const TemporaryFolder& f) {
              return link ("real", f.child ("linked")) && link ("../real/Tokens.json", f.child ("real/up.json")) ? f.child ("linked/up.json") : juce::File();
          } },
    };

    const auto value = makeJSONObject (JSONPropertyMap { { "a", 1 } });
    for (const auto& form : forms)
        for (const auto& c : cases)
        {
            const auto what = juce::String (form.name) + ", " + c.what;
            TemporaryFolder folder;
            const auto target = folder.child ("real/Tokens.json");
            ASSERT_TRUE (target.getParentDirectory().createDirectory());
            ASSERT_TRUE (target.replaceWithText ("old"));
            // chmod sets the mode exactly, whatever the umask was when the file was made.
            ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), c.targetMode), 0);
            const auto written = c.pathToWrite (folder);
            ASSERT_NE (written, juce::File()) << what;
            const auto typeBefore = lstatMode (written) & S_IFMT;

            ASSERT_TRUE (form.write (written, value).wasOk()) << what;

            juce::var read;
            EXPECT_TRUE (form.read (target, read).wasOk()) << what;
            EXPECT_EQ ((int) read["a"], 1) << what;
            // The write must replace the target's content, keep it a regular file with its
            // permission bits, keep the written path a link if it was one, and leave no dot-file
            // temporary next to the target.
            EXPECT_TRUE (S_ISREG (lstatMode (target))) << what;
            EXPECT_EQ (lstatMode (target) & 07777, c.targetMode) << what;
            EXPECT_EQ (lstatMode (written) & S_IFMT, typeBefore) << what << ": a link stays a link";
            for (const auto& name : filesIn (folder.child ("real")))
                EXPECT_FALSE (name.startsWith (".")) << what << ": " << name;
        }
}

TEST (JSONFileStore, WritesThroughDanglingAndLoopingLinks)
{
    TemporaryFolder folder;
    const JSONPropertyMap map { { "a", 1 } };

    // A link whose target does not exist yet: the target is made, the link stays.
    const auto dangling = folder.child ("dangling.json");
    // The link's relative target, made.json, is resolved in the link's folder and created by the
    // write.
    ASSERT_EQ (::symlink ("made.json", dangling.getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (writeJSONFile (dangling, makeJSONObject (map)).wasOk());
    EXPECT_TRUE (folder.child ("made.json").existsAsFile());
    EXPECT_TRUE (dangling.isSymbolicLink());

    // A loop of links has no file to write: the write fails and leaves the links.
    ASSERT_EQ (::symlink ("loopB.json", folder.child ("loopA.json").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("loopA.json", folder.child ("loopB.json").getFullPathName().toRawUTF8()), 0);
    // A loop of links has no file to resolve to, so the write gives the stream text.
    EXPECT_EQ (writeJSONFile (folder.child ("loopA.json"), makeJSONObject (map)).getErrorMessage(), "Could not create memory output stream.");
    EXPECT_TRUE (folder.child ("loopA.json").isSymbolicLink());
    EXPECT_TRUE (folder.child ("loopB.json").isSymbolicLink());
}

TEST (JSONFileStore, WritesReplaceOnlyRegularFiles)
{
    // Running as root, a settings file that was a link to /dev/zero made the store replace the
    // device node itself. The nodes here are made in the test's own folder.
    using Make = std::function<bool (const juce::File&)>;
    struct Kind
    {
        const char* what;
        Make make;
        std::function<bool (const juce::File&)> isStill;
    };
    // Device creation may be refused without privileges; that is the only kind allowed to be
    // skipped.
    const Kind kinds[] = {
        { "a device", specialfiles::makeNullDevice, specialfiles::isCharacterDevice },
        { "a pipe", specialfiles::makeFifo, specialfiles::isFifo },
        { "a socket", specialfiles::makeSocket, specialfiles::isSocket },
        { "a folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); }, [] (const juce::File& f) { return f.isDirectory(); } },
    };

    const auto value = makeJSONObject (JSONPropertyMap { { "a", 1 } });
    const auto favourites = juce::String ("<Favourites/>");
    for (const auto& kind : kinds)
        for (const bool throughLink : { false, true })
        {
            TemporaryFolder folder;
            const auto node = folder.child ("node");
            if (! kind.make (node))
            {
                EXPECT_TRUE (juce::String (kind.what) == "a device") << kind.what;
                continue; // device nodes cannot be made here
            }
            const auto path = throughLink ? folder.child ("Settings.json") : node;
            if (throughLink)
            {
                ASSERT_EQ (::symlink ("node", path.getFullPathName().toRawUTF8()), 0);
            }

            const auto what = juce::String (kind.what) + (throughLink ? " behind a link" : "");
            std::vector<juce::Result> results;
            // The log is cleared so that its entries can be counted against the writes made here.
            LogList::clear();
            for (const auto& form : forms)
                results.push_back (form.write (path, value));
            // writeFileReplacing is called directly as well, with raw bytes, and must refuse the
            // same nodes.
            results.push_back (writeFileReplacing (path, favourites.toRawUTF8(), favourites.getNumBytesAsUTF8()));

            for (const auto& result : results)
                EXPECT_EQ (result.getErrorMessage(), "Could not create memory output stream.") << what;
            EXPECT_TRUE (kind.isStill (node)) << what << ": the node was replaced";
            if (throughLink)
            {
                EXPECT_TRUE (path.isSymbolicLink()) << what;
            }
            for (const auto& name : filesIn (folder.get()))
                EXPECT_FALSE (name.startsWith (".")) << what << ": a temporary was left, " << name;
            // Each refused write logs exactly one entry, and the first one names the path that was
            // given, not the node behind it.
            ASSERT_EQ (LogList::size(), (int) results.size()) << what;
            EXPECT_TRUE (LogList::getMessages()[0].startsWith ("Not a regular file, not written: " + path.getFullPathName())) << LogList::getMessages()[0];
        }
}

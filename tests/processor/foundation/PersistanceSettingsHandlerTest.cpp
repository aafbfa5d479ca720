/*
 * Tests for the settings handler. They cover where its file lies, and how load reads each key or
 * falls back to a default. A malformed file is set aside as Settings.json.bad before the first
 * save, and a path that is no regular file is left alone. Every setter rewrites all seven keys,
 * and a newer update offer clears the skip mark. One shared instance exists per process,
 * concurrent setters lose nothing, and killed writers never leave an unparsable file. Helpers
 * gather the seven getters into one Values record and redirect the documents folder through an
 * environment variable, restoring it afterwards.
 */
#include "processor/foundation/PersistanceSettingsHandler.h"
#include "processor/foundation/JSONFileStore.h"
#include "processor/foundation/LogList.h"
#include "support/SpecialFiles.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#if ! JUCE_WINDOWS
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using testsupport::TemporaryFolder;

namespace
{
// Holds the seven settings a handler exposes, so one EXPECT_EQ compares them all; operator== and
// operator<< let gtest compare the record and print it when a check fails.
struct Values
{
    bool tooltips;
    bool onboard;
    juce::String version;
    juce::String link;
    bool skip;
    juce::int64 compensation;
    juce::int64 profile;

    bool operator== (const Values& o) const
    {
        return tooltips == o.tooltips && onboard == o.onboard && version == o.version && link == o.link
            && skip == o.skip && compensation == o.compensation && profile == o.profile;
    }
};

std::ostream& operator<< (std::ostream& os, const Values& v)
{
    return os << "{tooltips " << v.tooltips << ", onboard " << v.onboard << ", version \"" << v.version
              << "\", link \"" << v.link << "\", skip " << v.skip << ", compensation " << v.compensation
              << ", profile " << v.profile << "}";
}

// Reads the getters in the same order as the fields of Values, because the brace initialisation
// fills the fields by position.
Values valuesOf (const PersistanceSettingsHandler& h)
{
    return { h.getTooltipsEnabled(), h.getOnboardShown(), h.getNewUpdateVersion(), h.getNewUpdateLink(),
             h.getNewUpdateSkipThisVersion(), h.getUserHeadphoneCompensation(), h.getUserBinauralProfile() };
}

// The state of a handler that has read nothing: tooltips on, onboarding not shown, empty update
// strings, no skip, and both numbers zero.
const Values defaults { true, false, {}, {}, false, 0, 0 };

/** Points the documents folder at a test folder for the test's lifetime. */
struct ScopedDocumentsFolder
{
    // Keeps any earlier value of the variable so the destructor can restore it; setenv with
    // overwrite set to 1 replaces that value for the test's lifetime.
    explicit ScopedDocumentsFolder (const juce::File& folder)
    {
        if (const char* old = std::getenv ("AURELITH_DOCUMENTS_DIR"))
            previous = old;
        ::setenv ("AURELITH_DOCUMENTS_DIR", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedDocumentsFolder()
    {
        // A previous value that was set but empty counts as unset, so the variable is removed
        // rather than set back to the empty string.
        if (previous.isNotEmpty())
            ::setenv ("AURELITH_DOCUMENTS_DIR", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("AURELITH_DOCUMENTS_DIR");
    }
    juce::String previous;
};
}

TEST (PersistanceSettingsHandler, SettingsFileLiesBelowTheDocumentsFolder)
{
    TemporaryFolder folder;
    const ScopedDocumentsFolder documents (folder.get());
    EXPECT_EQ (PersistanceSettingsHandler::getSettingsFile(), folder.child ("ARNVEK/Aurelith/Settings/Settings.json"));

    PersistanceSettingsHandler handler;
    EXPECT_EQ (handler.file, PersistanceSettingsHandler::getSettingsFile());
    EXPECT_FALSE (handler.encoded);
    EXPECT_EQ (valuesOf (handler), defaults);
    // Construction only records the path; the file is still absent, which shows that nothing was
    // written.
    EXPECT_FALSE (handler.file.exists()); // construction reads and writes nothing
}

TEST (PersistanceSettingsHandler, LoadTakesEachKeyOrItsDefault)
{
    TemporaryFolder folder;
    const auto file = folder.child ("Settings/Settings.json");

    PersistanceSettingsHandler handler (file);
    handler.load(); // no file yet
    EXPECT_EQ (valuesOf (handler), defaults);

    // Both setters write non-default values to memory and to the file before the file is replaced,
    // so the next load shows that keys missing from the file fall back to defaults instead of
    // keeping these values.
    handler.setUserBinauralProfile (5);
    handler.setOnboardShown();
    ASSERT_TRUE (file.replaceWithText ("{\"tooltips_enabled\": false}"));
    handler.load();
    EXPECT_EQ (valuesOf (handler), (Values { false, false, {}, {}, false, 0, 0 })); // defaults, not the values before

    // The types are mixed here: onboard_shown is the number 1, user_binaural_profile is the string
    // "77", and the compensation is 2^53+1, which a double cannot hold exactly. The expected
    // values show each one converted, the 64-bit integer kept exact, and the unknown key ignored.
    ASSERT_TRUE (file.replaceWithText ("{\"new_update_version\": \"1.2.3\", \"new_update_link\": \"https://example.invalid/x\","
                                       " \"new_update_skip_this_version\": true, \"onboard_shown\": 1,"
                                       " \"user_headphone_compensation\": 9007199254740993, \"user_binaural_profile\": \"77\","
                                       " \"unknown\": 3}"));
    handler.load();
    EXPECT_EQ (valuesOf (handler), (Values { true, true, "1.2.3", "https://example.invalid/x", true, 9007199254740993, 77 }));

    // Files that cannot be read keep the values; a value that is no object gives the defaults.
    const auto before = valuesOf (handler);
    // Plain text, JSON cut off after a key, and the bare number 42 are all expected to leave the
    // previously loaded values unchanged.
    for (const char* text : { "not JSON", "{\"tooltips_enabled\": ", "42" })
    {
        ASSERT_TRUE (file.replaceWithText (text));
        handler.load();
        EXPECT_EQ (valuesOf (handler), before) << text;
    }
    // An array parses as JSON, yet load is expected to reset every value to its default.
    ASSERT_TRUE (file.replaceWithText ("[1, 2]"));
    handler.load();
    EXPECT_EQ (valuesOf (handler), defaults);
}

TEST (PersistanceSettingsHandler, AMalformedFileIsKeptAsBadBeforeDefaultsAreWritten)
{
    // The plug-in writes its settings at start-up; a file a user broke by hand lost every value.
    struct Case
    {
        const char* what;
        const char* text;
        bool kept;
    };
    // Each case gives the file text and whether the first save should copy it to
    // Settings.json.bad. Cut-off text, plain text and an array are kept; a sound object and an
    // empty file are not.
    const Case cases[] = {
        { "cut short", "{\"tooltips_enabled\": false, \"user_binaural_profile\": 3", true },
        { "no JSON at all", "tooltips off, please", true },
        { "JSON, but no object", "[false, 3]", true },
        { "sound", "{\"tooltips_enabled\": false}", false },
        { "empty", "", false },
    };
    for (const auto& c : cases)
    {
        TemporaryFolder folder;
        const auto file = folder.child ("Settings/Settings.json");
        const auto bad = folder.child ("Settings/Settings.json.bad");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // An older .bad file shows whether it gets overwritten: kept cases replace it with the
        // broken text, and the other cases leave it as it was.
        ASSERT_TRUE (bad.replaceWithText ("an older bad file"));
        ASSERT_TRUE (file.replaceWithText (c.text));

        LogList::clear();
        PersistanceSettingsHandler handler (file);
        handler.load();
        // Setting a value triggers the save. The .bad copy must already exist by then, and the new
        // file must hold the set value.
        handler.setOnboardShown(); // the first save after the start

        EXPECT_EQ (bad.loadFileAsString(), c.kept ? juce::String (c.text) : juce::String ("an older bad file")) << c.what;
        EXPECT_TRUE (handler.getOnboardShown()) << c.what;
        juce::var written;
        ASSERT_TRUE (readJSONFile (file, written).wasOk()) << c.what;
        EXPECT_TRUE ((bool) written["onboard_shown"]) << c.what;
        // Exactly one log line for a kept file and none otherwise; the list was cleared at the
        // start of each case, so earlier messages do not count.
        EXPECT_EQ (LogList::size(), c.kept ? 1 : 0) << c.what;
        if (c.kept)
        {
            EXPECT_TRUE (LogList::getMessages()[0].endsWith ("kept as Settings.json.bad, defaults used")) << LogList::getMessages()[0];
        }
    }
}

TEST (PersistanceSettingsHandler, ASettingsFileThatIsNoRegularFileIsNeitherReadNorKeptNorReplaced)
{
    namespace specialfiles = testsupport::specialfiles;
    TemporaryFolder folder;
    const auto file = folder.child ("Settings/Settings.json");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const auto pipe = folder.child ("pipe");
    // The settings path becomes a symbolic link to a FIFO, which would block any reader waiting
    // for a writer.
    ASSERT_TRUE (specialfiles::makeFifo (pipe));
    ASSERT_TRUE (pipe.createSymbolicLink (file, true));

    PersistanceSettingsHandler handler (file);
    handler.load(); // returns at once: the pipe is never opened for reading
    // The setter changes the value in memory, while the checks below show that the pipe and the
    // link survive and that no .bad file appears.
    handler.setTooltipsEnabled (false);
    EXPECT_EQ (valuesOf (handler), (Values { false, false, {}, {}, false, 0, 0 }));
    EXPECT_TRUE (specialfiles::isFifo (pipe));
    EXPECT_TRUE (file.isSymbolicLink());
    EXPECT_FALSE (folder.child ("Settings/Settings.json.bad").exists());
}

TEST (PersistanceSettingsHandler, EverySetterWritesAllSevenKeysInKeyOrder)
{
    TemporaryFolder folder;
    const auto file = folder.child ("Settings/Settings.json");
    PersistanceSettingsHandler handler (file);
    handler.setUserHeadphoneCompensation (12);
    handler.setTooltipsEnabled (false);
    handler.setOnboardShown();

    // All seven keys are written, sorted by name and indented by two spaces, including those never
    // set. The compensation of 12 from the first setter survives the later setters. CRLF is folded
    // to LF so the comparison also holds on Windows.
    EXPECT_EQ (file.loadFileAsString().replace ("\r\n", "\n"),
               "{\n"
               "  \"new_update_link\": \"\",\n"
               "  \"new_update_skip_this_version\": false,\n"
               "  \"new_update_version\": \"\",\n"
               "  \"onboard_shown\": true,\n"
               "  \"tooltips_enabled\": false,\n"
               "  \"user_binaural_profile\": 0,\n"
               "  \"user_headphone_compensation\": 12\n"
               "}");

    handler.setNewUpdateSkipThisVersion (true);
    handler.setUserBinauralProfile (-3);
    // The skip mark set two lines up ends up false, because 2.0.0 is newer than the empty stored
    // version, which packs as 0.
    handler.storeSoftwareUpdate ("2.0.0", "https://example.invalid/u");

    PersistanceSettingsHandler reader (file);
    reader.load();
    EXPECT_EQ (valuesOf (reader), valuesOf (handler));
    EXPECT_EQ (valuesOf (reader), (Values { false, true, "2.0.0", "https://example.invalid/u", false, 12, -3 }));
}

TEST (PersistanceSettingsHandler, ANewerOfferClearsTheSkipMark)
{
    TemporaryFolder folder;
    PersistanceSettingsHandler handler (folder.child ("Settings.json"));
    handler.storeSoftwareUpdate ("1.0.1", "link-101");
    handler.setNewUpdateSkipThisVersion (true);

    struct Step
    {
        const char* version;
        bool skipAfter;
    };
    // Each step stores an offer and expects a skip mark afterwards. Repeating 1.0.1 or offering
    // the older 1.0.0 keeps the mark, but 1.0.0 still becomes the stored version, so 1.0.2 counts
    // as newer and clears it.
    const Step steps[] {
        { "1.0.1", true }, // the same offer again
        { "1.0.0", true }, // an older one: stored, skip kept
        { "1.0.2", false }, // newer than 1.0.0
        { "1.0.3", false },
    };
    for (const auto& step : steps)
    {
        const auto link = juce::String ("link-") + step.version;
        handler.storeSoftwareUpdate (step.version, link);
        EXPECT_EQ (handler.getNewUpdateSkipThisVersion(), step.skipAfter) << step.version;
        EXPECT_EQ (handler.getNewUpdateVersion(), step.version);
        EXPECT_EQ (handler.getNewUpdateLink(), link);
        // Sets the mark again after a step that cleared it, so the next step tests clearing once
        // more.
        if (step.skipAfter == false)
            handler.setNewUpdateSkipThisVersion (true);
    }

    // A stored text that is no version packs as 0, so any real offer counts as newer.
    handler.storeSoftwareUpdate ("garbage", "x");
    // The stored "garbage" packs as 0, so the offer of 0.0.1 is newer and clears this mark.
    handler.setNewUpdateSkipThisVersion (true);
    handler.storeSoftwareUpdate ("0.0.1", "y");
    EXPECT_FALSE (handler.getNewUpdateSkipThisVersion());
}

TEST (PersistanceSettingsHandler, OneSharedObjectPerProcessLoadedOnce)
{
    TemporaryFolder folder;
    const ScopedDocumentsFolder documents (folder.get());
    const auto file = PersistanceSettingsHandler::getSettingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("{\"user_binaural_profile\": 4}"));

    // Both calls return the same object, and the first call loaded the file written above, giving
    // a profile of 4.
    auto first = PersistanceSettingsHandler::getSharedInstance();
    auto second = PersistanceSettingsHandler::getSharedInstance();
    ASSERT_EQ (first, second);
    EXPECT_EQ (first->getUserBinauralProfile(), 4);

    // A change through one holder is what every holder sees, and what the file holds.
    first->setTooltipsEnabled (false);
    EXPECT_FALSE (second->getTooltipsEnabled());
    PersistanceSettingsHandler reader (file);
    reader.load();
    EXPECT_EQ (valuesOf (reader), valuesOf (*second));

    // Once both holders drop their pointers, the next call builds a new object that reads the file
    // again and sees 8.
    first.reset();
    second.reset();
    ASSERT_TRUE (file.replaceWithText ("{\"user_binaural_profile\": 8}"));
    EXPECT_EQ (PersistanceSettingsHandler::getSharedInstance()->getUserBinauralProfile(), 8);
}

TEST (PersistanceSettingsHandler, ConcurrentSettersLoseNoChange)
{
    TemporaryFolder folder;
    const auto file = folder.child ("Settings.json");
    PersistanceSettingsHandler handler (file);

    std::vector<std::thread> threads;
    // Four threads each change a different setting 40 times. Each value must end as that thread's
    // last write, and the file must match, so no save may write back another thread's stale
    // values. Because 40 is even, tooltips end false.
    threads.emplace_back ([&] { for (int i = 1; i <= 40; ++i) handler.setUserBinauralProfile (i); });
    threads.emplace_back ([&] { for (int i = 1; i <= 40; ++i) handler.setUserHeadphoneCompensation (100 + i); });
    threads.emplace_back ([&] { for (int i = 1; i <= 40; ++i) handler.setTooltipsEnabled (i % 2 == 1); });
    threads.emplace_back ([&] { for (int i = 1; i <= 40; ++i) handler.storeSoftwareUpdate ("1.0." + juce::String (i), "l" + juce::String (i)); });
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (valuesOf (handler), (Values { false, false, "1.0.40", "l40", false, 140, 40 }));
    PersistanceSettingsHandler reader (file);
    reader.load();
    EXPECT_EQ (valuesOf (reader), valuesOf (handler));
}

#if ! JUCE_WINDOWS
TEST (PersistanceSettingsHandler, KillingAWriterNeverLeavesAFileThatFailsToParse)
{
    TemporaryFolder folder;
    const auto file = folder.child ("Settings/Settings.json");
    juce::Random random (1234);

    for (int round = 0; round < 40; ++round)
    {
        // The child process writes in an endless loop; the parent kills it and then checks the
        // file.
        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            // The child only rewrites the file, as fast as it can, until it is killed.
            PersistanceSettingsHandler writer (file);
            // The loop only ends through SIGKILL. The version cycles through 1.0.0 to 1.0.199 and
            // the link grows from 0 to 2999 characters, so file sizes vary between writes.
            for (juce::int64 i = 0;; ++i)
            {
                writer.setUserBinauralProfile (i);
                writer.storeSoftwareUpdate ("1.0." + juce::String (i % 200), juce::String::repeatedString ("x", (int) (i % 3000)));
            }
        }

        // Wait for a first write, then kill the writer somewhere in a later one. A writer that
        // ends by itself or never writes fails the round instead of stalling the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        int status = 0;
        bool exited = false;
        // Polls every 100 microseconds until the file exists, the child has exited, or 20 seconds
        // pass.
        while (! file.existsAsFile() && ! exited && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for (std::chrono::microseconds (100));
            exited = ::waitpid (child, &status, WNOHANG) == child;
        }
        if (! exited)
        {
            // Waits a random delay of under 5 ms before the kill; the fixed seed of 1234 repeats
            // the same delays on every run.
            std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (5000)));
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
        }
        ASSERT_TRUE (file.existsAsFile()) << "round " << round << ": the writer wrote nothing";
        ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL) << "round " << round << ": the writer ended by itself";

        juce::var content;
        const auto result = readJSONFile (file, content);
        ASSERT_TRUE (result.wasOk()) << "round " << round << ": " << result.getErrorMessage();
        ASSERT_NE (content.getDynamicObject(), nullptr) << "round " << round;
        // Seven properties mean the file on disk comes whole from one save, not from a mix of two.
        EXPECT_EQ (content.getDynamicObject()->getProperties().size(), 7) << "round " << round;
    }

    // Whatever temporaries the killed writers left, none of them looks like a JSON file.
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.json").size(), 1);
}
#endif

/*
 * Tests reading a compensations binary file against its JSON bundle, and the JSON conversions of
 * compensation lists and bundles. Each fixture test starts from a bundle listing ids 1, 2 and 3,
 * written in SetUp. It then writes a binary file through the writer, often altered by one case's
 * change, and reads the pair through read(), which captures anything sent to the standard error
 * stream. Case tables check the outcome, the ids left in the map, and the exact error line. Other
 * tests check missing files, stop requests, and records refused for their sample values.
 */
#include "content/CompensationFiles.h"
#include "content/DescriptionConversions.h"
#include "contentfixtures/CompensationsBinWriter.h"
#include "processor/foundation/LogList.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>

using testsupport::TemporaryFolder;

namespace
{
using Writer = CompensationsBinWriter;

// Id 3 is listed but has a record only in the tests that add one; a record for an unlisted id such
// as 99 is skipped.
const std::vector<Writer::ListEntry> bundleEntries { { 1, 1, "One", "Acme", "" }, { 2, 1, "Two", "Acme", "" }, { 3, 1, "Three", "Brandt", "" } };

class CompensationFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Rewritten before every test, so each test sees the same three listed entries whatever an
        // earlier test did.
        Writer::writeBundle (bundle, 100, 2, "Bundle", bundleEntries);
    }

    /** Reads the binary file made from `file`, capturing the standard error stream. */
    bool read (const Writer::File& file, CompensationEntryMap& entries, std::string* errors = nullptr)
    {
        // Overwrites the binary file on each call, so one fixture can read several versions of it.
        Writer::write (binary, file);
        std::stringstream captured;
        // The old buffer is put back before returning, so later output reaches the real stream
        // again and captured is not used after it goes out of scope.
        auto* old = std::cerr.rdbuf (captured.rdbuf());
        const bool ok = readCompensationsFile (binary.getFullPathName(), bundle.getFullPathName(), entries);
        std::cerr.rdbuf (old);
        if (errors != nullptr)
            *errors = captured.str();
        return ok;
    }

    // Record 1 has 8 samples per block and record 2 has 5; the sample values are those checked in
    // ReadsEveryListedRecordWithBothBlocks.
    static Writer::File twoGoodRecords()
    {
        Writer::File file;
        file.records = { Writer::makeRecord (1, 8), Writer::makeRecord (2, 5) };
        return file;
    }

    TemporaryFolder temp;
    const juce::File binary = temp.child ("compensations.bin");
    const juce::File bundle = temp.child ("CompensationsBundle.json");
};
}

TEST_F (CompensationFiles, ReadsEveryListedRecordWithBothBlocks)
{
    CompensationEntryMap entries;
    ASSERT_TRUE (read (twoGoodRecords(), entries));
    ASSERT_EQ (entries.size(), 2u);

    // The description comes from the bundle, while the samples come from the binary file: the
    // first block becomes the 44.1 kHz response and the second the 48 kHz one.
    const auto& one = entries.at (1);
    EXPECT_EQ (one.description.Name, "One");
    EXPECT_EQ (one.description.Brand, "Acme");
    ASSERT_EQ (one.impulseResponse44100.getNumChannels(), 1);
    ASSERT_EQ (one.impulseResponse44100.getNumSamples(), 8);
    ASSERT_EQ (one.impulseResponse48000.getNumSamples(), 8);
    for (int i = 0; i < 8; ++i)
    {
        // For i = 3 the first block holds 1.003 and the second holds -1.003, so a swap of the
        // blocks would fail here.
        EXPECT_FLOAT_EQ (one.impulseResponse44100.getSample (0, i), 1.0f + float (i) / 1000.0f);
        EXPECT_FLOAT_EQ (one.impulseResponse48000.getSample (0, i), -(1.0f + float (i) / 1000.0f));
    }
    EXPECT_EQ (entries.at (2).impulseResponse48000.getNumSamples(), 5);
}

TEST_F (CompensationFiles, RecordLevelCases)
{
    struct Case
    {
        const char* what;
        std::function<void (Writer::File&)> change;
        bool ok;
        std::vector<juce::int64> ids; // entries left afterwards
    };
    // Each case starts from the two good records. A case expecting false also expects an empty
    // map, so a refused file leaves no partly read entries.
    const Case cases[] = {
        { "no records", [] (Writer::File& f) { f.records.clear(); }, true, {} },
        { "unlisted identifier skipped, later ones read",
          [] (Writer::File& f) { f.records.insert (f.records.begin() + 1, Writer::makeRecord (99, 3)); },
          true,
          { 1, 2 } },
        { "second record of an identifier replaces the first",
          [] (Writer::File& f) { f.records.push_back (Writer::makeRecord (1, 2)); },
          true,
          { 1, 2 } },
        { "first end marker tail 0xFFFE", [] (Writer::File& f) { f.records[1].first.markerTail = 0xFFFE; }, false, {} },
        { "first end marker wrong", [] (Writer::File& f) { f.records[1].first.endMarker = 0x9999; }, false, {} },
        { "second end marker wrong", [] (Writer::File& f) { f.records[0].second.endMarker = 0x7777; }, false, {} },
        { "second end marker tail wrong", [] (Writer::File& f) { f.records[0].second.markerTail = 0; }, false, {} },
        { "first block with two channels", [] (Writer::File& f) { f.records[0].first.channels = 2; }, false, {} },
        { "second block with no channel", [] (Writer::File& f) { f.records[1].second.channels = 0; }, false, {} },
        { "unread fields are not examined",
          [] (Writer::File& f) { f.headerWord0 = 0xDEADBEEF; f.headerWord2 = 7; f.records[0].unusedAfterId = 5; f.records[0].unusedBetweenBlocks = 6; },
          true,
          { 1, 2 } },
        { "count larger than the records", [] (Writer::File& f) { f.recordCount = 3; }, false, {} },
        { "count smaller than the records", [] (Writer::File& f) { f.recordCount = 1; }, true, { 1 } },
        { "truncated inside a block", [] (Writer::File& f) { f.truncateTo = 64 + 16 + 12; }, false, {} },
        { "truncated inside the header", [] (Writer::File& f) { f.truncateTo = 20; }, false, {} },
        { "truncated before the end markers", [] (Writer::File& f) { f.truncateTo = Writer::makeBytes (f).getSize() - 4; }, false, {} },
        { "byte length 0xFFFFFFFF", [] (Writer::File& f) { f.records[1].first.byteLength = 0xFFFFFFFFu; }, false, {} },
        { "byte length beyond the file", [] (Writer::File& f) { f.records[0].second.byteLength = 4000; }, false, {} },
        { "record count 0xFFFFFFFF", [] (Writer::File& f) { f.recordCount = 0xFFFFFFFFu; }, false, {} },
        { "empty blocks", [] (Writer::File& f) { f.records[0].first.samples.clear(); f.records[0].second.samples.clear(); }, true, { 1, 2 } },
    };

    for (const auto& c : cases)
    {
        auto file = twoGoodRecords();
        c.change (file);
        CompensationEntryMap entries;
        // Id 55 appears in no expected list, so every read, whether it succeeds or fails, clears
        // what an earlier reading left.
        entries[55].description.Name = "from an earlier reading";
        EXPECT_EQ (read (file, entries), c.ok) << c.what;

        std::vector<juce::int64> ids;
        for (const auto& [id, entry] : entries)
            ids.push_back (id);
        EXPECT_EQ (ids, c.ids) << c.what;
    }

    // The table checks only ids, so here the record added later for id 1, with 2 samples, must
    // have replaced the first one, with 8.
    auto replaced = twoGoodRecords();
    replaced.records.push_back (Writer::makeRecord (1, 2));
    CompensationEntryMap entries;
    ASSERT_TRUE (read (replaced, entries));
    EXPECT_EQ (entries.at (1).impulseResponse44100.getNumSamples(), 2);
}

TEST_F (CompensationFiles, ARefusedFileIsReportedOnTheErrorStreamAsOneLineNamingItAndTheFault)
{
    struct Case
    {
        const char* what;
        std::function<void (Writer::File&)> change;
        std::string fault;
    };
    // Each fault text is matched exactly; for a malformed record it names the record's position
    // and the count from the header.
    const Case cases[] = {
        { "wrong header", [] (Writer::File& f) { f.headerText = "compensationz"; }, "it does not begin with \"compensations\"" },
        { "truncated inside the header", [] (Writer::File& f) { f.truncateTo = 20; }, "it ends inside its header" },
        { "second record's end marker wrong",
          [] (Writer::File& f) { f.records[1].first.endMarker = 0x9999; },
          "its record 2 of the 2 its header counts is malformed or runs past the file's end" },
    };
    // Built from the binary path, so every error line names the refused file.
    const auto line = "Aurelith: Refused the compensations file " + binary.getFullPathName().toStdString() + ": ";

    for (const auto& c : cases)
    {
        auto file = twoGoodRecords();
        c.change (file);
        CompensationEntryMap entries;
        std::string errors;
        EXPECT_FALSE (read (file, entries, &errors)) << c.what;
        // Exactly one line, the prefix, the fault and a newline, so no second message may be
        // written for the same refusal.
        EXPECT_EQ (errors, line + c.fault + "\n") << c.what;
        EXPECT_TRUE (entries.empty()) << c.what;
    }

    // A good read must write nothing to the error stream.
    CompensationEntryMap entries;
    std::string errors;
    EXPECT_TRUE (read (twoGoodRecords(), entries, &errors));
    EXPECT_TRUE (errors.empty()) << errors;
}

TEST_F (CompensationFiles, MissingFilesChangeNothingButAnUnusableBundleEmptiesTheMap)
{
    // Establishes a two-entry map, which the failing calls below must leave untouched.
    Writer::write (binary, twoGoodRecords());
    CompensationEntryMap entries;
    ASSERT_TRUE (readCompensationsFile (binary.getFullPathName(), bundle.getFullPathName(), entries));
    ASSERT_EQ (entries.size(), 2u);

    // Missing, empty or folder paths: the map of the earlier call stays.
    for (const auto& [binaryPath, bundlePath] : { std::pair { juce::String(), bundle.getFullPathName() },
                                                  std::pair { binary.getFullPathName(), juce::String() },
                                                  std::pair { temp.child ("none.bin").getFullPathName(), bundle.getFullPathName() },
                                                  std::pair { binary.getFullPathName(), temp.get().getFullPathName() } })
    {
        // Each pair fails before anything is read, so the map from the earlier call keeps its 2
        // entries.
        EXPECT_FALSE (readCompensationsFile (binaryPath, bundlePath, entries));
        EXPECT_EQ (entries.size(), 2u);
    }

    // A bundle that does not parse, or lists nothing: false and empty, the binary file unread.
    for (const char* text : { "{ not json", R"({"ID": 1, "compensations": []})" })
    {
        const auto otherBundle = temp.child ("other.json");
        otherBundle.replaceWithText (text);
        // Unlike a missing file, a bundle that is present but unusable empties the map.
        EXPECT_FALSE (readCompensationsFile (binary.getFullPathName(), otherBundle.getFullPathName(), entries)) << text;
        EXPECT_TRUE (entries.empty()) << text;
        // Restores the two entries, so that the next bundle text is also tested against a full
        // map.
        ASSERT_TRUE (readCompensationsFile (binary.getFullPathName(), bundle.getFullPathName(), entries));
    }

    // A second pair of files replaces the entries of the first.
    const auto userBundle = temp.child ("user/CompensationsBundle.json");
    // Lists only id 3, so the result is one entry instead of a merge with ids 1 and 2.
    Writer::writeBundle (userBundle, 101, 3, "User", { { 3, 1, "Three", "Brandt", "" } });
    Writer::File userFile;
    userFile.records = { Writer::makeRecord (3, 4) };
    const auto userBinary = temp.child ("user/compensations.bin");
    Writer::write (userBinary, userFile);
    ASSERT_TRUE (readCompensationsFile (userBinary.getFullPathName(), userBundle.getFullPathName(), entries));
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries.begin()->first, 3);
}

TEST_F (CompensationFiles, AStopRequestEndsTheReadingBeforeTheNextRecord)
{
    Writer::write (binary, twoGoodRecords());
    // The callback stops once it has answered false answersBeforeStop times. With 0 it stops at
    // the first question, before record 1, so asked is 1. With 1 it answers false once and then
    // stops before record 2, so asked is 2.
    for (const int answersBeforeStop : { 0, 1 })
    {
        LogList::clear();
        int asked = 0;
        CompensationEntryMap entries;
        const bool ok = readCompensationsFile (binary.getFullPathName(), bundle.getFullPathName(), entries,
                                               [&] { return asked++ >= answersBeforeStop; });
        // A stop is a failure: nothing of what was read before it stays.
        EXPECT_FALSE (ok) << answersBeforeStop;
        EXPECT_TRUE (entries.empty()) << answersBeforeStop;
        EXPECT_EQ (asked, answersBeforeStop + 1);
        // LogList stays empty because a stop logs nothing.
        EXPECT_EQ (LogList::size(), 0) << "a stop is not the file's fault: " << LogList::getMessages().joinIntoString ("; ");
    }

    CompensationEntryMap entries;
    // A callback that never asks to stop leaves the reading as it would be without one.
    EXPECT_TRUE (readCompensationsFile (binary.getFullPathName(), bundle.getFullPathName(), entries, [] { return false; }));
    EXPECT_EQ (entries.size(), 2u);
}

TEST (CompensationLists, FirstOfAnIdentifierWinsAndLargeVersionsSurvive)
{
    // Keys are lower-case here. The third element has no "id", so it lands under id 0, and the
    // version exceeds 32 bits.
    const auto list = juce::JSON::parse (R"([
        {"id": 5, "version": 4294967297, "name": "Five", "brand": "Acme", "binFileBaseName": "F"},
        {"id": 5, "version": 1, "name": "Later Five", "brand": "Other", "binFileBaseName": "G"},
        {"ID": 6, "Name": "upper-case keys are not this list's"},
        {"id": 2, "name": "Two"}
    ])");
    std::map<juce::int64, HeadphoneCompensationDescription> compensations;
    compensations[2].Name = "already there";
    // Entry 2 already exists, so the element naming it "Two" does not replace it; the first entry
    // for an id wins, including one already in the map.
    compensationListFromJson (list, compensations);

    ASSERT_EQ (compensations.size(), 3u);
    EXPECT_EQ (compensations.at (5).Name, "Five");
    EXPECT_EQ (compensations.at (5).Version, 4294967297);
    EXPECT_EQ (compensations.at (5).BinFileBaseName, "F");
    EXPECT_TRUE (compensations.at (5).folder.isEmpty());
    EXPECT_EQ (compensations.at (0).Name, ""); // the element without "id"
    EXPECT_EQ (compensations.at (2).Name, "already there");

    // Input that is not an array adds nothing: the size stays 3.
    compensationListFromJson (juce::JSON::parse (R"({"id": 9})"), compensations);
    EXPECT_EQ (compensations.size(), 3u);
}

TEST (CompensationLists, BundleRoundTripKeepsAscendingOrderAndFirstDuplicate)
{
    HeadphoneCompensationBundleDescription bundle;
    bundle.ID = 100;
    bundle.Version = (juce::int64 (1) << 32) + 1;
    bundle.Name = "Bundle";
    bundle.zipFileLink = "";
    // The ids are inserted out of order, yet the written text must list them in ascending order:
    // C3, then C5, then C9.
    for (const juce::int64 id : { 9, 3, 5 })
    {
        bundle.compensations[id].ID = id;
        bundle.compensations[id].Name = "C" + juce::String (id);
        bundle.compensations[id].zipFileLink = "dropped";
    }
    const auto written = compensationBundleToVar (bundle);
    const auto text = juce::JSON::toString (written, true);
    EXPECT_LT (text.indexOf ("\"C3\""), text.indexOf ("\"C5\""));
    EXPECT_LT (text.indexOf ("\"C5\""), text.indexOf ("\"C9\""));
    // The compensations' zipFileLink values are not written out.
    EXPECT_FALSE (text.contains ("dropped"));

    const auto read = compensationBundleFromVar (juce::JSON::parse (text));
    EXPECT_EQ (read.ID, 100);
    EXPECT_EQ (read.Version, (juce::int64 (1) << 32) + 1);
    EXPECT_EQ (read.Name, "Bundle");
    ASSERT_EQ (read.compensations.size(), 3u);
    EXPECT_EQ (read.compensations.at (5).Name, "C5");

    // The bundle uses capitalised keys. Of two compensations with id 4 the first is kept, and a
    // "compensations" value that is an object instead of an array yields none.
    const auto duplicates = compensationBundleFromVar (juce::JSON::parse (
        R"({"compensations": [{"ID": 4, "Name": "first"}, {"ID": 4, "Name": "second"}]})"));
    ASSERT_EQ (duplicates.compensations.size(), 1u);
    EXPECT_EQ (duplicates.compensations.at (4).Name, "first");
    EXPECT_TRUE (compensationBundleFromVar (juce::JSON::parse (R"({"compensations": {"ID": 4}})")).compensations.empty());
}

TEST_F (CompensationFiles, ARecordWhoseResponseWouldRuinTheOutputIsLeftOutAndLogged)
{
    auto file = twoGoodRecords();
    file.records.push_back (Writer::makeRecord (3, 4));
    // Record 1's second block gets an infinity, and record 3's first block gets 3.0e38.
    file.records[0].second.samples[2] = std::numeric_limits<float>::infinity();
    file.records[2].first.samples[1] = 3.0e38f;

    LogList::clear();
    CompensationEntryMap entries;
    // The file as a whole is still accepted; only the two records are left out.
    ASSERT_TRUE (read (file, entries));
    EXPECT_EQ (entries.count (1), 0u);
    EXPECT_EQ (entries.count (2), 1u) << "the sound record between them stays";
    EXPECT_EQ (entries.count (3), 0u);
    const auto log = LogList::getMessages();
    ASSERT_EQ (log.size(), 2) << log.joinIntoString ("\n");
    // One log line per refused record, in record order, naming the id, the file and the reason.
    EXPECT_EQ (log[0], "Refused the compensation 1 of " + binary.getFullPathName() + ": non-finite samples");
    EXPECT_EQ (log[1], "Refused the compensation 3 of " + binary.getFullPathName() + ": a peak above +60 dB");
}

#pragma once

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryFolder.h"

#include <juce_core/juce_core.h>

/** The documents, factory-content, home and cache folders of one test, all below a temporary folder of
    its own (ctest runs test cases as parallel processes). The factory root is not made: a test
    that wants factory content writes into factoryKind (...), which makes it.

    Thread contract: made and destroyed while the test runs no other thread. */
struct LibraryTestEnvironment
{
    testsupport::TemporaryFolder temp;
    const juce::File home = temp.child ("home");
    const juce::File documents = temp.child ("home/Documents");
    const juce::File factoryRoot = temp.child ("factory");
    testsupport::ScopedEnvironmentVariable documentsVariable { "AURELITH_DOCUMENTS_DIR", documents.getFullPathName().toStdString() };
    testsupport::ScopedEnvironmentVariable factoryVariable { "AURELITH_FACTORY_CONTENT_DIR", factoryRoot.getFullPathName().toStdString() };
    testsupport::ScopedEnvironmentVariable homeVariable { "HOME", home.getFullPathName().toStdString() };
    testsupport::ScopedEnvironmentVariable cacheVariable { "XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName().toStdString() };

    juce::File userRoot() const { return documents.getChildFile ("ARNVEK/Aurelith"); }
    juce::File userKind (const char* folderName) const { return userRoot().getChildFile (folderName); }
    juce::File factoryKind (const char* folderName) const { return factoryRoot.getChildFile (folderName); }
};

#include "contentfixtures/CompensationsBinWriter.h"

#include <vector>

/** A compensation bundle in `kindFolder`: "CompensationsBundle.json" listing `listedIds` and
    "compensations.bin" holding one record per ID of `recordIds` (the listed ones when empty),
    each block `length` samples long. */
inline void writeCompensationBundle (const juce::File& kindFolder, const std::vector<juce::uint32>& listedIds,
                                     std::vector<juce::uint32> recordIds = {}, int length = 16)
{
    if (recordIds.empty())
        recordIds = listedIds;

    CompensationsBinWriter::File bin;
    for (const auto id : recordIds)
        bin.records.push_back (CompensationsBinWriter::makeRecord (id, length));
    CompensationsBinWriter::write (kindFolder.getChildFile ("compensations.bin"), bin);

    std::vector<CompensationsBinWriter::ListEntry> entries;
    for (const auto id : listedIds)
        entries.push_back ({ juce::int64 (id), 1, "Model " + juce::String (id), "Brand", "COMP" });
    CompensationsBinWriter::writeBundle (kindFolder.getChildFile ("CompensationsBundle.json"), 1, 1, "Bundle", entries);
}

/** A bundle whose binary file does not read: its header text is wrong. */
inline void writeCorruptCompensationBundle (const juce::File& kindFolder, const std::vector<juce::uint32>& listedIds)
{
    writeCompensationBundle (kindFolder, listedIds);
    CompensationsBinWriter::File bin;
    bin.headerText = "compensationX";
    bin.records.push_back (CompensationsBinWriter::makeRecord (listedIds.front(), 16));
    CompensationsBinWriter::write (kindFolder.getChildFile ("compensations.bin"), bin);
}

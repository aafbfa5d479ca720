#pragma once

#include "content/CompensationEntry.h"
#include "content/HeadphoneCompensationBundleDescription.h"

#include <juce_core/juce_core.h>

#include <functional>

/**
    The files of the compensation bundle: the archive's list "compensations.json" (lower-case
    keys), the stored bundle record "CompensationsBundle.json" and the binary
    "compensations.bin" with two impulse responses per compensation.

    Thread contract: stateless; any thread except the audio thread. readCompensationsFile takes
    no lock: the caller keeps the map's readers away while it runs.
*/

/** Adds the elements of a "compensations.json" array to the map; the first element of an
    identifier wins. Anything but an array adds nothing. */
void compensationListFromJson (const juce::var& list, std::map<juce::int64, HeadphoneCompensationDescription>& compensations);

juce::var compensationBundleToVar (const HeadphoneCompensationBundleDescription& bundle);
HeadphoneCompensationBundleDescription compensationBundleFromVar (const juce::var& value);

/** Fills `entries` from the binary file and the bundle file. When either path is empty or no
    existing regular file (a pipe or a device counts as missing), returns false and leaves
    `entries` as it was; otherwise empties it first. The bundle file is read by the JSON file
    store; one it cannot read lists nothing. True when the whole binary file was read; any fault
    (wrong header, bad block, a length beyond the file's end, a short file) empties the map
    again, gives false and adds a line naming the file and the fault to the log list. Records
    whose identifier the bundle does not list are skipped; a later record of an identifier
    replaces an earlier. `shouldStop`, when given, is asked before each record: a true answer
    ends the reading like a fault (empty map, false, but nothing logged), so a reader on a
    thread that must end does not finish a large file. */
bool readCompensationsFile (const juce::String& binaryFilePath, const juce::String& bundleFilePath, CompensationEntryMap& entries,
                            const std::function<bool()>& shouldStop = {});

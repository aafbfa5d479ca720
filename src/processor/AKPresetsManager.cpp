/*
 * Keeps the processor's preset list. reloadPresets scans the presets folder recursively for preset
 * files and orders them folder by folder. It parses each with the guarded reader and keeps those
 * whose PlugInState child the state writer accepts, then rebuilds the index maps under the lock,
 * numbering from 1. loadPreset and savePreset work through the processor's state writer and hold
 * the lock only around the list and the current index. Index 0 means no current preset throughout,
 * and the edited mark is the processor's atomic, held by reference.
 */
#include "processor/AKPresetsManager.h"

#include "platform/PlatformServices.h"
#include "processor/AKPluginProcessorBase.h"
#include "processor/AKPluginStateXML.h"
#include "processor/foundation/GuardedXMLReader.h"
#include "processor/foundation/ProcessorStateKeys.h"
#include "processor/foundation/UserFolders.h"

#include <algorithm>
#include <vector>

namespace
{
// Serves both as the scan pattern and as the suffix cut from relative names, so a relative name
// never carries the extension.
const juce::String presetExtension (".xml");

bool sortsBefore (const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
}

/**
        Orders preset files folder by folder: the files of a folder first, by path (letter case
        ignored), then the files of each of its sub-folders in the same arrangement, the
        sub-folders in the order of their first file's path.
    */
void sortFolderWise (std::vector<juce::File>& files, const juce::File& folder, const juce::String& separator)
{
    std::vector<juce::File> own;
    std::map<juce::String, std::vector<juce::File>> bySubfolder;
    for (const auto& f : files)
    {
        // Example with folder /P and separator "/": /P/b.xml and /P/A.xml stay in this folder's
        // own list, while /P/Rock/x.xml joins group "Rock". The result is A.xml, b.xml, then
        // Rock/x.xml.
        const auto relative = f.getRelativePathFrom (folder);
        if (relative.contains (separator))
            bySubfolder[relative.upToFirstOccurrenceOf (separator, false, false)].push_back (f);
        else
            own.push_back (f);
    }

    std::sort (own.begin(), own.end(), sortsBefore);

    // The groups are copied out of the map because the map orders keys case-sensitively; the
    // stable sort below reorders the groups by each group's smallest path.
    std::vector<std::pair<juce::String, std::vector<juce::File>>> groups (bySubfolder.begin(), bySubfolder.end());
    for (auto& group : groups)
        sortFolderWise (group.second, folder.getChildFile (group.first), separator);
    std::stable_sort (groups.begin(), groups.end(), [] (const auto& a, const auto& b) {
        // Every group got at least one file through push_back, so min_element never returns the
        // end of an empty range.
        const auto firstA = *std::min_element (a.second.begin(), a.second.end(), sortsBefore);
        const auto firstB = *std::min_element (b.second.begin(), b.second.end(), sortsBefore);
        return sortsBefore (firstA, firstB);
    });

    files = std::move (own);
    for (auto& group : groups)
        files.insert (files.end(), group.second.begin(), group.second.end());
}
}

AKPresetsManager::AKPresetsManager (AKPluginProcessorBase& processorToUse, juce::AudioProcessorValueTreeState& treeState)
    : AKPresetsManager (processorToUse, treeState, presetsFolderLocation())
{
}

AKPresetsManager::AKPresetsManager (AKPluginProcessorBase& processorToUse, juce::AudioProcessorValueTreeState& treeState,
                                    const juce::File& presetsFolderToUse)
    : processor (processorToUse),
      publicTreeState (treeState),
      presetsFolder (presetsFolderToUse),
      subfolderSeparator (PlatformServices::pathSeparator()),
      presetEdited (processorToUse.presetEditedMark)
{
    // A new manager starts the shared mark at false, whatever a previous manager left there.
    presetEdited.store (false);
    copySharedPresetsIfFolderIsNew();
}

void AKPresetsManager::copySharedPresetsIfFolderIsNew()
{
    // An existing folder is left alone even when it is empty; copying happens only for a folder
    // that this call has just created.
    if (presetsFolder.getFullPathName().isNotEmpty() && presetsFolder.isDirectory())
        return;

    if (presetsFolder.getFullPathName().isEmpty() || presetsFolder.createDirectory().failed())
        return;

    // A system without a shared data folder has nothing to copy (its empty path must not be
    // taken for the root folder).
    const auto shared = processor.getSharedDataFolder();
    if (shared.getFullPathName().isEmpty())
        return;

    const auto sharedPresets = shared.getChildFile ("Presets");
    if (sharedPresets.isDirectory())
        sharedPresets.copyDirectoryTo (presetsFolder); // stops at the first failed copy; failures are ignored
}

juce::String AKPresetsManager::relativeNameOf (const juce::File& presetFile) const
{
    if (presetFile.getFullPathName().isEmpty())
        return {};
    return presetFile.getRelativePathFrom (presetsFolder).upToLastOccurrenceOf (presetExtension, false, false);
}

void AKPresetsManager::reloadPresets()
{
    // Everything that touches the disk or the state writer happens before the lock is taken.
    std::vector<juce::File> files;
    // A missing folder gives an empty file list, and the old list is still cleared below.
    if (presetsFolder.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (presetsFolder, true, "*" + presetExtension,
                                                                juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                                juce::File::FollowSymlinks::noCycles))
            files.push_back (entry.getFile());

    sortFolderWise (files, presetsFolder, subfolderSeparator);

    // Candidates are gathered outside the lock. Each state is a copy of the PlugInState child,
    // shared so that loadPreset can pass it to the writer after releasing the lock.
    struct Listed
    {
        juce::String name, displayName, folder;
        bool builtIn;
        std::shared_ptr<const juce::XmlElement> state;
    };
    std::vector<Listed> listed;

    const auto writer = processor.getPluginStateXML();
    for (const auto& file : files)
    {
        // Example with maxSubfolderDepth 2: a file in A/B has the folder "A/B", which splits into
        // two tokens, so it is kept; a file in A/B/C splits into three and is skipped. A folder
        // without a separator is never counted.
        const auto folder = file.getParentDirectory().getRelativePathFrom (presetsFolder);
        if (folder.contains (subfolderSeparator)
            && juce::StringArray::fromTokens (folder, subfolderSeparator, "").size() > maxSubfolderDepth)
            continue;

        // A file that fails to parse, lacks a PlugInState child or is rejected by the writer
        // (another product name or a missing parameter tree) is left out; with no writer, nothing
        // is listed.
        auto root = GuardedXMLReader::readFile (file, GuardedXMLReader::pluginState);
        if (root == nullptr)
            continue;

        auto* state = AKPluginStateXML::findChildIgnoringCase (*root, StateKeys::kPlugInState.toString());
        if (state == nullptr || writer == nullptr || ! writer->isValidStateXml (*state))
            continue;

        listed.push_back ({ relativeNameOf (file), file.getFileNameWithoutExtension(), folder,
                            root->getBoolAttribute (PresetKeys::kBuiltIn.toString(), false),
                            std::make_shared<const juce::XmlElement> (*state) });
    }

    const juce::ScopedLock sl (lock);
    presetNames.clear();
    presetDisplayNames.clear();
    presetFolders.clear();
    presetBuiltIn.clear();
    presetIndexByName.clear();
    presetStates.clear();

    // Indices start at 1 because 0 means no current preset, and they follow the folder-wise order.
    // currentPresetIndex keeps its number across a reload.
    int nextIndex = 1;
    for (auto& preset : listed)
    {
        presetNames[nextIndex] = preset.name;
        presetDisplayNames[nextIndex] = preset.displayName;
        presetFolders[nextIndex] = preset.folder;
        presetBuiltIn[nextIndex] = preset.builtIn;
        presetIndexByName.emplace (preset.name, nextIndex);
        presetStates[nextIndex] = std::move (preset.state);
        ++nextIndex;
    }
}

bool AKPresetsManager::loadPreset (int index)
{
    std::shared_ptr<const juce::XmlElement> state;
    {
        const juce::ScopedLock sl (lock);
        if (presetNames.count (index) == 0)
        {
            // An index that is not listed also clears the current preset.
            currentPresetIndex = 0;
            return false;
        }
        currentPresetIndex = index;
        // A preset written by savePreset saves an empty name, which matches no listed preset
        // during the restore, so the index set here stays.
        state = presetStates[index];
    }

    if (auto writer = processor.getPluginStateXML(); writer != nullptr && state != nullptr)
        writer->restoreStateFromXml (*state);

    // Cleared after the restore because restoring sets parameters, and their listener raises the
    // mark.
    presetEdited.store (false);
    return true;
}

int AKPresetsManager::savePreset (const juce::File& target, bool overwrite)
{
    auto writer = processor.getPluginStateXML();
    if (writer == nullptr)
        return noStateWriter;

    // An empty target skips this test and then fails below with writeFailed.
    if (target.getFullPathName().isNotEmpty() && target.exists() && ! overwrite)
        return targetExists;

    // The mark is cleared before writing and stays cleared even when the write fails.
    presetEdited.store (false);

    auto stateXml = writer->createStateXml();
    if (stateXml == nullptr)
        return writeFailed;

    // The preset keeps both parameter trees and the non-parameter values, but its preset path and
    // edited mark are blanked, so loading the preset later does not point the manager at any file.
    auto state = juce::ValueTree::fromXml (*stateXml);
    auto presetInfo = state.getChildWithName (StateKeys::kLastPresetInfo);
    presetInfo.setProperty (StateKeys::kName, juce::String(), nullptr);
    presetInfo.setProperty (StateKeys::kEdited, false, nullptr);

    juce::ValueTree preset (PresetKeys::kPlugInPreset);
    preset.setProperty (PresetKeys::kBuiltIn, false, nullptr);
    preset.appendChild (state, nullptr);

    // The framework writes through a temporary file and swaps it in, so a failed write keeps
    // the old file.
    auto xml = preset.createXml();
    if (xml == nullptr || target.getFullPathName().isEmpty() || ! xml->writeTo (target))
        return writeFailed;

    // The reload lists the new file, which is then looked up by its relative name. A target
    // outside the folder, nested deeper than maxSubfolderDepth, or without the .xml extension is
    // not listed and leaves index 0.
    reloadPresets();

    const juce::ScopedLock sl (lock);
    const auto it = presetIndexByName.find (relativeNameOf (target));
    currentPresetIndex = it != presetIndexByName.end() ? it->second : 0;
    return saved;
}

void AKPresetsManager::setCurrentPreset (const juce::File& presetFile, bool edited)
{
    const juce::ScopedLock sl (lock);
    // An unlisted file leaves the current index unchanged, but the edited mark is set in every
    // case.
    if (const auto it = presetIndexByName.find (relativeNameOf (presetFile)); it != presetIndexByName.end())
        currentPresetIndex = it->second;
    presetEdited.store (edited);
}

juce::File AKPresetsManager::getCurrentPresetFile()
{
    const juce::ScopedLock sl (lock);
    // The file is rebuilt from the stored relative name; index 0 is never listed, so it gives an
    // empty file.
    if (const auto it = presetNames.find (currentPresetIndex); it != presetNames.end())
        return presetsFolder.getChildFile (it->second + presetExtension);
    return {};
}

bool AKPresetsManager::resetToDefaults()
{
    // Each change notifies the host and the tree listeners; for public parameters this raises the
    // edited mark, and nothing here clears it.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    const juce::ScopedLock sl (lock);
    currentPresetIndex = 0;
    return true;
}

int AKPresetsManager::getCurrentPresetIndex()
{
    const juce::ScopedLock sl (lock);
    return currentPresetIndex;
}

// The getters return copies taken under the lock, so callers can keep using them while a reload
// rebuilds the maps.
std::map<int, juce::String> AKPresetsManager::getPresetNames()
{
    const juce::ScopedLock sl (lock);
    return presetNames;
}

std::map<int, juce::String> AKPresetsManager::getPresetDisplayNames()
{
    const juce::ScopedLock sl (lock);
    return presetDisplayNames;
}

std::map<int, juce::String> AKPresetsManager::getPresetFolders()
{
    const juce::ScopedLock sl (lock);
    return presetFolders;
}

std::map<int, bool> AKPresetsManager::getPresetBuiltIn()
{
    const juce::ScopedLock sl (lock);
    return presetBuiltIn;
}

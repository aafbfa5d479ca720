/*
 * Drives the presets manager through PresetProcessor on temporary folders. Files written by
 * writePreset are listed by reloadPresets, loaded by index, saved back, recorded in the plugin
 * state, and copied from a shared folder into a new user folder. Listed presets are numbered from
 * 1, and 0 means no preset is current. A later parameter change sets the edited mark, while a load
 * or save clears it. Processors built without a state writer show what the manager does when it
 * can neither validate nor write.
 */
#include "processor/AKPresetsManager.h"
#include "processor/AKPluginProcessorBase.h"
#include "processor/AKPluginStateXML.h"
#include "processor/NonParameterDataManager.h"
#include "processor/foundation/GuardedXMLReader.h"
#include "support/TemporaryFolder.h"
#include "support/XmlTreeSize.h"

#include <gtest/gtest.h>

#include <tuple>

using testsupport::TemporaryFolder;

namespace
{
/** A processor with a store, a state writer and a presets manager on test folders. */
struct PresetProcessor final : AKPluginProcessorBase
{
    // sharedFolder is what getSharedDataFolder returns; passing false for withStateWriter leaves
    // out the state writer that the manager needs to validate and write presets.
    explicit PresetProcessor (const juce::File& sharedFolder = {}, bool withStateWriter = true)
        : sharedDataFolder (sharedFolder)
    {
        createNonParameterDataManager();
        if (withStateWriter)
            createPluginStateXML();
    }

    // Building the manager creates a missing folder and, when it is new, fills it from the shared
    // folder's Presets subfolder, so the shared folder must be ready first.
    void usePresetsFolder (const juce::File& folder)
    {
        presetsManager = std::make_shared<AKPresetsManager> (*this, publicTreeState, folder);
    }

    void createNonParameterDataManager() override
    {
        auto store = std::make_shared<NonParameterDataManager>();
        store->registerKeys();
        nonParameterDataManager = std::move (store);
    }

    juce::File getSharedDataFolder() override { return sharedDataFolder; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    // Dereferences the manager set by usePresetsFolder, so that call must come first.
    AKPresetsManager& presets() { return *getPresetsManager(); }

    float volume()
    {
        auto* p = publicTreeState.getParameter ("Volume");
        return p->convertFrom0to1 (p->getValue());
    }
    void setVolume (float dB)
    {
        auto* p = publicTreeState.getParameter ("Volume");
        p->setValueNotifyingHost (p->convertTo0to1 (dB));
    }

    juce::File sharedDataFolder;
};

/** Writes a preset file holding the processor's state with the given volume. */
void writePreset (const juce::File& file, float volume, const char* builtIn = nullptr, const char* productName = "Aurelith")
{
    // The state comes from a fresh processor, so apart from Volume every value is a default.
    PresetProcessor source;
    source.setVolume (volume);
    auto state = source.getPluginStateXML()->createStateXml();
    // The product name is overwritten after the state is built, so a preset can claim another
    // product.
    state->setAttribute ("ProductName", productName);

    juce::XmlElement root ("PlugInPreset");
    // BuiltIn is written only when given and as raw text, so odd values like " yes" can be tried.
    if (builtIn != nullptr)
        root.setAttribute ("BuiltIn", builtIn);
    root.addChildElement (state.release());
    // Creates the preset's folder first so presets can go into nested subfolders.
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (root.writeTo (file)) << file.getFullPathName();
}

// Checks that the keys run 1, 2, 3 and so on with no gap, and returns the values in key order.
std::vector<juce::String> valuesOf (const std::map<int, juce::String>& map)
{
    std::vector<juce::String> values;
    int expectedIndex = 1;
    for (const auto& [index, value] : map)
    {
        EXPECT_EQ (index, expectedIndex++);
        values.push_back (value);
    }
    return values;
}

using Names = std::vector<juce::String>;
}

TEST (AKPresetsManager, ListsPresetsFolderByFolderUpToTwoLevelsDeep)
{
    TemporaryFolder folder;
    const auto presets = folder.child ("Presets");
    writePreset (presets.getChildFile ("b.xml"), 1.0f);
    writePreset (presets.getChildFile ("A.xml"), 2.0f, "1");
    writePreset (presets.getChildFile ("z/x.xml"), 3.0f, "0");
    // Three folder levels below the presets folder, one more than is listed.
    writePreset (presets.getChildFile ("sub/deep/deeper/e.xml"), 4.0f);
    writePreset (presets.getChildFile ("sub/deep/d.xml"), 5.0f);
    // A BuiltIn of " yes" does not count as built in; here only "1" does.
    writePreset (presets.getChildFile ("sub/c.xml"), 6.0f, " yes");

    PresetProcessor p;
    p.usePresetsFolder (presets);
    auto& manager = p.presets();
    manager.reloadPresets();

    // Names are paths relative to the presets folder without the .xml extension. Top-level files
    // come first, sorted ignoring letter case, so A precedes b.
    EXPECT_EQ (valuesOf (manager.getPresetNames()), (Names { "A", "b", "sub/c", "sub/deep/d", "z/x" }));
    EXPECT_EQ (valuesOf (manager.getPresetDisplayNames()), (Names { "A", "b", "c", "d", "x" }));
    // Top-level presets report "." as their folder.
    EXPECT_EQ (valuesOf (manager.getPresetFolders()), (Names { ".", ".", "sub", "sub/deep", "z" }));
    EXPECT_EQ (manager.getPresetBuiltIn(), (std::map<int, bool> { { 1, true }, { 2, false }, { 3, true }, { 4, false }, { 5, false } }));
    // Reloading leaves no preset current.
    EXPECT_EQ (manager.getCurrentPresetIndex(), 0);
}

TEST (AKPresetsManager, SubfoldersFollowTheirFolderInPathOrderIgnoringLetterCase)
{
    TemporaryFolder folder;
    const auto presets = folder.child ("Presets");
    for (const char* name : { "sub0/w.xml", "sub/c.xml", "sub-a/y.xml", "B/k.xml", "a/m.xml", "top.xml" })
        writePreset (presets.getChildFile (name), 0.0f);

    PresetProcessor p;
    p.usePresetsFolder (presets);
    p.presets().reloadPresets();
    // Whole relative paths are compared character by character, ignoring case. '-' sorts before
    // '/', which sorts before '0', so sub-a/y precedes sub/c and sub/c precedes sub0/w.
    EXPECT_EQ (valuesOf (p.presets().getPresetNames()), (Names { "top", "a/m", "B/k", "sub-a/y", "sub/c", "sub0/w" }));
}

TEST (AKPresetsManager, FilesThatAreNoPresetOfThisProductTakeNoIndex)
{
    TemporaryFolder folder;
    const auto presets = folder.child ("Presets");
    writePreset (presets.getChildFile ("1 good.xml"), 0.0f);
    writePreset (presets.getChildFile ("2 other product.xml"), 0.0f, "1", "Other");
    writePreset (presets.getChildFile (".3 hidden.xml"), 0.0f);
    ASSERT_TRUE (presets.getChildFile ("4 not xml.xml").replaceWithText ("not < xml"));
    ASSERT_TRUE (presets.getChildFile ("5 no state.xml").replaceWithText ("<PlugInPreset BuiltIn=\"1\"><Other/></PlugInPreset>"));
    writePreset (presets.getChildFile ("6 text.txt"), 0.0f);
    writePreset (presets.getChildFile ("7 good.xml"), 0.0f);

    PresetProcessor p;
    p.usePresetsFolder (presets);
    p.presets().reloadPresets();
    // Another product's preset, a dot-prefixed name, non-XML text, a preset without a PlugInState
    // child and a .txt file are all skipped, so the two good files take indices 1 and 2.
    EXPECT_EQ (valuesOf (p.presets().getPresetNames()), (Names { "1 good", "7 good" }));

    // Without a state writer nothing can be validated, so nothing is listed.
    PresetProcessor noWriter ({}, false);
    noWriter.usePresetsFolder (presets);
    noWriter.presets().reloadPresets();
    EXPECT_TRUE (noWriter.presets().getPresetNames().empty());
}

TEST (AKPresetsManager, APresetAtTheStatesElementBoundIsListedAndOneMoreIsNot)
{
    TemporaryFolder folder;
    const auto presets = folder.child ("Presets");
    for (const auto& [name, volume, beyond] : { std::tuple ("at", 4.0f, 0), std::tuple ("over", 5.0f, 1) })
    {
        const auto file = presets.getChildFile (juce::String (name) + ".xml");
        writePreset (file, volume);
        auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        auto* values = xml->getChildByName ("PlugInState")->getChildByName ("NonParData");
        // Counts elements over the whole file, PlugInPreset root included, and brings "at" to the
        // bound and "over" one past it; their volumes differ so the loaded one is known.
        for (auto n = GuardedXMLReader::pluginState.maximumElements - testsupport::sizeOf (*xml).elements + (size_t) beyond; n > 0; --n)
            values->prependChildElement (new juce::XmlElement ("e"));
        ASSERT_TRUE (xml->writeTo (file));
    }

    PresetProcessor p;
    p.usePresetsFolder (presets);
    p.presets().reloadPresets();
    EXPECT_EQ (valuesOf (p.presets().getPresetNames()), (Names { "at" }));
    // at is the only listed preset, so index 1 applies its 4 dB.
    ASSERT_TRUE (p.presets().loadPreset (1));
    EXPECT_FLOAT_EQ (p.volume(), 4.0f);
}

TEST (AKPresetsManager, LoadingAppliesThePresetAndClearsTheEditedMark)
{
    TemporaryFolder folder;
    const auto presets = folder.child ("Presets");
    writePreset (presets.getChildFile ("a.xml"), -7.0f);
    writePreset (presets.getChildFile ("b.xml"), 9.0f);

    PresetProcessor p;
    p.usePresetsFolder (presets);
    auto& manager = p.presets();
    manager.reloadPresets();

    // Index 2 is b.xml, which sorts after a.xml.
    ASSERT_TRUE (manager.loadPreset (2));
    EXPECT_FLOAT_EQ (p.volume(), 9.0f);
    EXPECT_EQ (manager.getCurrentPresetIndex(), 2);
    EXPECT_FALSE (manager.isPresetEdited());
    EXPECT_EQ (manager.getCurrentPresetFile(), presets.getChildFile ("b.xml"));

    // A parameter change after loading marks the preset edited.
    p.setVolume (1.0f);
    EXPECT_TRUE (manager.isPresetEdited());

    for (int index : { 0, 3, -1 })
    {
        // A valid load comes first, so each failing index must clear the current preset rather
        // than find it already clear.
        ASSERT_TRUE (manager.loadPreset (1));
        EXPECT_FALSE (manager.loadPreset (index)) << index;
        EXPECT_EQ (manager.getCurrentPresetIndex(), 0) << index;
        EXPECT_EQ (manager.getCurrentPresetFile(), juce::File()) << index;
    }
}

TEST (AKPresetsManager, SavingWritesAPresetFileAndMakesItCurrent)
{
    TemporaryFolder folder;
    const auto presets = folder.child ("Presets");
    writePreset (presets.getChildFile ("a.xml"), -7.0f);

    PresetProcessor p;
    p.usePresetsFolder (presets);
    auto& manager = p.presets();
    manager.reloadPresets();

    const auto existing = presets.getChildFile ("a.xml");
    const auto before = existing.loadFileAsString();
    p.setVolume (4.0f);
    // Without overwrite, an existing file is left untouched and the edited mark stays.
    EXPECT_EQ (manager.savePreset (existing, false), AKPresetsManager::targetExists);
    EXPECT_EQ (existing.loadFileAsString(), before);
    EXPECT_TRUE (manager.isPresetEdited());

    const auto target = presets.getChildFile ("mine/Loud.xml");
    ASSERT_TRUE (target.getParentDirectory().createDirectory().wasOk());
    // The target's folder has to exist; the missing-folder case below shows saving does not create
    // one.
    EXPECT_EQ (manager.savePreset (target, false), AKPresetsManager::saved);
    // The new file is listed straight after saving and takes index 2.
    EXPECT_EQ (valuesOf (manager.getPresetNames()), (Names { "a", "mine/Loud" }));
    EXPECT_EQ (manager.getCurrentPresetIndex(), 2);
    EXPECT_EQ (manager.getCurrentPresetFile(), target);
    EXPECT_FALSE (manager.isPresetEdited());

    const auto text = target.loadFileAsString();
    // The file starts with the XML declaration and a CR LF line break.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PlugInPreset");
    EXPECT_EQ (xml->getStringAttribute ("BuiltIn"), "0");
    auto* info = xml->getChildByName ("PlugInState")->getChildByName ("LastPresetInfo");
    // The state stored inside a preset names no preset and is not marked edited.
    EXPECT_EQ (info->getStringAttribute ("Name"), "");
    EXPECT_EQ (info->getStringAttribute ("Edited"), "0");

    p.setVolume (-1.0f);
    EXPECT_TRUE (manager.isPresetEdited());
    // With overwrite allowed, saving replaces a.xml and makes index 1 current.
    EXPECT_EQ (manager.savePreset (existing, true), AKPresetsManager::saved);
    EXPECT_EQ (manager.getCurrentPresetIndex(), 1);
    ASSERT_TRUE (manager.loadPreset (2));
    EXPECT_FLOAT_EQ (p.volume(), 4.0f);
    ASSERT_TRUE (manager.loadPreset (1));
    EXPECT_FLOAT_EQ (p.volume(), -1.0f);

    // Outside the presets folder: saved, but not listed, so no preset is current.
    EXPECT_EQ (manager.savePreset (folder.child ("elsewhere.xml"), false), AKPresetsManager::saved);
    EXPECT_EQ (manager.getCurrentPresetIndex(), 0);

    // A missing parent folder and an empty File both fail to write.
    EXPECT_EQ (manager.savePreset (folder.child ("missing/folder.xml"), false), AKPresetsManager::writeFailed);
    EXPECT_EQ (manager.savePreset ({}, false), AKPresetsManager::writeFailed);

    PresetProcessor noWriter ({}, false);
    noWriter.usePresetsFolder (presets);
    // Without a state writer nothing is written, not even an empty file.
    EXPECT_EQ (noWriter.presets().savePreset (presets.getChildFile ("n.xml"), false), AKPresetsManager::noStateWriter);
    EXPECT_FALSE (presets.getChildFile ("n.xml").exists());
}

TEST (AKPresetsManager, TheStateCarriesTheCurrentPresetAndItsEditedMark)
{
    TemporaryFolder folder;
    const auto presets = folder.child ("Presets");
    writePreset (presets.getChildFile ("x/One.xml"), 3.0f);

    PresetProcessor saved;
    saved.usePresetsFolder (presets);
    saved.presets().reloadPresets();
    ASSERT_TRUE (saved.presets().loadPreset (1));
    saved.setVolume (2.0f);

    juce::MemoryBlock blob;
    saved.getStateInformation (blob);
    // Reads past the blob header and returns the PlugInState element.
    auto xml = AKPluginProcessorBase::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    auto* info = xml->getChildByName ("LastPresetInfo");
    // The current preset is stored by its full path, and the volume change after loading sets
    // Edited to 1.
    EXPECT_EQ (info->getStringAttribute ("Name"), presets.getChildFile ("x/One.xml").getFullPathName());
    EXPECT_EQ (info->getStringAttribute ("Edited"), "1");

    PresetProcessor fresh;
    fresh.usePresetsFolder (presets);
    fresh.presets().reloadPresets();
    // The list is loaded before the restore, so the stored path can be matched to index 1.
    fresh.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (fresh.presets().getCurrentPresetIndex(), 1);
    EXPECT_TRUE (fresh.presets().isPresetEdited());
    EXPECT_FLOAT_EQ (fresh.volume(), 2.0f);

    // A name that is not a full path selects nothing and is not resolved against the current folder.
    info->setAttribute ("Name", "x/One.xml");
    info->setAttribute ("Edited", "0");
    PresetProcessor other;
    other.usePresetsFolder (presets);
    other.presets().reloadPresets();
    // Restores straight from the element, without a blob.
    other.getPluginStateXML()->restoreStateFromXml (*xml);
    EXPECT_EQ (other.presets().getCurrentPresetIndex(), 0);
    EXPECT_FALSE (other.presets().isPresetEdited());
}

TEST (AKPresetsManager, SharedPresetsAreCopiedOnlyIntoANewPresetsFolder)
{
    TemporaryFolder folder;
    const auto shared = folder.child ("Shared");
    writePreset (shared.getChildFile ("Presets/Factory.xml"), 1.0f, "1");
    writePreset (shared.getChildFile ("Presets/Genre/Rock.xml"), 2.0f, "1");

    const auto userPresets = folder.child ("User/Presets");
    {
        PresetProcessor p (shared);
        // The user folder does not exist yet, so building the manager copies the shared presets,
        // subfolders included.
        p.usePresetsFolder (userPresets);
        EXPECT_TRUE (userPresets.getChildFile ("Factory.xml").existsAsFile());
        EXPECT_TRUE (userPresets.getChildFile ("Genre/Rock.xml").existsAsFile());
        p.presets().reloadPresets();
        EXPECT_EQ (valuesOf (p.presets().getPresetNames()), (Names { "Factory", "Genre/Rock" }));
    }

    // Deleting a copied file and adding a shared one shows whether a second manager copies again.
    ASSERT_TRUE (userPresets.getChildFile ("Factory.xml").deleteFile());
    writePreset (shared.getChildFile ("Presets/New.xml"), 3.0f, "1");
    {
        PresetProcessor p (shared);
        p.usePresetsFolder (userPresets);
        EXPECT_FALSE (userPresets.getChildFile ("Factory.xml").exists());
        // The folder already exists, so nothing is copied: the deleted file stays gone and the new
        // shared one is not added.
        EXPECT_FALSE (userPresets.getChildFile ("New.xml").exists());
    }

    // Without a shared data folder (any system but Windows and macOS) a new folder stays empty.
    const auto otherUser = folder.child ("Other/Presets");
    // This processor's shared folder is the default empty File.
    PresetProcessor p;
    p.usePresetsFolder (otherUser);
    EXPECT_TRUE (otherUser.isDirectory());
    EXPECT_EQ (otherUser.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (AKPresetsManager, ResetToDefaultsAndSetCurrentPreset)
{
    TemporaryFolder folder;
    const auto presets = folder.child ("Presets");
    writePreset (presets.getChildFile ("a.xml"), -7.0f);

    PresetProcessor p;
    p.usePresetsFolder (presets);
    auto& manager = p.presets();
    manager.reloadPresets();
    ASSERT_TRUE (manager.loadPreset (1));

    auto* pluginState = p.publicTreeState.getParameter ("PluginState");
    // PluginState moves off its default of 1 so the reset can be seen.
    pluginState->setValueNotifyingHost (0.0f);
    // Resetting brings Volume and PluginState back to their defaults, clears the current preset
    // and marks the state edited.
    EXPECT_TRUE (manager.resetToDefaults());
    EXPECT_FLOAT_EQ (p.volume(), 0.0f);
    EXPECT_FLOAT_EQ (pluginState->getValue(), 1.0f);
    EXPECT_EQ (manager.getCurrentPresetIndex(), 0);
    EXPECT_TRUE (manager.isPresetEdited());

    // Selects a listed file and clears the edited mark as requested.
    manager.setCurrentPreset (presets.getChildFile ("a.xml"), false);
    EXPECT_EQ (manager.getCurrentPresetIndex(), 1);
    EXPECT_FALSE (manager.isPresetEdited());

    // An unlisted file leaves index 1 current but still sets the edited mark as requested.
    manager.setCurrentPreset (presets.getChildFile ("unlisted.xml"), true);
    EXPECT_EQ (manager.getCurrentPresetIndex(), 1);
    EXPECT_TRUE (manager.isPresetEdited());
}

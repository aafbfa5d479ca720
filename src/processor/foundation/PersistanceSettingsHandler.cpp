/*
 * Keeps seven user settings in memory and mirrors them to one JSON file through the base class's
 * readJSON and writeJSON. getSharedInstance gives every caller the same loaded object for as long
 * as any holder keeps it. Each setter takes the recursive mutex, changes one value and calls save,
 * which locks again and writes all seven values. load gives each missing key its default, and
 * first keeps a malformed file aside as a ".bad" sibling and logs the refusal.
 */
#include "processor/foundation/PersistanceSettingsHandler.h"

#include "platform/PlatformServices.h"
#include "platform/RegularFileInputStream.h"
#include "processor/foundation/JSONFileStore.h"
#include "processor/foundation/LogList.h"
#include "processor/foundation/ProcessorStateKeys.h"
#include "processor/foundation/UserFolders.h"
#include "processor/foundation/VersionNumber.h"

using Lock = std::lock_guard<std::recursive_mutex>;

namespace
{
/** Settings files are a few hundred bytes; a larger malformed one is moved aside, not copied. */
constexpr juce::int64 largestCopiedFile = 64 * 1024 * 1024;

/** Keeps a settings file that does not read as settings beside it as "<name>.bad", so the
    defaults written next do not take the user's values without a trace. The file itself is
    left for the next save to replace, so a link stays a link. */
void keepMalformedFile (const juce::File& file, const juce::String& problem)
{
    // For Settings.json this is Settings.json.bad in the same folder, so keeping a second
    // malformed file replaces the earlier copy.
    const auto kept = file.getSiblingFile (file.getFileName() + ".bad");
    juce::MemoryBlock bytes;
    bool keptIt = false;
    // A readable file is copied, so the original stays in place; one above the size limit is moved
    // instead; a file that is not regular or cannot be read keeps nothing and is only logged.
    switch (RegularFileInputStream::readWhole (file, largestCopiedFile, bytes))
    {
        case RegularFileInputStream::Outcome::ok:
            keptIt = writeFileReplacing (kept, bytes.getData(), bytes.getSize()).wasOk();
            break;
        case RegularFileInputStream::Outcome::tooLarge:
            keptIt = ! kept.isDirectory() && file.moveFileTo (kept);
            break;
        case RegularFileInputStream::Outcome::notRegular:
        case RegularFileInputStream::Outcome::readFailed:
            break;
    }
    // Example: a cut-off file logs "...does not read as settings (<parser message>); kept as
    // Settings.json.bad, defaults used".
    addLogMessage ("The settings file " + file.getFullPathName() + " does not read as settings (" + problem + "); "
                   + (keptIt ? "kept as " + kept.getFileName() + ", defaults used" : juce::String ("defaults used")));
}
}

// The path is worked out once here, so the object stays on that file for its whole life.
PersistanceSettingsHandler::PersistanceSettingsHandler() : PersistanceSettingsHandler (getSettingsFile()) {}

PersistanceSettingsHandler::PersistanceSettingsHandler (const juce::File& settingsFile) : AKJSONFileHandler (settingsFile) {}

std::shared_ptr<PersistanceSettingsHandler> PersistanceSettingsHandler::getSharedInstance()
{
    // Held weakly: the object lives while a processor holds it and is gone before the
    // framework's statics are torn down when the module unloads.
    static std::mutex instanceMutex;
    static std::weak_ptr<PersistanceSettingsHandler> instance;

    const std::lock_guard<std::mutex> lock (instanceMutex);
    // While any shared_ptr still holds the object, that object is returned; after the last one is
    // released, the next call builds a fresh object and reads the file again.
    if (auto existing = instance.lock())
        return existing;

    // It is loaded before it is published and while instanceMutex is held, so a second first
    // caller waits and receives the loaded object, never one still at its defaults.
    auto created = std::make_shared<PersistanceSettingsHandler>();
    created->load();
    instance = created;
    return created;
}

juce::File PersistanceSettingsHandler::getSettingsFile()
{
    return PlatformServices::childOf (getUserDocumentsFolder(), { "ARNVEK", "Aurelith", "Settings", "Settings.json" });
}

void PersistanceSettingsHandler::load()
{
    const Lock lock (mutex);
    // An empty path or an absent file returns before any value is touched, so the member defaults
    // or the values loaded earlier remain.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    juce::var content;
    if (const auto read = readJSON (content); read.failed())
    {
        // "File not found": no regular file (a pipe, a device), nothing of the user's to keep.
        if (read.getErrorMessage() != "File not found")
            keepMalformedFile (file, read.getErrorMessage());
        return;
    }

    using namespace SettingsKeys;
    auto* object = content.getDynamicObject();
    // Void content passes without a log. Anything else that is not an object, such as an array, is
    // kept aside, and the code then goes on, so every value below takes its default.
    if (object == nullptr && ! content.isVoid())
        keepMalformedFile (file, "no JSON object");
    // has is false whenever object is null, so get is only reached with a non-null object.
    auto has = [object] (const juce::Identifier& key) { return object != nullptr && object->hasProperty (key); };
    auto get = [object] (const juce::Identifier& key) { return object->getProperty (key); };

    // Defaults for missing keys: tooltips on, both flags off, both update texts empty, both ids 0.
    tooltipsEnabled = has (kTooltipsEnabled) ? (bool) get (kTooltipsEnabled) : true;
    onboardShown = has (kOnboardShown) ? (bool) get (kOnboardShown) : false;
    newUpdateVersion = has (kNewUpdateVersion) ? get (kNewUpdateVersion).toString() : juce::String();
    newUpdateLink = has (kNewUpdateLink) ? get (kNewUpdateLink).toString() : juce::String();
    newUpdateSkipThisVersion = has (kNewUpdateSkipThisVersion) ? (bool) get (kNewUpdateSkipThisVersion) : false;
    userHeadphoneCompensation = has (kUserHeadphoneCompensation) ? (juce::int64) get (kUserHeadphoneCompensation) : 0;
    userBinauralProfile = has (kUserBinauralProfile) ? (juce::int64) get (kUserBinauralProfile) : 0;
}

void PersistanceSettingsHandler::save()
{
    const Lock lock (mutex);
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
        folder.createDirectory();

    using namespace SettingsKeys;
    // All seven keys go out on every save, so a file that lacks keys is completed by the next
    // setter.
    const JSONPropertyMap values {
        { kTooltipsEnabled, tooltipsEnabled },
        { kOnboardShown, onboardShown },
        { kNewUpdateVersion, newUpdateVersion },
        { kNewUpdateLink, newUpdateLink },
        { kNewUpdateSkipThisVersion, newUpdateSkipThisVersion },
        { kUserHeadphoneCompensation, userHeadphoneCompensation },
        { kUserBinauralProfile, userBinauralProfile },
    };
    writeJSON (makeJSONObject (values));
}

void PersistanceSettingsHandler::setTooltipsEnabled (bool enabled)
{
    const Lock lock (mutex);
    tooltipsEnabled = enabled;
    // save takes the same recursive mutex again on this thread; a plain mutex would deadlock here.
    save();
}

void PersistanceSettingsHandler::setOnboardShown()
{
    const Lock lock (mutex);
    onboardShown = true;
    save();
}

void PersistanceSettingsHandler::setNewUpdateSkipThisVersion (bool skip)
{
    const Lock lock (mutex);
    newUpdateSkipThisVersion = skip;
    save();
}

void PersistanceSettingsHandler::setUserHeadphoneCompensation (juce::int64 id)
{
    const Lock lock (mutex);
    userHeadphoneCompensation = id;
    save();
}

void PersistanceSettingsHandler::setUserBinauralProfile (juce::int64 id)
{
    const Lock lock (mutex);
    userBinauralProfile = id;
    save();
}

void PersistanceSettingsHandler::storeSoftwareUpdate (const juce::String& version, const juce::String& link)
{
    const Lock lock (mutex);
    // Example: stored "1.2.0" packs to 16908288 and an offer of "1.3.0" packs to 16973824, so the
    // skip mark clears. An equal or older offer keeps the mark, but its version and link still
    // replace the stored ones.
    if (VersionNumber (newUpdateVersion).packed < VersionNumber (version).packed)
        newUpdateSkipThisVersion = false;

    newUpdateVersion = version;
    newUpdateLink = link;
    save();
}

bool PersistanceSettingsHandler::getTooltipsEnabled() const
{
    const Lock lock (mutex);
    return tooltipsEnabled;
}
bool PersistanceSettingsHandler::getOnboardShown() const
{
    const Lock lock (mutex);
    return onboardShown;
}
juce::String PersistanceSettingsHandler::getNewUpdateVersion() const
{
    const Lock lock (mutex);
    return newUpdateVersion;
}
juce::String PersistanceSettingsHandler::getNewUpdateLink() const
{
    const Lock lock (mutex);
    return newUpdateLink;
}
bool PersistanceSettingsHandler::getNewUpdateSkipThisVersion() const
{
    const Lock lock (mutex);
    return newUpdateSkipThisVersion;
}
juce::int64 PersistanceSettingsHandler::getUserHeadphoneCompensation() const
{
    const Lock lock (mutex);
    return userHeadphoneCompensation;
}
juce::int64 PersistanceSettingsHandler::getUserBinauralProfile() const
{
    const Lock lock (mutex);
    return userBinauralProfile;
}

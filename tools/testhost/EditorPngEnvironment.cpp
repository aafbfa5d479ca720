#include "testhost/EditorPngEnvironment.h"

#include "platform/PlatformServices.h"
#include "processor/foundation/JSONFileStore.h"
#include "processor/foundation/PersistanceSettingsHandler.h"
#include "processor/foundation/ProcessorStateKeys.h"
#include "service/ContentStatusHandler.h"
#include "service/ServiceConfiguration.h"
#include "service/TokensDescription.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
void setVariable (const char* name, const juce::String& value) { ::setenv (name, value.toRawUTF8(), 1); }

/** "true"/"false" or "1"/"0"; false with nothing set for any other text. */
bool parseSwitch (const juce::String& text, bool& value)
{
    if (text == "true" || text == "1")
        value = true;
    else if (text == "false" || text == "0")
        value = false;
    else
        return false;
    return true;
}
} // namespace

EditorPngEnvironment::EditorPngEnvironment()
    // The process id in the name: runs started together would otherwise pick the same free name.
    : root (PlatformServices::getTemporaryFolder().getNonexistentChildFile ("aurelith-editor-png-" + juce::String ((int) ::getpid()), {}, false))
{
}

EditorPngEnvironment::~EditorPngEnvironment()
{
    if (root.isDirectory())
        root.deleteRecursively();
}

bool EditorPngEnvironment::prepare (const juce::File& library, juce::String& error)
{
    if (! root.createDirectory())
    {
        error = "cannot make " + root.getFullPathName();
        return false;
    }
    setVariable ("AURELITH_DOCUMENTS_DIR", getDocumentsFolder().getFullPathName());
    // Port 1 on the loopback refuses at once: the start-up pass finds the machine offline and
    // leaves a stored session alone.
    setVariable ("AURELITH_SERVICE_URL", "http://127.0.0.1:1/api/v3/aurelith");
    setVariable ("AURELITH_REACHABILITY_TARGET", "127.0.0.1:1");

    if (library == juce::File())
        return getDocumentsFolder().createDirectory().wasOk();

    if (! library.isDirectory())
    {
        error = "no library folder " + library.getFullPathName();
        return false;
    }
    const auto libraryRoot = PlatformServices::getUserLibraryRoot();
    const auto factory = root.getChildFile ("Factory");
    if (! libraryRoot.createDirectory() || ! factory.createDirectory() || ! library.copyDirectoryTo (libraryRoot))
    {
        error = "cannot copy " + library.getFullPathName();
        return false;
    }
    setVariable ("AURELITH_FACTORY_CONTENT_DIR", factory.getFullPathName());
    return true;
}

bool EditorPngEnvironment::writeSession (const juce::String& userName, juce::String& error)
{
    TokensDescription tokens;
    tokens.loginSuccessful = true;
    tokens.token = "editor-png-access";
    tokens.logout_token = "editor-png-logout";
    tokens.username = userName;
    tokens.user_id = 1;
    tokens.timeStamp = juce::Time (PlatformServices::currentTimeMillis()).toISO8601 (true);

    const auto file = ContentStatusHandler::getTokensFile();
    const auto folder = file.getParentDirectory();
    if (file == juce::File() || ! folder.createDirectory() || ::chmod (folder.getFullPathName().toRawUTF8(), 0700) != 0)
    {
        error = "cannot make " + folder.getFullPathName();
        return false;
    }
    const auto written = writeEncryptedJSONFile (file, tokens.toVar(), ServiceConfiguration::forThisProcess().tokensFileKey);
    if (written.failed())
        error = "cannot write " + file.getFullPathName() + ": " + written.getErrorMessage();
    return written.wasOk();
}

bool EditorPngEnvironment::writeSettings (const juce::StringArray& settings, juce::String& error)
{
    if (settings.isEmpty())
        return true;

    using namespace SettingsKeys;
    PersistanceSettingsHandler handler (PersistanceSettingsHandler::getSettingsFile());
    handler.load();
    auto version = handler.getNewUpdateVersion();
    auto link = handler.getNewUpdateLink();

    for (const auto& setting : settings)
    {
        const juce::Identifier key (setting.upToFirstOccurrenceOf ("=", false, false).isEmpty() ? "?" : setting.upToFirstOccurrenceOf ("=", false, false));
        const auto value = setting.fromFirstOccurrenceOf ("=", false, false);
        bool on = false;
        const bool isSwitch = parseSwitch (value, on);
        const bool isNumber = value.isNotEmpty() && value.trimCharactersAtStart ("-").containsOnly ("0123456789");

        if (key == kTooltipsEnabled && isSwitch)
            handler.setTooltipsEnabled (on);
        else if (key == kOnboardShown && isSwitch)
        {
            // A fresh settings file has it false already; only "shown" needs writing.
            if (on)
                handler.setOnboardShown();
        }
        else if (key == kNewUpdateSkipThisVersion && isSwitch)
            handler.setNewUpdateSkipThisVersion (on);
        else if (key == kUserHeadphoneCompensation && isNumber)
            handler.setUserHeadphoneCompensation (value.getLargeIntValue());
        else if (key == kUserBinauralProfile && isNumber)
            handler.setUserBinauralProfile (value.getLargeIntValue());
        else if (key == kNewUpdateVersion)
            version = value;
        else if (key == kNewUpdateLink)
            link = value;
        else
        {
            error = "bad setting " + setting;
            return false;
        }
    }
    if (version != handler.getNewUpdateVersion() || link != handler.getNewUpdateLink())
        handler.storeSoftwareUpdate (version, link);
    handler.save();
    return true;
}

#include "testhost/EditorPngEnvironment.h"

#include "platform/PlatformServices.h"
#include "processor/foundation/JSONFileStore.h"
#include "processor/foundation/PersistanceSettingsHandler.h"
#include "processor/foundation/ProcessorStateKeys.h"
#include "service/ContentStatusHandler.h"
#include "service/ServiceConfiguration.h"
#include "service/TokensDescription.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <system_error>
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

namespace fs = std::filesystem;

const char* kindOf (fs::file_type type)
{
    switch (type)
    {
        case fs::file_type::fifo:
            return "a FIFO";
        case fs::file_type::socket:
            return "a socket";
        case fs::file_type::block:
        case fs::file_type::character:
            return "a device";
        default:
            return "no file, folder or link";
    }
}

/** The bytes of a regular file into a new file. The source is opened without following a link
    and without waiting for a writer, and checked once open: what was a regular file when the
    folder was read may have been replaced since. */
bool copyRegularFile (const fs::path& from, const fs::path& to, juce::String& error)
{
    const int in = ::open (from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (in < 0 || ::fstat (in, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        if (in >= 0)
            ::close (in);
        error = "cannot read " + juce::String (from.string()) + " as a regular file";
        return false;
    }
    const int out = ::open (to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool copied = out >= 0;
    char buffer[1 << 16];
    while (copied)
    {
        const auto got = ::read (in, buffer, sizeof (buffer));
        if (got == 0)
            break;
        if (got < 0)
        {
            copied = errno == EINTR;
            continue;
        }
        for (ssize_t written = 0; copied && written < got;)
        {
            const auto put = ::write (out, buffer + written, (size_t) (got - written));
            if (put > 0)
                written += put;
            else
                copied = put < 0 && errno == EINTR;
        }
    }
    ::close (in);
    if (out >= 0 && ::close (out) != 0)
        copied = false;
    if (! copied)
        error = "cannot copy " + juce::String (from.string());
    return copied;
}

/** A library as it lies on disk into the new folder `to`: folders and regular files copied, a
    symbolic link made again with the same target text and never followed (one to /dev/zero
    would fill the disk), and FIFOs, devices and sockets left out with a line on standard error,
    never opened (a FIFO without a writer holds its reader for ever). The library reaches the
    plug-in as it was given, hostile entries and all. */
bool copyWithoutFollowingLinks (const fs::path& from, const fs::path& to, juce::String& error)
{
    std::error_code failure;
    fs::create_directory (to, failure);
    if (failure)
    {
        error = "cannot make " + juce::String (to.string());
        return false;
    }
    for (fs::directory_iterator entries (from, failure), end; ! failure && entries != end; entries.increment (failure))
    {
        const auto& source = entries->path();
        const auto target = to / source.filename();
        const auto type = fs::symlink_status (source, failure).type();
        if (failure)
            break;
        if (type == fs::file_type::symlink)
        {
            const auto linkTarget = fs::read_symlink (source, failure);
            if (! failure)
                fs::create_symlink (linkTarget, target, failure);
        }
        else if (type == fs::file_type::directory)
        {
            if (! copyWithoutFollowingLinks (source, target, error))
                return false;
        }
        else if (type == fs::file_type::regular)
        {
            if (! copyRegularFile (source, target, error))
                return false;
        }
        else
        {
            std::cerr << "left out of the library's copy, " << kindOf (type) << ": " << source.string() << std::endl;
        }
        if (failure)
            break;
    }
    if (failure)
        error = "cannot copy " + juce::String (from.string()) + ": " + juce::String (failure.message());
    return ! failure;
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
    if (! libraryRoot.getParentDirectory().createDirectory() || ! factory.createDirectory())
    {
        error = "cannot make " + libraryRoot.getParentDirectory().getFullPathName();
        return false;
    }
    if (! copyWithoutFollowingLinks (library.getFullPathName().toStdString(), libraryRoot.getFullPathName().toStdString(), error))
        return false;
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

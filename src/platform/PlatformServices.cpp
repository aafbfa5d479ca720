#include "platform/PlatformServices.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#if ! JUCE_WINDOWS
#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
/** The folder an override names: none when the variable is unset or empty, an empty file when
        its text is no absolute path (juce::File would quietly resolve it against the working
        directory, which is wherever the host happens to run). */
std::optional<juce::File> folderFromEnvironment (const char* name)
{
    const char* value = std::getenv (name);
    if (value == nullptr || *value == 0)
        return std::nullopt;
    const auto text = juce::String::fromUTF8 (value);
    if (! juce::File::isAbsolutePath (text))
        return juce::File();
    return juce::File (text);
}

/** The user's own data folder for programs: $XDG_DATA_HOME when it is an absolute path, else
    ~/.local/share (the XDG base-directory rule); empty when neither can be told. */
juce::File userDataFolder()
{
    if (const char* value = std::getenv ("XDG_DATA_HOME"); value != nullptr && juce::File::isAbsolutePath (juce::String::fromUTF8 (value)))
        return juce::File (juce::String::fromUTF8 (value));
    if (const char* home = std::getenv ("HOME"); home != nullptr && juce::File::isAbsolutePath (juce::String::fromUTF8 (home)))
        return juce::File (juce::String::fromUTF8 (home)).getChildFile (".local").getChildFile ("share");
    return {};
}

std::mutex& clockMutex()
{
    static std::mutex m;
    return m;
}

std::function<int64_t()>& clockOverride()
{
    static std::function<int64_t()> clock;
    return clock;
}

std::atomic<bool> clockOverridden { false };

std::optional<juce::String> environmentText (const char* name)
{
    if (const char* value = std::getenv (name); value != nullptr && *value != 0)
        return juce::String::fromUTF8 (value);
    return std::nullopt;
}

bool isDecimalNumber (const juce::String& text, int maxDigits)
{
    return text.isNotEmpty() && text.length() <= maxDigits && text.containsOnly ("0123456789");
}

bool isIPv4Address (const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens (text, ".", "");
    if (parts.size() != 4)
        return false;
    for (const auto& part : parts)
        if (! isDecimalNumber (part, 3) || part.getIntValue() > 255)
            return false;
    return true;
}

bool isLoopbackHost (const juce::String& host)
{
    return host.equalsIgnoreCase ("localhost") || host == "[::1]"
        || (isIPv4Address (host) && host.upToFirstOccurrenceOf (".", false, false).getIntValue() == 127);
}

/** Host and port of "<host>[:<port>]", the host of an IPv6 address with its brackets; an empty
    host when the text is not of that form. */
PlatformServices::NetworkEndpoint splitHostAndPort (const juce::String& authority)
{
    juce::String host = authority;
    juce::String rest;
    if (authority.startsWithChar ('['))
    {
        const int close = authority.indexOfChar (']');
        if (close < 0)
            return {};
        host = authority.substring (0, close + 1);
        rest = authority.substring (close + 1);
    }
    else if (const int colon = authority.indexOfChar (':'); colon >= 0)
    {
        host = authority.substring (0, colon);
        rest = authority.substring (colon);
    }

    int port = 0;
    if (rest.isNotEmpty())
    {
        const auto digits = rest.substring (1);
        if (! rest.startsWithChar (':') || ! isDecimalNumber (digits, 5) || digits.getIntValue() < 1 || digits.getIntValue() > 65535)
            return {};
        port = digits.getIntValue();
    }
    return { host, port };
}

// ---- Web links ---------------------------------------------------------------------------

using WebLinkLauncher = std::function<bool (const juce::String&)>;

std::mutex& launcherMutex()
{
    static std::mutex m;
    return m;
}

WebLinkLauncher& launcherOverride()
{
    static WebLinkLauncher launcher;
    return launcher;
}

bool isSpaceOrControl (juce::juce_wchar c)
{
    if (c <= 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x2000 && c <= 0x200b) || juce::CharacterFunctions::isWhitespace (c))
        return true;
    // Spaces outside ASCII that the C library's classification may not know in the host's locale.
    constexpr juce::juce_wchar otherSpaces[] = { 0xa0, 0x1680, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000, 0xfeff };
    return std::find (std::begin (otherSpaces), std::end (otherSpaces), c) != std::end (otherSpaces);
}

/** Links from the content service reach us as text: only plain web links pass, so neither a
        shell, nor a local file or program, nor a second argument can come out of one. */
bool isAcceptableWebLink (const juce::String& link)
{
    if (! link.startsWith ("http://") && ! link.startsWith ("https://"))
        return false;
    for (auto p = link.getCharPointer(); ! p.isEmpty(); ++p)
        if (isSpaceOrControl (*p))
            return false;
    return true;
}

/** xdg-open runs detached, as the child of setsid: with --fork setsid's own process ends at
        once, so waiting for it is short and reaps it, and no process of ours is left behind while
        a browser keeps xdg-open alive. The link is xdg-open's one argument; no shell is
        involved. */
bool launchWithXdgOpen (const juce::String& link)
{
    juce::ChildProcess setsid;
    if (! setsid.start (juce::StringArray { "setsid", "--fork", "xdg-open", link }, 0))
        return false;
    return setsid.waitForProcessToFinish (5000) && setsid.getExitCode() == 0;
}
}

namespace PlatformServices
{
juce::File getUserDocumentsFolder()
{
    if (auto overridden = folderFromEnvironment ("AURELITH_DOCUMENTS_DIR"))
        return *overridden;
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

juce::File getUserLibraryRoot()
{
    const auto documents = getUserDocumentsFolder().getFullPathName();
    if (documents.isEmpty() || ! juce::File::isAbsolutePath (documents))
        return {};
    return childOf (juce::File (documents), { "ARNVEK", "Aurelith" });
}

juce::File getFactoryContentFolder()
{
    if (auto overridden = folderFromEnvironment ("AURELITH_FACTORY_CONTENT_DIR"))
        return *overridden;

    // The README's install command puts the factory content here, so it needs no root rights.
    if (const auto data = userDataFolder(); data != juce::File())
        if (const auto installed = data.getChildFile ("ARNVEK").getChildFile ("Aurelith"); installed.isDirectory())
            return installed;

    const juce::File local ("/usr/local/share/ARNVEK/Aurelith");
    const juce::File system ("/usr/share/ARNVEK/Aurelith");
    return (! local.isDirectory() && system.isDirectory()) ? system : local;
}

juce::File getTemporaryFolder()
{
    // The framework takes $TMPDIR as it is; a relative one would put downloads beside
    // whatever folder the host happens to run in.
    if (const char* value = std::getenv ("TMPDIR"); value != nullptr && juce::File::isAbsolutePath (juce::String::fromUTF8 (value)))
        return juce::File (juce::String::fromUTF8 (value));
    return juce::File ("/tmp");
}

juce::File getUserCacheFolder()
{
    if (const char* value = std::getenv ("XDG_CACHE_HOME"); value != nullptr && juce::File::isAbsolutePath (juce::String::fromUTF8 (value)))
        return juce::File (juce::String::fromUTF8 (value));
    if (const char* home = std::getenv ("HOME"); home != nullptr && juce::File::isAbsolutePath (juce::String::fromUTF8 (home)))
        return juce::File (juce::String::fromUTF8 (home)).getChildFile (".cache");
    return {};
}

juce::File getOwnModuleFile()
{
    // The address of a function of this module names the mapping it came from; the host's own
    // executable or working folder says nothing of where the bundle lies.
    Dl_info info {};
    if (::dladdr (reinterpret_cast<const void*> (&getOwnModuleFile), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const auto path = juce::String::fromUTF8 (info.dli_fname);
    if (juce::File::isAbsolutePath (path))
        return juce::File (path);
    // The main program may be named as it was started; its link in /proc is absolute.
    return juce::File ("/proc/self/exe").getLinkedTarget();
}

bool makePrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    if (path.isEmpty())
        return false;
#if JUCE_WINDOWS
    return folder.createDirectory().wasOk() && folder.isDirectory();
#else
    if (::mkdir (path.toRawUTF8(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    struct stat status
    {
    };
    if (::lstat (path.toRawUTF8(), &status) != 0 || ! S_ISDIR (status.st_mode) || status.st_uid != ::geteuid())
        return false;
    return (status.st_mode & 07777) == S_IRWXU || ::chmod (path.toRawUTF8(), S_IRWXU) == 0;
#endif
}

int64_t currentTimeMillis()
{
    if (clockOverridden.load (std::memory_order_acquire))
    {
        std::lock_guard<std::mutex> lock (clockMutex());
        if (clockOverride())
            return clockOverride()();
    }
    using namespace std::chrono;
    return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
}

void setClockForTesting (std::function<int64_t()> clock)
{
    std::lock_guard<std::mutex> lock (clockMutex());
    clockOverride() = std::move (clock);
    clockOverridden.store (static_cast<bool> (clockOverride()), std::memory_order_release);
}

juce::String pathSeparator()
{
    return juce::File::getSeparatorString();
}

int64_t leadingInteger64 (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (! p.isEmpty() && p.isWhitespace())
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = (*p == '-');
        ++p;
    }

    // Accumulate towards the sign's side so that the most negative value is reachable.
    constexpr auto maxValue = std::numeric_limits<int64_t>::max();
    constexpr auto minValue = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const int digit = (int) (*p - '0');
        if (! negative)
        {
            if (value > (maxValue - digit) / 10)
                return maxValue;
            value = value * 10 + digit;
        }
        else
        {
            if (value < (minValue + digit) / 10)
                return minValue;
            value = value * 10 - digit;
        }
    }
    return value;
}

int32_t leadingInteger32 (const juce::String& text)
{
    const auto value = leadingInteger64 (text);
    return (int32_t) juce::jlimit<int64_t> (std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), value);
}

bool isRegularFile (const juce::File& file)
{
    std::error_code error;
    return file.getFullPathName().isNotEmpty()
        && std::filesystem::is_regular_file (std::filesystem::u8path (file.getFullPathName().toStdString()), error);
}

std::optional<juce::String> serviceBaseUrlOverride()
{
    const auto value = environmentText ("AURELITH_SERVICE_URL");
    if (! value)
        return std::nullopt;

    auto url = value->trim();
    while (url.endsWithChar ('/'))
        url = url.dropLastCharacters (1);

    const bool secure = url.startsWithIgnoreCase ("https://");
    if (! secure && ! url.startsWithIgnoreCase ("http://"))
        return juce::String();

    const auto afterScheme = url.fromFirstOccurrenceOf ("://", false, false);
    const int authorityEnd = afterScheme.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? afterScheme : afterScheme.substring (0, authorityEnd);
    // A user part ("http://127.0.0.1@host") would hide the real host behind a loopback look.
    if (authority.containsChar ('@'))
        return juce::String();

    const auto endpoint = splitHostAndPort (authority);
    if (endpoint.host.isEmpty() || (! secure && ! isLoopbackHost (endpoint.host)))
        return juce::String();
    return url;
}

std::optional<NetworkEndpoint> reachabilityTargetOverride()
{
    const auto value = environmentText ("AURELITH_REACHABILITY_TARGET");
    if (! value)
        return std::nullopt;

    auto endpoint = splitHostAndPort (value->trim());
    auto host = endpoint.host;
    const bool bracketed = host.startsWithChar ('[') && host.endsWithChar (']');
    if (bracketed)
        host = host.substring (1, host.length() - 1);
    const bool numeric = bracketed ? (host.isNotEmpty() && host.containsOnly ("0123456789abcdefABCDEF:.")) : isIPv4Address (host);
    if (! numeric || endpoint.port == 0)
        return NetworkEndpoint {};
    return NetworkEndpoint { host, endpoint.port };
}

juce::String userLanguageCode()
{
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const auto value = environmentText (name))
            return languageCodeOfLocale (*value);
    return languageCodeOfLocale ({});
}

juce::String languageCodeOfLocale (const juce::String& localeName)
{
    const int end = localeName.indexOfAnyOf ("_.@");
    const auto head = end < 0 ? localeName : localeName.substring (0, end);
    if (head.length() < 2 || head.length() > 3 || ! head.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"))
        return "en";
    return head.toLowerCase();
}

juce::File childOf (const juce::File& folder, std::initializer_list<const char*> components)
{
    auto result = folder;
    for (auto* c : components)
        result = result.getChildFile (c);
    return result;
}

bool isHiddenEntry (const juce::File& entry)
{
    return entry.getFileName().startsWithChar ('.');
}

bool moveToTrash (const juce::File& entry)
{
    return entry.moveToTrash();
}

bool openWebLink (const juce::String& link)
{
    if (! isAcceptableWebLink (link))
        return false;

    WebLinkLauncher launcher;
    {
        std::lock_guard<std::mutex> lock (launcherMutex());
        launcher = launcherOverride();
    }
    return launcher ? launcher (link) : launchWithXdgOpen (link);
}

void setWebLinkLauncherForTesting (std::function<bool (const juce::String&)> launcher)
{
    std::lock_guard<std::mutex> lock (launcherMutex());
    launcherOverride() = std::move (launcher);
}
}

#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>

/**
    What the product needs of the operating system, in one place: the user's documents
    folder and the library root below it, the folder of factory content installed with the
    plug-in, the millisecond wall clock, the path separator, the type of a file, hidden
    entries, the desktop trash and the user's web browser.

    Tests and tools redirect the folders through the environment so that nothing they run
    ever writes into a real home folder:
      - AURELITH_DOCUMENTS_DIR       replaces the user's documents folder;
      - AURELITH_FACTORY_CONTENT_DIR replaces the factory-content folder.
    Whole-plug-in tests point the content service at a stand-in the same way:
      - AURELITH_SERVICE_URL          replaces the content service's base URL;
      - AURELITH_REACHABILITY_TARGET  replaces the address the reachability test connects to.
    The environment is read on every call, so an override set before the module loads is
    already in effect for the folders computed while it loads.

    Thread contract: every function may be called from any thread.
*/
namespace PlatformServices
{
/** The user's documents folder (XDG documents folder, ~/Documents as fallback). An override
        that is not an absolute path names no folder: the result is then empty, never a folder
        guessed from the working directory. */
juce::File getUserDocumentsFolder();

/** The root of the user's content library: <documents>/ARNVEK/Aurelith. Empty when the
        documents folder is empty or not absolute, so nothing is ever made relative to the
        working directory. Nothing is created. */
juce::File getUserLibraryRoot();

/** Where the factory content lies, the first that exists of: the user's data folder
        ($XDG_DATA_HOME, else ~/.local/share) followed by ARNVEK/Aurelith, where the README's
        install command puts it; /usr/local/share/ARNVEK/Aurelith; /usr/share/ARNVEK/Aurelith.
        When none exists, the /usr/local one. */
juce::File getFactoryContentFolder();

/** The folder for temporary files: $TMPDIR when it is an absolute path, else /tmp. */
juce::File getTemporaryFolder();

/** The user's own cache folder: $XDG_CACHE_HOME when it is an absolute path, else ~/.cache
        (the XDG base-directory rule); empty when neither can be told. Nothing is created. */
juce::File getUserCacheFolder();

/** The file of the loaded module this code is part of: the plug-in's shared object inside its
        bundle, or the program itself when it is linked into one; empty when it cannot be told.
        Helpers the bundle ships are found beside it. */
juce::File getOwnModuleFile();

/** Makes sure the folder exists as a folder of this user that only this user can enter:
        made with owner-only permissions when missing; when it exists, it must be a real folder
        (not a symbolic link) owned by the effective user, and its permissions are narrowed to
        the owner's. False otherwise, or when its parent does not exist: a folder that someone
        else made or redirected is never used. */
bool makePrivateFolder (const juce::File& folder);

/** Milliseconds since 1970-01-01 UTC, from the wall clock. */
int64_t currentTimeMillis();

/** Replaces the wall clock, for tests of time-dependent code; an empty function restores it. */
void setClockForTesting (std::function<int64_t()> clock);

/** The separator between the components of a path on this system. */
juce::String pathSeparator();

/** The leading decimal integer of a text: leading white space skipped, an optional sign,
        then digits up to the first other character; 0 when there are none. Values beyond the
        type's range saturate at its limits instead of overflowing. */
int64_t leadingInteger64 (const juce::String& text);
int32_t leadingInteger32 (const juce::String& text);

/** Whether the path is not empty and names a regular file, symbolic links followed.
        juce::File::existsAsFile also holds for devices and pipes: /dev/zero would be read until
        memory runs out, and opening a pipe blocks the reader. Files read whole check this. */
bool isRegularFile (const juce::File& file);

/** The base URL from AURELITH_SERVICE_URL: no value when the variable is unset or empty. An
        "https://" URL is taken as given (without a trailing "/"); a plain "http://" one only
        when its host is a loopback address (127.0.0.0/8, "localhost" or "[::1]"), so that no
        token ever crosses a network in the clear. Any other text gives an empty text, which
        the caller must treat as "no service" rather than fall back to the real one. */
std::optional<juce::String> serviceBaseUrlOverride();

/** Where the reachability test connects. */
struct NetworkEndpoint
{
    juce::String host; ///< a numeric address
    int port = 0;
};

/** The target from AURELITH_REACHABILITY_TARGET, written "<IPv4 address>:<port>" or
        "[<IPv6 address>]:<port>": no value when the variable is unset or empty; an endpoint with
        an empty host when the text is not of that form. */
std::optional<NetworkEndpoint> reachabilityTargetOverride();

/** The user's language as a two- or three-letter ISO 639 code, from the locale environment:
        the first non-empty of LC_ALL, LC_MESSAGES and LANG (see languageCodeOfLocale).
        Reads the environment only; the process's locale is left alone. */
juce::String userLanguageCode();

/** The language code of a POSIX locale name: its letters before the first "_", "." or "@",
        lower-cased ("de_AT.UTF-8" gives "de"); "en" for "C", "POSIX", an empty name or a name
        whose head is not two or three letters. */
juce::String languageCodeOfLocale (const juce::String& localeName);

/** Joins path components with the platform separator. */
juce::File childOf (const juce::File& folder, std::initializer_list<const char*> components);

/** Whether the entry counts as hidden: its name begins with ".". */
bool isHiddenEntry (const juce::File& entry);

/** Moves a file or folder into the desktop trash (~/.Trash, else ~/.local/share/Trash/files);
        false when neither exists or the move fails. True for an entry that does not exist. */
bool moveToTrash (const juce::File& entry);

/** Starts the user's web browser on a link. Hands only text that begins with "http://" or
        "https://" and holds no white space or control character to the launcher; anything else
        (other schemes, paths of files or programs, text a shell would split) is refused with
        false. The launcher starts xdg-open detached from the host (through setsid) with the
        link as its one argument, without a shell; it returns whether that start succeeded. */
bool openWebLink (const juce::String& link);

/** Replaces the launcher that openWebLink hands accepted links to, for tests; an empty
        function restores xdg-open. */
void setWebLinkLauncherForTesting (std::function<bool (const juce::String&)> launcher);
}

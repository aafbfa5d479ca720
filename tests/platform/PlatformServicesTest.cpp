/*
 * Checks the platform helpers against controlled environments. Most tests set or clear variables
 * through scoped guards, call one PlatformServices function and compare its result with a table of
 * cases. The variables include HOME, TMPDIR, XDG_CACHE_HOME, the locale variables and the service
 * overrides. Filesystem effects stay inside a per-test temporary folder, and ScratchFolder turns
 * relative names into the absolute strings that the variables take. The guards restore the
 * previous values when each loop iteration ends, so every case sees only its own settings.
 */
#include "platform/PlatformServices.h"

#include "support/RecordingLinkLauncher.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <optional>
#include <string>
#include <vector>

using testsupport::ScopedEnvironmentVariable;

namespace
{
/** The shared temporary folder, with its paths as the environment takes them. */
struct ScratchFolder
{
    juce::File child (const juce::String& path) const { return temp.child (path); }
    // With no argument this gives the temporary folder itself, as for HOME, and otherwise a path
    // under it, as a std::string for the environment guards.
    std::string path (const juce::String& relative = {}) const
    {
        return (relative.isEmpty() ? temp.get() : child (relative)).getFullPathName().toStdString();
    }

    testsupport::TemporaryFolder temp;
};

/// Sets or, with no value, removes one environment variable for the test's length (the locale and
/// service variables are tested unset too).
class ScopedEnvironment
{
public:
    // The name pointer is kept, not copied, so it must outlive the guard; every use passes a
    // string literal. The old value is read before apply so that the destructor can put it back.
    ScopedEnvironment (const char* nameToSet, std::optional<std::string> value) : name (nameToSet)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        apply (value);
    }
    // Restores the value seen at construction and unsets the variable if it was unset then.
    // Several guards on one variable restore correctly only when destroyed in reverse order, as
    // locals are.
    ~ScopedEnvironment() { apply (previous); }

private:
    // Any current value is overwritten. An empty string is set rather than removed, which lets the
    // tests tell an empty variable from an unset one.
    void apply (const std::optional<std::string>& value)
    {
        if (value)
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }

    const char* name;
    // Empty when the variable was absent at construction.
    std::optional<std::string> previous;
};
}

// The documents folder must be absolute after tilde expansion. The root is Docs/ARNVEK/Aurelith
// beneath it, and a relative value gives no root at all.
TEST (PlatformServices, UserLibraryRootNeedsAnAbsoluteDocumentsFolder)
{
    ScratchFolder scratch;
    // HOME points at the scratch folder so that the "~/Docs" case expands inside it.
    ScopedEnvironmentVariable home ("HOME", scratch.path());
    // Taken before the loop, so the end of the test can check that the relative cases created
    // nothing beside it.
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();

    struct Case
    {
        std::string documents;
        juce::String expectedRoot; // empty: no root
    };
    // With HOME at the scratch folder, "~/Docs" and the absolute scratch Docs path give the same
    // root. "./Docs" is refused even though it names a folder under the working folder.
    const Case cases[] = {
        { scratch.path ("Docs"), scratch.child ("Docs/ARNVEK/Aurelith").getFullPathName() },
        { "~/Docs", scratch.child ("Docs/ARNVEK/Aurelith").getFullPathName() },
        { "relative/Docs", {} },
        { "./Docs", {} },
    };
    for (const auto& c : cases)
    {
        // Set for one case and restored at the end of each iteration, so cases do not leak into
        // one another.
        ScopedEnvironmentVariable documents ("AURELITH_DOCUMENTS_DIR", c.documents);
        // An empty expected root matches the empty full path of a default juce::File.
        EXPECT_EQ (PlatformServices::getUserLibraryRoot().getFullPathName(), c.expectedRoot) << c.documents;
    }
    // Nothing is ever made, neither at the root nor beside the working folder.
    EXPECT_FALSE (scratch.child ("Docs").exists());
    EXPECT_FALSE (workingFolder.getChildFile ("relative").exists());
}

// TMPDIR is used only when it is absolute; a relative or empty value falls back to /tmp.
TEST (PlatformServices, TemporaryFolderIsAnAbsoluteTmpdirOrTheSystemOne)
{
    ScratchFolder scratch;
    const std::pair<std::string, juce::String> cases[] = {
        { scratch.path ("tmp"), scratch.child ("tmp").getFullPathName() },
        { "relative/tmp", "/tmp" },
        { "", "/tmp" },
    };
    for (const auto& [tmpdir, expected] : cases)
    {
        ScopedEnvironmentVariable variable ("TMPDIR", tmpdir);
        EXPECT_EQ (PlatformServices::getTemporaryFolder().getFullPathName(), expected) << tmpdir;
    }
}

// XDG_CACHE_HOME is used only when absolute; otherwise the cache is HOME/.cache, and a relative
// HOME gives an empty path.
TEST (PlatformServices, CacheFolderIsAnAbsoluteXdgCacheHomeOrTheHomesOwn)
{
    ScratchFolder scratch;
    struct Case
    {
        // Optional, so that a case can leave a variable unset, which the local guard supports.
        std::optional<std::string> cacheHome, home;
        juce::String expected;
    };
    // Take XDG_CACHE_HOME set to "relative/cache" with HOME at scratch/home: the variable is
    // ignored, giving scratch/home/.cache. The last case, with no usable variable, gives an empty
    // path.
    const Case cases[] = {
        { scratch.path ("cache"), scratch.path ("home"), scratch.child ("cache").getFullPathName() },
        { std::string ("relative/cache"), scratch.path ("home"), scratch.child ("home/.cache").getFullPathName() },
        { std::nullopt, scratch.path ("home"), scratch.child ("home/.cache").getFullPathName() },
        { std::nullopt, std::string ("relative"), "" },
    };
    for (const auto& c : cases)
    {
        // Both guards end with each iteration, HOME being restored first and then XDG_CACHE_HOME.
        ScopedEnvironment cacheHome ("XDG_CACHE_HOME", c.cacheHome);
        ScopedEnvironment home ("HOME", c.home);
        EXPECT_EQ (PlatformServices::getUserCacheFolder().getFullPathName(), c.expected) << c.cacheHome.value_or ("(unset)");
    }
}

// makePrivateFolder must leave the user's own folder at mode 0700, tightening an existing 0777
// folder. It must refuse links, plain files, missing parents and folders owned by another user.
TEST (PlatformServices, PrivateFoldersAreTheUsersOwnAndOnlyTheirs)
{
    ScratchFolder scratch;
    // lstat reports a symbolic link's own mode, not its target's. The 07777 mask keeps the
    // permission, setuid, setgid and sticky bits, and -1 means the path could not be examined.
    const auto modeOf = [] (const juce::File& folder) {
        struct stat status
        {
        };
        return ::lstat (folder.getFullPathName().toRawUTF8(), &status) == 0 ? (int) (status.st_mode & 07777) : -1;
    };

    const auto made = scratch.child ("made");
    EXPECT_TRUE (PlatformServices::makePrivateFolder (made));
    EXPECT_EQ (modeOf (made), 0700);

    const auto open = scratch.child ("open");
    // mkdir is subject to the umask, so the chmod that follows is what makes the folder really
    // start at 0777.
    ASSERT_EQ (::mkdir (open.getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_EQ (::chmod (open.getFullPathName().toRawUTF8(), 0777), 0);
    EXPECT_TRUE (PlatformServices::makePrivateFolder (open));
    EXPECT_EQ (modeOf (open), 0700);

    // A link planted where the folder belongs, to a folder of the user's: never followed.
    const auto target = scratch.child ("victim");
    ASSERT_TRUE (target.createDirectory().wasOk());
    const auto link = scratch.child ("link");
    // The link file points at target, replacing anything already at that path.
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    const auto file = scratch.child ("file");
    ASSERT_TRUE (file.replaceWithText ("x"));
    // A link to a folder, a regular file and a path whose parent does not exist must each be
    // refused.
    for (const auto& refused : { link, file, scratch.child ("missing/parent") })
        EXPECT_FALSE (PlatformServices::makePrivateFolder (refused)) << refused.getFullPathName();
    // The target's mode is checked to show that the refused link was not chmodded through.
    EXPECT_NE (modeOf (target), 0700);

    // Someone else's folder (only root can make one here).
    if (::geteuid() == 0)
    {
        const auto foreign = scratch.child ("foreign");
        ASSERT_TRUE (foreign.createDirectory().wasOk());
        // Hands the folder to an owner id other than 0, so the effective user, root here, no
        // longer owns it.
        ASSERT_EQ (::chown (foreign.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        EXPECT_FALSE (PlatformServices::makePrivateFolder (foreign));
    }
}

// Only a dot at the start of the last name component counts; a dot later in the name, as in
// not.hidden, does not hide the entry.
TEST (PlatformServices, HiddenEntriesAreThoseWhoseNameBeginsWithADot)
{
    const std::pair<const char*, bool> cases[] = {
        { "/x/.DS_Store", true },
        { "/x/.hidden folder", true },
        { "/x/visible", false },
        { "/x/not.hidden", false },
    };
    for (const auto& [path, hidden] : cases)
        EXPECT_EQ (PlatformServices::isHiddenEntry (juce::File (path)), hidden) << path;
}

// moveToTrash uses HOME/.local/share/Trash/files and fails, leaving the item in place, while that
// folder is missing.
TEST (PlatformServices, MoveToTrashNeedsADesktopTrash)
{
    ScratchFolder scratch;
    ScopedEnvironmentVariable home ("HOME", scratch.path ("home"));
    const auto item = scratch.child ("Item");
    // Creating the child also creates Item as its parent folder, so Item is a directory holding
    // one file.
    ASSERT_TRUE (item.getChildFile ("file.txt").create().wasOk());

    // Without a trash folder the entry stays where it is.
    EXPECT_FALSE (PlatformServices::moveToTrash (item));
    EXPECT_TRUE (item.isDirectory());

    const auto trash = scratch.child ("home/.local/share/Trash/files");
    // Creating the trash folder makes its missing parents under home as well.
    ASSERT_TRUE (trash.createDirectory().wasOk());
    EXPECT_TRUE (PlatformServices::moveToTrash (item));
    EXPECT_FALSE (item.exists());
    // The whole folder moves under its own name, with its contents.
    EXPECT_TRUE (trash.getChildFile ("Item/file.txt").existsAsFile());
}

// Only http and https links with no spaces, tabs, newlines or the other listed characters
// anywhere, including at the start, may reach the launcher. File links, local paths, other schemes
// and option-like text are refused.
TEST (PlatformServices, OnlyPlainWebLinksReachTheLauncher)
{
    ScratchFolder scratch;
    const auto program = scratch.child ("program");
    // An executable script in the scratch folder, so the program case names a path that could
    // really be run.
    ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\n", false, false, "\n") && program.setExecutePermission (true));

    const std::pair<juce::String, bool> cases[] = {
        { "http://example.invalid/news", true },
        { "https://example.invalid/a?b=c&d=$(e)", true }, // no shell sees it, so it may pass
        { "file:///etc/passwd", false },
        { program.getFullPathName(), false },
        { "/bin/sh", false },
        { "https://example.invalid/a b", false },
        { "https://example.invalid/a\tb", false },
        { "https://example.invalid/\n", false },
        { juce::String ("https://example.invalid/") + juce::String::charToString (0x7f), false },
        { juce::String ("https://example.invalid/a") + juce::String::charToString (0x00a0) + "b", false },
        { juce::String ("https://example.invalid/a") + juce::String::charToString (0x2003) + "b", false },
        { " https://example.invalid/", false },
        { "javascript:alert(1)", false },
        { "--help https://example.invalid/", false },
        { "", false },
    };

    for (const auto& [link, accepted] : cases)
    {
        // Each case gets a fresh recorder, so links holds only what that one call passed on.
        testsupport::RecordingLinkLauncher launcher;
        EXPECT_EQ (PlatformServices::openWebLink (link), accepted) << link;
        // A refused link must reach no launcher at all; an accepted one must arrive exactly once
        // and unchanged.
        EXPECT_EQ (launcher.links, accepted ? std::vector<juce::String> { link } : std::vector<juce::String> {}) << link;
    }
}

// Puts a script named xdg-open first on PATH and runs the real launch path. The script must
// receive exactly one argument equal to the link, and no shell may expand its $(...) text.
TEST (PlatformServices, XdgOpenGetsTheLinkAsItsOneArgumentWithoutAShell)
{
    ScratchFolder scratch;
    const auto record = scratch.child ("record.txt");
    const auto bin = scratch.child ("bin");
    ASSERT_TRUE (bin.createDirectory().wasOk());

    // A stand-in for xdg-open that writes down what it was given, then renames the record into
    // place so that the test never reads half of it.
    const auto standIn = bin.getChildFile ("xdg-open");
    // The script writes its argument count, then each argument on its own line, so a correct call
    // records "1" followed by the link.
    ASSERT_TRUE (standIn.replaceWithText ("#!/bin/sh\n"
                                          "out='"
                                              + record.getFullPathName() + "'\n"
                                                                           "printf '%s\\n' \"$#\" \"$@\" > \"$out.tmp\"\n"
                                                                           "mv \"$out.tmp\" \"$out\"\n",
                                          false, false, "\n"));
    ASSERT_TRUE (standIn.setExecutePermission (true));

    const char* oldPath = std::getenv ("PATH");
    // Prepending bin makes this script the first xdg-open found. /usr/bin:/bin is used when PATH
    // is unset.
    ScopedEnvironmentVariable path ("PATH", bin.getFullPathName().toStdString() + ":" + (oldPath != nullptr ? oldPath : "/usr/bin:/bin"));
    const auto previousWorkingFolder = juce::File::getCurrentWorkingDirectory();
    // The working folder moves into scratch, so a touch run through a shell would create
    // scratch/y, which the end of the test checks.
    scratch.temp.get().setAsCurrentWorkingDirectory();

    // Expanded by a shell, this would run touch y, with ${IFS} supplying the space.
    const juce::String link ("https://x/$(touch${IFS}y)");
    ASSERT_TRUE (PlatformServices::openWebLink (link));

    // The stand-in runs in a process of its own; wait for its record (generously: the machine
    // may be busy; this bounds a failure, it is no timing check).
    for (int i = 0; i < 3000 && ! record.existsAsFile(); ++i)
        juce::Thread::sleep (10);
    previousWorkingFolder.setAsCurrentWorkingDirectory();

    juce::StringArray lines;
    record.readLines (lines);
    // Drops empty lines, such as one after the final newline, so only the count and the arguments
    // remain.
    lines.removeEmptyStrings();
    EXPECT_EQ (std::vector<juce::String> (lines.begin(), lines.end()), (std::vector<juce::String> { "1", link }));
    EXPECT_FALSE (scratch.child ("y").exists());
    EXPECT_FALSE (bin.getChildFile ("y").exists());
}

// AURELITH_SERVICE_URL may name any https host, but plain http only on loopback hosts. A trailing
// slash is dropped, and unset or empty means no override. A refused value is returned as an empty
// string.
TEST (PlatformServices, ServiceUrlOverrideIsPlainHttpOnlyOnLoopback)
{
    struct Case
    {
        std::optional<std::string> value;
        std::optional<std::string> expected; ///< "" is a refused override
    };
    const Case cases[] = {
        { std::nullopt, std::nullopt },
        { "", std::nullopt },
        { "https://content.example.test/api/v3/aurelith", "https://content.example.test/api/v3/aurelith" },
        { "https://content.example.test:8443/api/v3/aurelith/", "https://content.example.test:8443/api/v3/aurelith" },
        { "http://127.0.0.1:40123/api/v3/aurelith", "http://127.0.0.1:40123/api/v3/aurelith" },
        { "http://127.8.9.10/api", "http://127.8.9.10/api" },
        { "http://localhost:8080/api", "http://localhost:8080/api" },
        { "http://[::1]:8080/api", "http://[::1]:8080/api" },
        { "http://content.example.test/api", "" },
        { "http://10.0.0.7:8080/api", "" },
        { "http://128.0.0.1/api", "" },
        { "http://127.0.0.1.example.test/api", "" },
        { "http://127.0.0.1@content.example.test/api", "" },
        { "http://localhost.example.test/api", "" },
        { "http://127.0.0.1:99999/api", "" },
        { "ftp://127.0.0.1/api", "" },
        { "https://", "" },
        { "content.example.test", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value.value_or ("<unset>"));
        const ScopedEnvironment environment ("AURELITH_SERVICE_URL", c.value);
        const auto result = PlatformServices::serviceBaseUrlOverride();
        // An ASSERT inside the loop ends the whole test at the first mismatch in presence, so the
        // later cases then go unchecked.
        ASSERT_EQ (result.has_value(), c.expected.has_value());
        if (result)
        {
            EXPECT_EQ (result->toStdString(), *c.expected);
        }
    }
}

// AURELITH_REACHABILITY_TARGET must be a numeric IPv4 address or a bracketed IPv6 address,
// followed by a port from 1 to 65535. A value that is present but malformed yields a result with
// an empty host instead of no result.
TEST (PlatformServices, ReachabilityTargetOverrideIsANumericAddressAndPort)
{
    struct Case
    {
        std::optional<std::string> value;
        bool present;
        std::string host; ///< empty: refused
        int port;
    };
    const Case cases[] = {
        { std::nullopt, false, "", 0 },
        { "127.0.0.1:5353", true, "127.0.0.1", 5353 },
        { "9.9.9.9:53", true, "9.9.9.9", 53 },
        { "[::1]:53", true, "::1", 53 },
        { "127.0.0.1", true, "", 0 },
        { "localhost:53", true, "", 0 },
        { "127.0.0.1:0", true, "", 0 },
        { "127.0.0.1:65536", true, "", 0 },
        { "300.0.0.1:53", true, "", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value.value_or ("<unset>"));
        const ScopedEnvironment environment ("AURELITH_REACHABILITY_TARGET", c.value);
        const auto result = PlatformServices::reachabilityTargetOverride();
        ASSERT_EQ (result.has_value(), c.present);
        if (result)
        {
            EXPECT_EQ (result->host.toStdString(), c.host);
            EXPECT_EQ (result->port, c.port);
        }
    }
}

// languageCodeOfLocale takes the lowercased letters before any '_', '.' or '@'. It gives "en" for
// C, POSIX, the empty string and anything that is not a two- or three-letter code.
// userLanguageCode tries LC_ALL, then LC_MESSAGES, then LANG.
TEST (PlatformServices, LanguageIsTheLocalesIsoCode)
{
    struct Case
    {
        const char* locale;
        const char* code;
    };
    // "EN_gb" lowercases to "en", "english" is seven letters long and falls back to "en", and
    // "1a_XX" starts with a digit.
    const Case cases[] = {
        { "de_AT.UTF-8", "de" },
        { "fr.UTF-8", "fr" },
        { "sr@latin", "sr" },
        { "haw_US", "haw" },
        { "EN_gb", "en" },
        { "pt_BR", "pt" },
        { "C", "en" },
        { "C.UTF-8", "en" },
        { "POSIX", "en" },
        { "", "en" },
        { "english", "en" },
        { "1a_XX", "en" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PlatformServices::languageCodeOfLocale (c.locale).toStdString(), c.code) << c.locale;

    struct Environment
    {
        std::optional<std::string> all, messages, lang;
        const char* code;
    };
    // An empty LC_ALL is skipped like an unset one, so the second case reaches LC_MESSAGES. A
    // chosen locale of C, or no variable at all, gives "en".
    const Environment environments[] = {
        { "it_IT.UTF-8", "pt_BR", "de_DE", "it" },
        { "", "pt_BR", "de_DE", "pt" },
        { std::nullopt, std::nullopt, "de_DE", "de" },
        { std::nullopt, std::nullopt, "C", "en" },
        { std::nullopt, std::nullopt, std::nullopt, "en" },
    };
    for (const auto& e : environments)
    {
        // The guards are built for each case and undone at its end, and the unset variables are
        // really removed, not emptied.
        const ScopedEnvironment all ("LC_ALL", e.all);
        const ScopedEnvironment messages ("LC_MESSAGES", e.messages);
        const ScopedEnvironment lang ("LANG", e.lang);
        EXPECT_EQ (PlatformServices::userLanguageCode().toStdString(), e.code);
    }
}

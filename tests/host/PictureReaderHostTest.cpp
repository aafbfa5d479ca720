// The picture reader through the built bundle, as a host loads it: replies that claim 8192 x
// 8192 pixels from a planted cache entry or from a reader replaced by a script, a reader killed
// from outside, a cache on a full disk, thousands of the user's fonts (none of them opened),
// the reader's confinement as the host runs it, hosts that ignore SIGCHLD or reap every child,
// and a host killed while its reader runs.
#include "EditorWindowLibrary.h"
#include "StandInSession.h"
#include "TestHostRun.h"
#include "support/ChildProcesses.h"
#include "support/PictureCacheEntry.h"
#include "support/PlainPng.h"
#include "support/StandInReader.h"
#include "support/WaitUntil.h"

#include "ui/toolkit/PictureReaderReply.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <future>
#include <map>
#include <string>
#include <sys/inotify.h>
#include <sys/utsname.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace hostpictures;
using testhost::quotedPath;

/** What was opened in the folder an inotify descriptor watches since the last call: each
    file's name, in order, and "." for the folder itself (listed). */
std::vector<std::string> openedIn (int watch)
{
    std::vector<std::string> names;
    alignas (inotify_event) char buffer[64 * 1024];
    for (;;)
    {
        const auto count = ::read (watch, buffer, sizeof (buffer));
        if (count <= 0)
            return names;
        for (ssize_t at = 0; at < count;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
            if ((event->mask & IN_OPEN) != 0)
                names.push_back (event->len > 0 ? event->name : ".");
            at += (ssize_t) (sizeof (inotify_event) + event->len);
        }
    }
}

/** The colours of the tiles, one each, found again in the grabbed window. */
const juce::uint32 tileColours[] = { 0xffe0117f, 0xff11e07f, 0xff7f11e0, 0xffe07f11 };

juce::String hex (juce::uint32 colour) { return "#" + juce::String::toHexString ((int) (colour & 0xffffff)).paddedLeft ('0', 6); }

/** A sound tile of one colour, its left third a mosaic of small squares of many colours that
    makes its reply some kilobytes, and `more` inside it (text, say). */
std::string colourTile (juce::uint32 colour, const std::string& more = {})
{
    std::string mosaic;
    juce::uint32 seed = colour;
    for (int y = 0; y < 72; y += 4)
        for (int x = 0; x < 56; x += 4)
        {
            seed = seed * 1664525u + 1013904223u;
            mosaic += "<rect x=\"" + std::to_string (x) + "\" y=\"" + std::to_string (y) + "\" width=\"4\" height=\"4\" fill=\""
                + hex (seed >> 8).toStdString() + "\"/>";
        }
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"168\" height=\"72\"><rect width=\"168\" height=\"72\" fill=\""
        + hex (colour).toStdString() + "\"/><g>" + mosaic + "</g>" + more + "</svg>";
}

std::vector<std::string> colourTiles (size_t count, const std::string& more = {})
{
    std::vector<std::string> tiles;
    for (size_t i = 0; i < count; ++i)
        tiles.push_back (colourTile (tileColours[i], more));
    return tiles;
}

/** The pixels of the tile's colour in the grabbed window: a tile shows its picture on some
    5,000 of them; without it, none. */
int shownPixels (const fs::path& png, juce::uint32 colour)
{
    const auto image = juce::ImageFileFormat::loadFrom (juce::File (png.string()));
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y).getARGB() == colour ? 1 : 0;
    return count;
}
constexpr int aTileShown = 2000;

/** Whether every tile showed in the grabbed window; a failure names those that did not. */
::testing::AssertionResult tilesShown (const fs::path& png, size_t count)
{
    std::string missing;
    for (size_t i = 0; i < count; ++i)
        if (const auto pixels = shownPixels (png, tileColours[i]); pixels < aTileShown)
            missing += " tile " + std::to_string (i) + " (" + std::to_string (pixels) + " pixels)";
    if (missing.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not shown:" << missing << " in " << png;
}

/** A user who logged in and took the tour before: the editor shows the tiles with nothing in
    front of them. */
void asAReturningUser (const fs::path& documents)
{
    hostsession::writeSession (documents);
    writeBytes (documents / "ARNVEK" / "Aurelith" / "Settings" / "Settings.json", "{\"onboard_shown\": true}");
}

juce::MemoryBlock blockOf (const std::string& bytes) { return { bytes.data(), bytes.size() }; }

fs::path entryOf (const fs::path& documents, const std::string& picture, PictureCache::Kind kind)
{
    return testsupport::pictureCacheEntry (juce::File (pictureCacheOf (documents).string()), blockOf (picture), kind).getFullPathName().toStdString();
}

/** The files in the picture cache folder, by name. */
std::vector<std::string> cacheFiles (const fs::path& documents)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry (pictureCacheOf (documents), error), end; ! error && entry != end; entry.increment (error))
        names.push_back (entry->path().filename().string());
    return names;
}

/** The bundle's folder of the machine's binaries: its shared object with the reader beside it. */
fs::path binariesOf (const fs::path& bundle)
{
    for (const auto& entry : fs::directory_iterator (bundle / "Contents"))
        if (entry.is_directory() && entry.path().filename().string().find ("-linux") != std::string::npos)
            return entry.path();
    return {};
}

fs::path theBundlesReader() { return binariesOf (AURELITH_BUNDLE) / SvgPictureReader::programName; }

/** A copy of the bundle whose picture reader is the shell script given (it gets no PATH, so it
    names every program by its path); the shared object is a hard link to the built one. Its
    quoted path, for the host's command line. */
std::string bundleWithReader (const std::string& name, const std::string& script)
{
    const auto copy = testhost::testFolder() / name / "Aurelith.vst3";
    const auto from = binariesOf (AURELITH_BUNDLE), to = copy / "Contents" / from.filename();
    fs::create_directories (to);
    for (const auto& entry : fs::directory_iterator (from))
    {
        if (entry.path().filename() == SvgPictureReader::programName)
            continue;
        std::error_code linked;
        fs::create_hard_link (entry.path(), to / entry.path().filename(), linked);
        if (linked)
            fs::copy_file (entry.path(), to / entry.path().filename());
    }
    const auto reader = to / SvgPictureReader::programName;
    writeBytes (reader, "#!/bin/sh\n" + script + "\n");
    fs::permissions (reader, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    return quotedPath (copy);
}

/** The copy of the bundle, in the test's `folder`, whose reader notes every start in the file
    `starts` there, runs `first`, then becomes the built reader (the same process, with the
    same arguments). */
std::string bundleWithCountedReader (const std::string& folder, const std::string& first = {})
{
    return bundleWithReader (folder, "echo started >> " + quotedPath (testhost::testFolder() / folder / "starts") + "\n" + first + "exec "
                                         + quotedPath (theBundlesReader()) + " \"$@\"");
}

/** The copy of the bundle, in the test's `folder`, whose reader notes every start in the file
    `starts` there, runs the built reader as its child with its arguments, notes the processor
    time it took in the file `times` there and ends as it ended (by its signal, too). */
std::string bundleWithTimedReader (const std::string& folder)
{
    const auto there = testhost::testFolder() / folder;
    return bundleWithReader (folder, "echo started >> " + quotedPath (there / "starts") + "\n" + quotedPath (theBundlesReader())
                                         + " \"$@\"\nstatus=$?\ntimes >> " + quotedPath (there / "times")
                                         + "\nif [ $status -gt 128 ]; then kill -$((status - 128)) $$; fi\nexit $status");
}

/** The processor time of each reader the timed reader ran, in milliseconds: the shell's `times`
    gives its own times on one line, its children's on the next. */
std::vector<double> readersProcessorMs (const std::string& folder)
{
    std::vector<double> times;
    std::istringstream lines (bytesOf (testhost::testFolder() / folder / "times"));
    std::string own, children;
    while (std::getline (lines, own) && std::getline (lines, children))
    {
        int userMinutes = 0, systemMinutes = 0;
        double userSeconds = 0.0, systemSeconds = 0.0;
        if (std::sscanf (children.c_str(), "%dm%lfs %dm%lfs", &userMinutes, &userSeconds, &systemMinutes, &systemSeconds) == 4)
            times.push_back (1000.0 * (60.0 * (userMinutes + systemMinutes) + userSeconds + systemSeconds));
    }
    return times;
}

int readersStarted (const std::string& folder)
{
    const auto text = bytesOf (testhost::testFolder() / folder / "starts");
    return (int) std::count (text.begin(), text.end(), '\n');
}

//==============================================================================
// Processes, as /proc shows them.

std::string commandNameOf (int pid)
{
    auto name = testsupport::procFileOf (pid, "comm");
    if (! name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

/** The lines of /proc/PID/status by name ("Seccomp" gives "2"); empty once it is gone. */
std::map<std::string, std::string> statusOf (int pid)
{
    std::map<std::string, std::string> fields;
    std::istringstream in (testsupport::procFileOf (pid, "status"));
    for (std::string line; std::getline (in, line);)
        if (const auto colon = line.find (':'); colon != std::string::npos)
        {
            auto value = line.substr (colon + 1);
            value.erase (0, std::min (value.size(), value.find_first_not_of (" \t")));
            fields[line.substr (0, colon)] = value;
        }
    return fields;
}

int parentOf (int pid)
{
    const auto status = statusOf (pid);
    const auto found = status.find ("PPid");
    return found == status.end() ? 0 : std::atoi (found->second.c_str());
}

/** Whether the process runs, neither gone nor a zombie waiting to be reaped. */
bool isRunning (int pid)
{
    const auto state = statusOf (pid)["State"];
    return ! state.empty() && state[0] != 'Z' && state[0] != 'X';
}

/** The processor time the process has used so far, user and system, in seconds; 0 once it is gone. */
double processorSecondsOf (int pid)
{
    // After the command name, which may hold spaces and parentheses: the state is field 3, the
    // user and system times (in clock ticks) fields 14 and 15.
    const auto stat = testsupport::procFileOf (pid, "stat");
    const auto end = stat.rfind (')');
    if (end == std::string::npos)
        return 0.0;
    std::istringstream fields (stat.substr (end + 1));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index)
    {
        if (index == 14)
            user = std::stoull (field);
        if (index == 15)
            system = std::stoull (field);
    }
    return (double) (user + system) / (double) ::sysconf (_SC_CLK_TCK);
}

bool startedByThisTest (int pid)
{
    for (int step = 0; step < 64 && pid > 1; ++step, pid = parentOf (pid))
        if (pid == (int) ::getpid())
            return true;
    return false;
}

/** The picture readers that run now as children of test hosts this test started, with their
    status (a command name is cut to 15 characters). */
std::map<int, std::map<std::string, std::string>> readersOfOurHosts()
{
    std::map<int, std::map<std::string, std::string>> readers;
    std::error_code error;
    for (fs::directory_iterator entry ("/proc", error), end; ! error && entry != end; entry.increment (error))
    {
        const auto pid = std::atoi (entry->path().filename().c_str());
        if (pid <= 0 || commandNameOf (pid) != "aurelith-pictur")
            continue;
        auto status = statusOf (pid);
        const auto host = std::atoi (status["PPid"].c_str());
        if (commandNameOf (host) == "aurelith-testho" && startedByThisTest (host))
            readers[pid] = std::move (status);
    }
    return readers;
}

/** Whether the kernel keeps how a process ended for whoever holds it by a pidfd, once another
    has reaped it (PIDFD_INFO_EXIT, Linux 6.15); before that, such an end is unknown. */
bool kernelKeepsTheEndsOfReapedChildren()
{
    utsname system {};
    int major = 0, minor = 0;
    return ::uname (&system) == 0 && std::sscanf (system.release, "%d.%d", &major, &minor) == 2 && (major > 6 || (major == 6 && minor >= 15));
}

/** The user "nobody", who owns nothing of ours. */
constexpr int nobody = 65534;

/** The folder and all in it given to the user. */
void ownedBy (const fs::path& folder, int user)
{
    ASSERT_EQ (::lchown (folder.c_str(), (uid_t) user, (gid_t) user), 0) << folder;
    for (const auto& entry : fs::recursive_directory_iterator (folder))
        ASSERT_EQ (::lchown (entry.path().c_str(), (uid_t) user, (gid_t) user), 0) << entry.path();
}

/** The figures of an opening. */
struct Figures
{
    double openMs = 0.0, peakMiB = 0.0;
};

Figures figuresOf (const testhost::Run& run)
{
    return { std::atof (run["editor_open_ms"].c_str()), std::atof (run["peak_resident_mib"].c_str()) };
}
} // namespace

TEST (PictureReaderInHost, RepliesClaiming8192By8192PixelsFromAPlantedCacheOrAReplacedReaderCostTheEditorNothing)
{
    if (! testsupport::VirtualDisplay::isInstalled())
    {
        ADD_FAILURE() << "Xvfb is not installed: the editor was not opened";
        return;
    }
    const auto tiles = colourTiles (3);
    const auto claimingReply = PictureReaderReply::encode ({ { 1, testsupport::plainPng (8192, 8192) } });
    const auto replyFile = testhost::testFolder() / "claiming-reply";
    writeBytes (replyFile, claimingReply);
    const auto replacedReader = bundleWithReader ("replaced", testsupport::standInTakesItsInput() + "/bin/cat " + quotedPath (replyFile));

    enum Case
    {
        plain,
        planted,
        replaced
    };
    const char* const names[] = { "a plain library", "entries planted in the cache", "a replaced reader" };

    // In turns, each case in a library and a cache of its own, opened twice; the least of each
    // figure over the turns is compared with the plain library's at the same opening.
    std::map<std::pair<int, int>, Figures> least;
    const auto withinPlain = [&least] (int c, int opening) {
        const auto& mine = least[{ c, opening }];
        const auto& theirs = least[{ plain, opening }];
        return mine.openMs - theirs.openMs < 2500.0 && mine.peakMiB - theirs.peakMiB < 100.0;
    };
    for (int turn = 0; turn < 3; ++turn)
    {
        for (const int c : { plain, planted, replaced })
        {
            SCOPED_TRACE (std::string (names[c]) + ", turn " + std::to_string (turn + 1));
            const auto documents = testhost::testFolder() / ("case-" + std::to_string (c) + "-" + std::to_string (turn)) / "Documents";
            const auto paths = writeLibraryWithTiles (documents, tiles, 1401);
            asAReturningUser (documents);
            if (c == planted)
                for (const auto& tile : tiles)
                    writeBytes (entryOf (documents, tile, PictureCache::Kind::pictures), claimingReply);

            for (int opening = 0; opening < 2; ++opening)
            {
                const auto png = documents.parent_path() / ("opening-" + std::to_string (opening) + ".png");
                const auto run = openEditor ({ documents, untilReadInBackground, c == replaced ? replacedReader : testhost::bundle(), {}, {}, png });
                ASSERT_EQ (run.exitCode, 0) << run.output;
                ASSERT_EQ (run["editor_width"], "1096") << run.output;
                const auto figures = figuresOf (run);
                ASSERT_GT (figures.peakMiB, 0.0) << run.output;
                std::printf ("%s, turn %d, opening %d: the editor opened in %.1f ms; peak resident memory of the host %.1f MiB\n", names[c],
                             turn + 1, opening + 1, figures.openMs, figures.peakMiB);
                auto& kept = least[{ c, opening }];
                if (turn == 0 || figures.openMs < kept.openMs)
                    kept.openMs = figures.openMs;
                if (turn == 0 || figures.peakMiB < kept.peakMiB)
                    kept.peakMiB = figures.peakMiB;

                for (size_t i = 0; i < tiles.size(); ++i)
                {
                    const auto refusal = pictureRefusal (run.output, paths[i]);
                    const auto entry = entryOf (documents, tiles[i], PictureCache::Kind::pictures);
                    if (c == replaced)
                    {
                        EXPECT_NE (refusal.find ("answer was refused"), std::string::npos) << refusal << "\n" << run.output;
                        EXPECT_NE (refusal.find ("claim 67108864 pixels"), std::string::npos) << refusal;
                    }
                    else
                    {
                        EXPECT_EQ (refusal, "");
                        // Removed, or replaced by the reader's sound reply.
                        EXPECT_TRUE (! fs::exists (entry) || bytesOf (entry) != claimingReply) << entry;
                    }
                }
                if (c == replaced)
                {
                    EXPECT_EQ (cacheFiles (documents), std::vector<std::string>()) << "kept";
                }
                else
                {
                    EXPECT_TRUE (tilesShown (png, tiles.size())) << run.output;
                }
            }
        }
        if (withinPlain (planted, 0) && withinPlain (planted, 1) && withinPlain (replaced, 0) && withinPlain (replaced, 1))
            break;
    }
    for (const int c : { planted, replaced })
        for (int opening = 0; opening < 2; ++opening)
        {
            SCOPED_TRACE (std::string (names[c]) + ", opening " + std::to_string (opening + 1));
            const auto& mine = least[{ c, opening }];
            const auto& theirs = least[{ plain, opening }];
            EXPECT_LT (mine.openMs - theirs.openMs, 2500.0) << "ms later than a plain library's editor";
            EXPECT_LT (mine.peakMiB - theirs.peakMiB, 100.0) << "MiB above a plain library's host";
        }
}

TEST (PictureReaderInHost, AReaderKilledFromOutsideIsNotKeptAndItsPictureIsReadAtTheNextOpening)
{
    if (! testsupport::VirtualDisplay::isInstalled())
    {
        ADD_FAILURE() << "Xvfb is not installed: the editor was not opened";
        return;
    }
    // While the switch is there, every reader takes its whole request and is killed as the
    // out-of-memory killer or a user would kill it; without it, the built reader reads.
    const auto killSwitch = testhost::testFolder() / "kill-every-reader";
    writeBytes (killSwitch, "");
    const auto bundle = bundleWithCountedReader ("killed", "if [ -e " + quotedPath (killSwitch) + " ]; then\n" + testsupport::standInTakesItsInput()
                                                               + "kill -KILL $$\nfi\n");
    const auto tiles = colourTiles (2);
    const auto documents = testhost::testFolder() / "Documents";
    const auto paths = writeLibraryWithTiles (documents, tiles, 1421);
    asAReturningUser (documents);

    for (const bool killed : { true, false })
    {
        SCOPED_TRACE (killed ? "every reader killed" : "the next opening");
        if (! killed)
            fs::remove (killSwitch);
        const auto png = testhost::testFolder() / (killed ? "killed.png" : "next.png");
        const auto run = openEditor ({ documents, untilReadInBackground, bundle, {}, {}, png });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        for (size_t i = 0; i < tiles.size(); ++i)
        {
            const auto refusal = pictureRefusal (run.output, paths[i]);
            EXPECT_EQ (fs::exists (entryOf (documents, tiles[i], PictureCache::Kind::refused)), false);
            if (killed)
            {
                EXPECT_NE (refusal.find ("it was ended by signal " + std::to_string (SIGKILL)), std::string::npos) << refusal << "\n" << run.output;
                EXPECT_EQ (cacheFiles (documents), std::vector<std::string>()) << "kept";
            }
            else
            {
                EXPECT_EQ (refusal, "");
                EXPECT_TRUE (fs::exists (entryOf (documents, tiles[i], PictureCache::Kind::pictures)));
            }
        }
        if (! killed)
        {
            EXPECT_TRUE (tilesShown (png, tiles.size())) << run.output;
        }
    }
    EXPECT_EQ (readersStarted ("killed"), 2 * (int) tiles.size());
}

TEST (PictureReaderInHost, ACacheOnAFullDiskKeepsNothingShortAndThePicturesShowAndAreKeptOnceThereIsRoom)
{
    if (! testsupport::VirtualDisplay::isInstalled())
    {
        ADD_FAILURE() << "Xvfb is not installed: the editor was not opened";
        return;
    }
    // The picture cache's folder is a file system of one page, the rest of the user's cache
    // folder as it was: every reply (some kilobytes) is cut short there. A mount namespace of
    // the run's own holds it, so nothing outlives the run: as root directly, else as root of a
    // user namespace of its own.
    const auto trial = testhost::testFolder() / "trial-mount";
    fs::create_directories (trial);
    std::string mountNamespace;
    for (const char* way : { "unshare --mount --propagation private", "unshare --user --map-root-user --mount --propagation private" })
        if (std::system ((std::string (way) + " mount -t tmpfs -o size=4k tmpfs " + quotedPath (trial) + " >/dev/null 2>&1").c_str()) == 0)
        {
            mountNamespace = way;
            break;
        }
    ASSERT_FALSE (mountNamespace.empty()) << "no mount namespace can be made here, as root or in a user namespace: the full disk was not made";
    std::printf ("the full disk: a tmpfs of one page in a mount namespace made by: %s\n", mountNamespace.c_str());

    const auto tiles = colourTiles (3);
    const auto documents = testhost::testFolder() / "Documents";
    const auto paths = writeLibraryWithTiles (documents, tiles, 1431);
    asAReturningUser (documents);
    const auto pictures = pictureCacheOf (documents);
    const auto folder = testhost::testFolder();
    const EditorOpening full { documents, untilReadInBackground, testhost::bundle(), {}, {}, folder / "full.png" };
    const EditorOpening room { documents, untilReadInBackground, testhost::bundle(), {}, {}, folder / "room.png" };
    // Each opening's output, status and the files in the picture cache afterwards go beside the
    // script, out of the namespace.
    const auto opening = [&] (const EditorOpening& how, const std::string& name) {
        return commandOf (how) + " > " + quotedPath (folder / (name + ".out")) + " 2>&1\n" + "echo $? > " + quotedPath (folder / (name + ".status"))
            + "\nfind " + quotedPath (pictures) + " -type f -printf '%P %s\\n' > " + quotedPath (folder / (name + ".files")) + "\n";
    };
    writeBytes (folder / "full-disk.sh", "mkdir -p -m 0700 " + quotedPath (pictures) + "\n"
                                         + "mount -t tmpfs -o size=4k,mode=0700 tmpfs " + quotedPath (pictures) + " || exit 90\n"
                                         + opening (full, "full")
                                         + "mount -o remount,size=64m " + quotedPath (pictures) + " || exit 91\n"
                                         + opening (room, "room"));
    const auto script = testhost::hostOnADisplay ("", environmentOf (full), mountNamespace + " sh " + quotedPath (folder / "full-disk.sh"));
    ASSERT_EQ (script.exitCode, 0) << script.output;

    for (const bool isFull : { true, false })
    {
        SCOPED_TRACE (isFull ? "a full disk" : "a disk with room");
        const auto name = std::string (isFull ? "full" : "room");
        const auto run = testhost::parsed (bytesOf (folder / (name + ".out")), std::atoi (bytesOf (folder / (name + ".status")).c_str()));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        for (const auto& path : paths)
        {
            EXPECT_EQ (pictureRefusal (run.output, path), "");
        }
        EXPECT_TRUE (tilesShown (folder / (name + ".png"), tiles.size())) << run.output;

        // "<name> <bytes>" for each file in the picture cache.
        std::map<std::string, long> files;
        std::istringstream lines (bytesOf (folder / (name + ".files")));
        for (std::string file; lines >> file;)
            lines >> files[file];
        std::printf ("%s: files in the picture cache:", isFull ? "a full disk" : "room");
        for (const auto& [file, bytes] : files)
            std::printf (" %s (%ld bytes)", file.c_str(), bytes);
        std::printf ("\n");
        if (isFull)
        {
            // Neither an entry nor a temporary: each write was cut short and taken back.
            for (const auto& [file, bytes] : files)
                ADD_FAILURE() << "left on a full disk: " << file << ", " << bytes << " bytes";
            continue;
        }
        for (const auto& tile : tiles)
        {
            const auto entry = entryOf (documents, tile, PictureCache::Kind::pictures).filename().string();
            ASSERT_EQ (files.count (entry), 1u) << entry << " not kept";
            // Larger than the room the full disk had: it was cut short there.
            EXPECT_GT (files[entry], 4096) << entry;
        }
    }
}

TEST (PictureReaderInHost, TilesWithTextReadAsForAUserWithNoFontsWhenTheUserHas3000NoneOfThemOpened)
{
    if (! testsupport::VirtualDisplay::isInstalled())
    {
        ADD_FAILURE() << "Xvfb is not installed: the editor was not opened";
        return;
    }
    const auto tiles = colourTiles (3, "<text x=\"64\" y=\"40\" font-family=\"Inter, sans-serif\" font-size=\"16\" fill=\"#ffffff\">Hall 7 live</text>");
    // One real font under 3,000 names, hard links to a copy of it.
    const auto font = testhost::testFolder() / "a-font.ttf";
    fs::copy_file (AURELITH_A_FONT_FILE, font);

    struct Seen
    {
        std::vector<int> pixels;
        double openMs = 0.0;
    };
    std::map<int, Seen> byFonts;
    for (const int fonts : { 0, 3000 })
    {
        SCOPED_TRACE (std::to_string (fonts) + " fonts");
        const auto name = "fonts-" + std::to_string (fonts);
        const auto home = testhost::testFolder() / name;
        fs::create_directories (home / ".fonts");
        for (int i = 0; i < fonts; ++i)
            fs::create_hard_link (font, home / ".fonts" / ("Font" + std::to_string (i) + ".ttf"));
        const auto documents = home / "Documents";
        const auto paths = writeLibraryWithTiles (documents, tiles, 1441);
        asAReturningUser (documents);

        // The framework's font list reads the font configuration, which names ~/.fonts, and
        // opens every font file it finds there: neither the editor's process nor its readers
        // may look a font up through it.
        const int watch = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE (watch, 0) << "no inotify instance";
        ASSERT_GE (::inotify_add_watch (watch, (home / ".fonts").c_str(), IN_OPEN), 0);
        const auto png = home / "editor.png";
        const auto run = openEditor ({ documents, untilReadInBackground, bundleWithTimedReader (name), "HOME=" + quotedPath (home), {}, png });
        const auto opened = openedIn (watch);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (opened.empty()) << "opened " << opened.size() << " times in ~/.fonts, first " << opened.front() << ", last " << opened.back();
        if (fonts > 0)
        {
            // The watch sees an open: this process's own.
            const std::ifstream one (home / ".fonts" / "Font0.ttf");
            EXPECT_TRUE (one.is_open());
            EXPECT_EQ (openedIn (watch), std::vector<std::string> { "Font0.ttf" });
        }
        ::close (watch);
        for (const auto& path : paths)
        {
            EXPECT_EQ (pictureRefusal (run.output, path), "");
        }
        EXPECT_TRUE (tilesShown (png, tiles.size())) << run.output;
        byFonts[fonts].openMs = std::atof (run["editor_open_ms"].c_str());
        for (size_t i = 0; i < tiles.size(); ++i)
            byFonts[fonts].pixels.push_back (shownPixels (png, tileColours[i]));
        const auto readers = readersProcessorMs (name);
        std::printf ("%d fonts in ~/.fonts: the editor opened in %.1f ms; the picture reader took", fonts, byFonts[fonts].openMs);
        for (const auto ms : readers)
            std::printf (" %.0f", ms);
        std::printf (" ms of processor time for the %zu tiles\n", readers.size());
    }
    // Drawn alike, text and all: the text takes some hundreds of each tile's pixels; the corners
    // of the tiles' frames differ by a few from one opening to the next.
    for (size_t i = 0; i < tiles.size(); ++i)
    {
        EXPECT_NEAR (byFonts[3000].pixels[i], byFonts[0].pixels[i], 8) << "tile " << i;
    }
}

TEST (PictureReaderInHost, EveryReaderAHostOfAUserNotRootRunsIsConfinedAndFirstInLineWhenMemoryRunsOut)
{
    if (! testsupport::VirtualDisplay::isInstalled())
    {
        ADD_FAILURE() << "Xvfb is not installed: the editor was not opened";
        return;
    }
    // Two pictures that each hold a reader to its processor-time limit, then the reads that
    // confirm it.
    auto second = dashedStrokeTile;
    second.replace (second.find ("width=\"168\""), 11, "width=\"169\"");
    const auto documents = testhost::testFolder() / "Documents";
    writeLibraryWithTiles (documents, { dashedStrokeTile, second }, 1451);

    // A user's host: the tests run as root here and in CI, where a reader could raise its
    // out-of-memory score whatever it did first.
    std::string asUser;
    if (::geteuid() == 0)
    {
        asUser = "setpriv --reuid=" + std::to_string (nobody) + " --regid=" + std::to_string (nobody) + " --clear-groups ";
        ASSERT_EQ (std::system ((asUser + "true").c_str()), 0) << "the user cannot be switched here";
        ownedBy (testhost::testFolder(), nobody);
    }
    const EditorOpening opening { documents, untilReadInBackground, testhost::bundle(), "HOME=" + quotedPath (testhost::testFolder()) };
    auto running = std::async (std::launch::async, [&] { return testhost::hostOnADisplay ("", environmentOf (opening), asUser + commandOf (opening)); });
    // Each reader's last status: one seen only in its first milliseconds, before it confined
    // itself, may show none; one seen again must show its confinement then.
    struct Seen
    {
        int times = 0;
        std::string seccomp, noNewPrivileges, user, oomScoreAdjustment;
    };
    std::map<int, Seen> seen;
    while (running.wait_for (std::chrono::milliseconds (2)) != std::future_status::ready)
        for (auto& [pid, status] : readersOfOurHosts())
        {
            auto oom = testsupport::procFileOf (pid, "oom_score_adj");
            if (oom.empty())
                continue; // gone meanwhile
            auto& reader = seen[pid];
            ++reader.times;
            reader.seccomp = status["Seccomp"];
            reader.noNewPrivileges = status["NoNewPrivs"];
            reader.user = status["Uid"].substr (0, status["Uid"].find_first_of (" \t"));
            reader.oomScoreAdjustment = oom.substr (0, oom.find ('\n'));
        }
    const auto run = running.get();
    ASSERT_EQ (run.exitCode, 0) << run.output;

    int seenAgain = 0;
    for (const auto& [pid, reader] : seen)
    {
        std::printf ("reader %d of user %s: seen %d times, last with Seccomp %s, NoNewPrivs %s, oom_score_adj %s\n", pid, reader.user.c_str(),
                     reader.times, reader.seccomp.c_str(), reader.noNewPrivileges.c_str(), reader.oomScoreAdjustment.c_str());
        EXPECT_NE (reader.user, "0") << "reader " << pid;
        if (reader.times < 2)
            continue;
        ++seenAgain;
        EXPECT_EQ (reader.seccomp, "2") << "reader " << pid;
        EXPECT_EQ (reader.noNewPrivileges, "1") << "reader " << pid;
        EXPECT_EQ (reader.oomScoreAdjustment, "1000") << "reader " << pid;
    }
    EXPECT_GE (seenAgain, 2) << "readers seen while they read";
}

TEST (PictureReaderInHost, HostsThatIgnoreSigchldOrReapEveryChildStillLearnHowTheReaderEnded)
{
    if (! testsupport::VirtualDisplay::isInstalled())
    {
        ADD_FAILURE() << "Xvfb is not installed: the editor was not opened";
        return;
    }
    const bool recorded = kernelKeepsTheEndsOfReapedChildren();
    if (! recorded)
        std::printf ("this kernel keeps no end of a child another reaped (before Linux 6.15): such an end is unknown\n");

    struct Host
    {
        const char* what;
        const char* options;
        bool endsKnown;
    };
    const Host hosts[] = { { "a host that ignores SIGCHLD", "--ignore-sigchld", recorded },
                           { "a host that reaps every child", "--reap-every-child", recorded },
                           // As on most systems today (Linux 6.1, 6.8): played by a seccomp filter
                           // that takes PIDFD_GET_INFO away from the host.
                           { "a host that reaps every child on a kernel before 6.13", "--reap-every-child --no-pidfd-info", false } };
    // A sound tile, and the picture whose reading ends the reader with SIGSEGV.
    const std::vector<std::string> tiles { colourTile (tileColours[0]), clipPathRecursionTile };
    for (int h = 0; h < 3; ++h)
    {
        const auto& host = hosts[h];
        SCOPED_TRACE (host.what);
        const std::string folder = "host-" + std::to_string (h);
        const auto bundle = bundleWithCountedReader (folder);
        const auto documents = testhost::testFolder() / folder / "Documents";
        const auto paths = writeLibraryWithTiles (documents, tiles, 1461);
        asAReturningUser (documents);

        for (int opening = 0; opening < 2; ++opening)
        {
            SCOPED_TRACE ("opening " + std::to_string (opening + 1));
            const auto png = documents.parent_path() / ("opening-" + std::to_string (opening) + ".png");
            const auto startedBefore = readersStarted (folder);
            const auto run = openEditor ({ documents, untilReadInBackground, bundle, {}, host.options, png });
            ASSERT_EQ (run.exitCode, 0) << run.output;
            const auto crash = pictureRefusal (run.output, paths[1]);
            std::printf ("%s, opening %d: %s\n", host.what, opening + 1, crash.c_str());
            // A whole reply needs no end: the sound tile shows and is kept wherever it is read.
            EXPECT_EQ (pictureRefusal (run.output, paths[0]), "");
            EXPECT_TRUE (fs::exists (entryOf (documents, tiles[0], PictureCache::Kind::pictures)));
            EXPECT_TRUE (tilesShown (png, 1)) << run.output;
            if (! host.endsKnown)
            {
                // A crash is kept only for an end the system told: read again at each opening
                // (on a busy machine its reader may meet its wall time first).
                EXPECT_TRUE (crash.find ("how it ended is not known") != std::string::npos
                             || crash.find (testsupport::readerStoppedAtItsWallTime) != std::string::npos)
                    << crash;
                EXPECT_FALSE (fs::exists (entryOf (documents, tiles[1], PictureCache::Kind::refused)));
                EXPECT_GT (readersStarted (folder), startedBefore + (opening == 0 ? 1 : 0));
                continue;
            }
            EXPECT_NE (crash.find ("it was ended by signal " + std::to_string (SIGSEGV)), std::string::npos) << crash << "\n" << run.output;
            EXPECT_TRUE (fs::exists (entryOf (documents, tiles[1], PictureCache::Kind::refused)));
            // Both kept at the first opening: the next starts no reader.
            EXPECT_EQ (readersStarted (folder), 2);
        }
    }
}

TEST (PictureReaderInHost, AReaderThatEndsAtItsLimitOnceOrCrashesAtItsStartOnceIsNotKeptAndBothTilesShowByTheNextOpening)
{
    if (! testsupport::VirtualDisplay::isInstalled())
    {
        ADD_FAILURE() << "Xvfb is not installed: the editor was not opened";
        return;
    }
    // The first reader started crashes 50 ms into its start, before it reads a byte (a library
    // or the bundle replaced under the host); the second takes its whole picture and meets its
    // processor limit; every later one is the built reader, the read that confirms the limit
    // among them. Which tile meets which is for the readers' order to say.
    const auto roles = testhost::testFolder() / "roles";
    fs::create_directories (roles);
    const auto bundle = bundleWithCountedReader ("once", "if /bin/mkdir " + quotedPath (roles / "crash") + " 2>/dev/null; then /bin/sleep 0.05; kill -SEGV $$; fi\n"
                                                         + "if /bin/mkdir " + quotedPath (roles / "limit") + " 2>/dev/null; then\n"
                                                         + testsupport::standInTakesItsInput() + "kill -XCPU $$\nfi\n");
    const auto tiles = colourTiles (2);
    const auto documents = testhost::testFolder() / "Documents";
    const auto paths = writeLibraryWithTiles (documents, tiles, 1481);
    asAReturningUser (documents);

    for (int opening = 0; opening < 2; ++opening)
    {
        SCOPED_TRACE ("opening " + std::to_string (opening + 1));
        const auto png = testhost::testFolder() / ("opening-" + std::to_string (opening) + ".png");
        const auto run = openEditor ({ documents, untilReadInBackground, bundle, {}, {}, png });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        for (size_t i = 0; i < tiles.size(); ++i)
        {
            EXPECT_FALSE (fs::exists (entryOf (documents, tiles[i], PictureCache::Kind::refused))) << "tile " << i;
            EXPECT_FALSE (fs::exists (entryOf (documents, tiles[i], PictureCache::Kind::refusedAtLimit))) << "tile " << i;
        }
        if (opening == 0)
        {
            const auto first = pictureRefusal (run.output, paths[0]), second = pictureRefusal (run.output, paths[1]);
            std::printf ("opening 1: %s\n           %s\n", first.c_str(), second.c_str());
            const auto crashed = [] (const std::string& why) {
                return why.find ("before it had taken the whole picture") != std::string::npos && why.find ("signal 11") != std::string::npos;
            };
            const auto limited = [] (const std::string& why) {
                return why.find (testsupport::readerEndedByItsProcessorLimit) != std::string::npos && why.find ("read once more") != std::string::npos;
            };
            EXPECT_TRUE ((crashed (first) && limited (second)) || (limited (first) && crashed (second))) << run.output;
            continue;
        }
        for (const auto& path : paths)
        {
            EXPECT_EQ (pictureRefusal (run.output, path), "");
        }
        EXPECT_TRUE (tilesShown (png, tiles.size())) << run.output;
    }
    std::printf ("readers started: %d\n", readersStarted ("once"));
}

TEST (PictureReaderInHost, APictureThatNeedsMoreThanAnyLimitIsRefusedAndKeptOnceConfirmedAndByTheFourthOpeningNoReaderStartsForIt)
{
    if (! testsupport::VirtualDisplay::isInstalled())
    {
        ADD_FAILURE() << "Xvfb is not installed: the editor was not opened";
        return;
    }
    const auto bundle = bundleWithTimedReader ("dashes");
    const auto documents = testhost::testFolder() / "Documents";
    const auto paths = writeLibraryWithTiles (documents, { dashedStrokeTile }, 1491);
    asAReturningUser (documents);
    const auto kept = entryOf (documents, dashedStrokeTile, PictureCache::Kind::refusedAtLimit);

    // Each opening lasts until the read that confirms the first one has kept its answer, or
    // could have: at its low priority that read may wait behind the machine's other work, and a
    // host that closes first stops it, so that the picture is read again at the next opening.
    const double untilConfirmed = untilReadInBackground + SvgPictureReader::confirmingWallMilliseconds / 1000.0;
    int opening = 0;
    for (; opening < 3 && ! fs::exists (kept); ++opening)
    {
        SCOPED_TRACE ("opening " + std::to_string (opening + 1));
        const auto run = openEditor ({ documents, untilConfirmed, bundle, {}, "--until-file " + quotedPath (kept) });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (contains (pictureRefusal (run.output, paths[0]), testsupport::readerEndedByItsProcessorLimit)) << run.output;
        std::printf ("opening %d: %s\n", opening + 1, pictureRefusal (run.output, paths[0]).c_str());
    }
    ASSERT_TRUE (fs::exists (kept)) << "not confirmed in " << opening << " openings of " << untilConfirmed << " s";
    // The next opening, the fourth at the latest, refuses it from the cache.
    const auto started = readersStarted ("dashes");
    const auto run = openEditor ({ documents, 1.0, bundle });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto fromTheCache = pictureRefusal (run.output, paths[0]);
    EXPECT_TRUE (fromTheCache == testsupport::readerEndedByItsProcessorLimit || fromTheCache == testsupport::readerEndedByItsMemoryLimit)
        << run.output;
    EXPECT_EQ (readersStarted ("dashes"), started) << "readers started for a refusal kept";
    std::printf ("readers' processor time, in the order they ended:");
    for (const auto ms : readersProcessorMs ("dashes"))
        std::printf (" %.0f ms", ms);
    std::printf (" (%d started)\n", started);
}

TEST (PictureReaderInHost, AHostKilledWhileItsReaderRunsLeavesNoReaderAndNoCopyOfThePicture)
{
    if (! testsupport::VirtualDisplay::isInstalled())
    {
        ADD_FAILURE() << "Xvfb is not installed: the editor was not opened";
        return;
    }
    const auto documents = testhost::testFolder() / "Documents";
    writeLibraryWithTiles (documents, { dashedStrokeTile }, 1471);
    const auto temporary = testhost::testFolder() / "tmp";
    fs::create_directories (temporary);

    auto running = std::async (std::launch::async, [&] {
        return openEditor ({ documents, 30.0, testhost::bundle(), "TMPDIR=" + quotedPath (temporary) });
    });
    // A tenth of a second into its reading, which takes a second of processor time, its host is
    // killed. However long a busy machine takes the host to get there: it reads the tile while
    // it runs.
    std::map<int, std::map<std::string, std::string>> readers;
    const auto hostEnded = [&running] { return running.wait_for (std::chrono::seconds (0)) == std::future_status::ready; };
    testsupport::waitUntil ([&] {
        readers = readersOfOurHosts();
        return ! readers.empty() || hostEnded();
    }, std::chrono::minutes (10));
    if (readers.empty())
    {
        const auto run = running.get();
        FAIL() << "no reader seen while its host ran\n" << run.output;
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    ASSERT_TRUE (isRunning (readers.begin()->first)) << "its reader ended before its host was killed";
    const auto host = std::atoi (readers.begin()->second["PPid"].c_str());
    ASSERT_EQ (::kill (host, SIGKILL), 0);
    ASSERT_TRUE (testsupport::waitUntil ([host] { return ! isRunning (host); }));
    // Ended with it, long before its processor-time limit would have ended it: what each reader
    // had used when last seen running stays far below that second, however slow the machine.
    std::map<int, double> lastSeenSeconds;
    EXPECT_TRUE (testsupport::waitUntil (
        [&] {
            bool anyRuns = false;
            for (const auto& reader : readers)
                if (isRunning (reader.first))
                {
                    anyRuns = true;
                    lastSeenSeconds[reader.first] = std::max (lastSeenSeconds[reader.first], processorSecondsOf (reader.first));
                }
            return ! anyRuns;
        },
        std::chrono::minutes (2)))
        << "a reader outlived its host";
    for (const auto& [pid, seconds] : lastSeenSeconds)
    {
        std::printf ("reader %d: last seen running after its host was killed at %.2f s of processor time\n", pid, seconds);
        EXPECT_LT (seconds, 0.5) << "reader " << pid << " read on after its host was killed";
    }
    running.get();

    // Nothing of the picture left: no cache entry, no temporary of ours, no copy of its bytes.
    for (const auto& folder : { cacheHomeOf (documents), temporary })
    {
        std::error_code error;
        for (fs::recursive_directory_iterator entry (folder, error), end; ! error && entry != end; entry.increment (error))
        {
            const auto name = entry->path().filename().string();
            EXPECT_EQ (name.find (PictureCache::temporaryPrefix), std::string::npos) << entry->path();
            EXPECT_TRUE (! entry->is_regular_file() || bytesOf (entry->path()).find (dashedStrokeTile) == std::string::npos) << entry->path();
            EXPECT_TRUE (entry->is_directory() || folder != temporary) << "left in the temporary folder: " << entry->path();
        }
    }
    EXPECT_EQ (cacheFiles (documents), std::vector<std::string>()) << "kept";
}

// Installing the factory content: aurelith-treeswap puts a new tree in place of the installed
// one in one step or changes nothing, and scripts/install-factory-content.sh keeps the installed
// tree whole and in place whichever of its steps fails. The script runs with small generators
// of the test's own, in a data folder of the test's own.

#include "support/JoinOnExit.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
const char* const marker = ".aurelith-factory-content";

/** A folder of this test process's own, empty. */
fs::path workFolder()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto folder = fs::path (AURELITH_TEST_OUTPUT_DIR) / (std::string (info->test_suite_name()) + "." + info->name() + "." + std::to_string (::getpid()));
    fs::remove_all (folder);
    fs::create_directories (folder);
    return folder;
}

struct Outcome
{
    int exitCode = -1;
    std::string output;
};

Outcome run (const std::string& command)
{
    Outcome outcome;
    if (FILE* pipe = popen ((command + " 2>&1").c_str(), "r"))
    {
        std::array<char, 4096> buffer {};
        while (fgets (buffer.data(), (int) buffer.size(), pipe) != nullptr)
            outcome.output += buffer.data();
        const int status = pclose (pipe);
        outcome.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
    return outcome;
}

std::string quoted (const fs::path& path) { return "'" + path.string() + "'"; }

/** A tree with a "version" file, marked or not. */
fs::path makeTree (const fs::path& folder, const std::string& version, bool marked = true)
{
    fs::create_directories (folder / "Spaces");
    std::ofstream (folder / "version") << version;
    std::ofstream (folder / "Spaces" / "room.json") << "{}";
    if (marked)
        std::ofstream (folder / marker) << "";
    return folder;
}

/** The tree's version, or what is there instead. */
std::string versionAt (const fs::path& folder)
{
    if (! fs::exists (folder))
        return "missing";
    std::ifstream file (folder / "version");
    std::stringstream text;
    text << file.rdbuf();
    return text.str() + (fs::exists (folder / marker) ? "" : " unmarked");
}

Outcome swap (const fs::path& fresh, const fs::path& installed, bool withMarker = true)
{
    return run (quoted (AURELITH_TREESWAP) + " " + quoted (fresh) + " " + quoted (installed) + (withMarker ? std::string (" --marker ") + marker : std::string()));
}
} // namespace

TEST (TreeSwap, PutsTheNewTreeInPlaceInOneStepOrChangesNothing)
{
    struct Case
    {
        const char* name;
        const char* installed; // "1" for a tree, "" for none, "unmarked", "file"
        bool freshMarked;
        int exitCode;
        const char* installedAfter;
        const char* freshAfter; // what lies at the new tree's path afterwards
    };
    const Case cases[] {
        { "nothing installed yet", "", true, 0, "2", "missing" },
        { "an installed tree is exchanged", "1", true, 0, "2", "1" },
        { "a folder without the marker is not replaced", "unmarked", true, 1, "1 unmarked", "2" },
        { "an unmarked new tree is not installed", "1", false, 1, "1", "2 unmarked" },
        { "a file in the way is not replaced", "file", true, 1, "a file", "2" },
    };
    const auto folder = workFolder();
    int index = 0;
    for (const auto& c : cases)
    {
        const auto caseFolder = folder / std::to_string (index++);
        const auto installed = caseFolder / "Aurelith";
        const auto fresh = makeTree (caseFolder / ".Aurelith.new", "2", c.freshMarked);
        if (std::string (c.installed) == "file")
            std::ofstream (installed) << "not a folder";
        else if (*c.installed != 0)
            makeTree (installed, "1", std::string (c.installed) != "unmarked");

        const auto outcome = swap (fresh, installed);
        EXPECT_EQ (outcome.exitCode, c.exitCode) << c.name << "\n"
                                                 << outcome.output;
        EXPECT_EQ (fs::is_regular_file (installed) ? std::string ("a file") : versionAt (installed), c.installedAfter) << c.name;
        EXPECT_EQ (versionAt (fresh), c.freshAfter) << c.name;
    }
}

TEST (TreeSwap, TreesOnTwoFileSystemsAreLeftAsTheyWere)
{
    const auto folder = workFolder();
    struct stat here {}, shm {};
    if (::stat (folder.c_str(), &here) != 0 || ::stat ("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";

    const auto installed = makeTree (folder / "Aurelith", "1");
    const auto fresh = makeTree (fs::path ("/dev/shm") / ("aurelith-treeswap-" + std::to_string (::getpid())), "2");
    const auto outcome = swap (fresh, installed);
    EXPECT_EQ (outcome.exitCode, 1) << outcome.output;
    EXPECT_EQ (versionAt (installed), "1");
    EXPECT_EQ (versionAt (fresh), "2");
    fs::remove_all (fresh);
}

TEST (TreeSwap, AReaderNeverFindsTheInstalledTreeMissing)
{
    // Renaming the old tree away and the new one in would leave a moment with no tree at all.
    const auto folder = workFolder();
    const auto installed = makeTree (folder / "Aurelith", "1");
    const auto spare = makeTree (folder / ".Aurelith.new", "2");

    std::atomic<bool> swapping { true };
    std::atomic<int> looks { 0 }, missing { 0 };
    std::thread reader ([&] {
        while (swapping)
        {
            ++looks;
            if (! fs::exists (installed / marker))
                ++missing;
        }
    });
    const testsupport::JoinOnExit joinReader ({ &reader }, [&] { swapping = false; });
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (swap (spare, installed).exitCode, 0);
    swapping = false;
    reader.join();

    EXPECT_EQ (missing, 0) << "of " << looks << " looks";
    EXPECT_EQ (versionAt (installed), "1"); // an even number of exchanges
}

TEST (FactoryContentInstall, AnyStepThatFailsLeavesTheInstalledTreeWholeAndInPlace)
{
    struct Case
    {
        const char* name;
        const char* generator; // the body of a shell script that writes into "$1"
        int exitCode;
        const char* installedAfter;
    };
    const char* const good = "printf %s \"$VERSION\" > \"$1/version\" && touch \"$1/.aurelith-factory-content\"";
    const Case cases[] {
        { "a first install", good, 0, "1" },
        { "an install over the first", good, 0, "2" },
        { "the generator fails", "printf 3 > \"$1/version\"; exit 1", 1, "2" },
        // Its tree is written, but the swap refuses it: the second step fails.
        { "the new tree is not one to install", "printf 4 > \"$1/version\"", 1, "2" },
        { "a good install after the failures", good, 0, "5" },
    };

    const auto folder = workFolder();
    const auto dataHome = folder / "data";
    const auto installed = dataHome / "ARNVEK" / "Aurelith";
    int step = 0;
    for (const auto& c : cases)
    {
        ++step;
        const auto generator = folder / ("generator-" + std::to_string (step) + ".sh");
        std::ofstream (generator) << "#!/bin/sh\n" << c.generator << "\n";
        fs::permissions (generator, fs::perms::owner_all);

        const auto outcome = run ("env VERSION=" + std::to_string (step) + " XDG_DATA_HOME=" + quoted (dataHome) + " HOME=" + quoted (folder) + " "
                                  + quoted (AURELITH_INSTALL_SCRIPT) + " " + quoted (generator) + " " + quoted (AURELITH_TREESWAP));
        EXPECT_EQ (outcome.exitCode, c.exitCode) << c.name << "\n"
                                                 << outcome.output;
        EXPECT_EQ (versionAt (installed), c.installedAfter) << c.name;
        // Nothing is left beside it: neither the new tree nor the old one.
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator (installed.parent_path()))
            beside.push_back (entry.path().filename().string());
        EXPECT_EQ (beside, std::vector<std::string> { "Aurelith" }) << c.name;
    }

    // A folder the script did not make stays untouched.
    fs::remove (installed / marker);
    const auto refused = run ("env VERSION=9 XDG_DATA_HOME=" + quoted (dataHome) + " HOME=" + quoted (folder) + " " + quoted (AURELITH_INSTALL_SCRIPT) + " "
                              + quoted (folder / "generator-1.sh") + " " + quoted (AURELITH_TREESWAP));
    EXPECT_EQ (refused.exitCode, 1) << refused.output;
    EXPECT_NE (refused.output.find ("Not replacing"), std::string::npos) << refused.output;
    EXPECT_EQ (versionAt (installed), "5 unmarked");
}

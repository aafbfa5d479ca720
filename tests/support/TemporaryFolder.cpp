#include "support/TemporaryFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testsupport
{
namespace
{
void removeWhole (const juce::File& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all (folder.getFullPathName().toStdString(), ignored);
}

/** The folders still there, each with the process that made it. */
struct Made
{
    std::mutex lock;
    std::vector<std::pair<pid_t, juce::File>> folders;
};

Made& made()
{
    // Never destroyed: a folder may go after static destructors have run.
    static auto* const all = new Made();
    return *all;
}
} // namespace

TemporaryFolder::TemporaryFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("aurelith-test-" + juce::Uuid().toString()))
{
    folder.createDirectory();
    const std::lock_guard<std::mutex> guard (made().lock);
    made().folders.emplace_back (::getpid(), folder);
}

void TemporaryFolder::exitProcess (int status)
{
    std::vector<juce::File> own;
    {
        const std::lock_guard<std::mutex> guard (made().lock);
        for (const auto& [maker, folder] : made().folders)
            if (maker == ::getpid())
                own.push_back (folder);
    }
    for (const auto& folder : own)
        removeWhole (folder);
    std::_Exit (status);
}

// Not juce::File::deleteRecursively: it takes a socket for a folder (a socket's mode holds the
// folder bit) and fails to remove it, and the tests of hostile libraries plant sockets and FIFOs;
// their folders were left behind below /tmp at every run. remove_all removes every kind of entry
// and follows no link.
TemporaryFolder::~TemporaryFolder()
{
    {
        const std::lock_guard<std::mutex> guard (made().lock);
        auto& folders = made().folders;
        folders.erase (std::remove_if (folders.begin(), folders.end(), [this] (const auto& entry) { return entry.second == folder; }), folders.end());
    }
    removeWhole (folder);
}
} // namespace testsupport

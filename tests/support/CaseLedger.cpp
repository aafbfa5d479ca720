#include "support/CaseLedger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testsupport
{
namespace
{
std::string caseName (const ::testing::TestInfo& info)
{
    return std::string (info.test_suite_name()) + "." + info.name();
}

bool isDisabled (const ::testing::TestInfo& info)
{
    return std::strncmp (info.test_suite_name(), "DISABLED_", 9) == 0 || std::strncmp (info.name(), "DISABLED_", 9) == 0;
}

// One write per line, with no buffer in between: a line written is in the file whatever ends
// the process after it.
void writeAll (int file, const std::string& text)
{
    const char* data = text.data();
    auto left = text.size();
    while (left > 0)
    {
        const auto written = ::write (file, data, left);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= (size_t) written;
    }
}
} // namespace

void CaseLedger::install (const char* programPath)
{
    const char* folder = std::getenv ("AURELITH_TEST_JOURNALS");
    if (folder == nullptr || *folder == '\0' || ! GTEST_FLAG_GET (internal_run_death_test).empty())
        return;

    // The cases a process of this program never reached before it ended, run in a fresh one.
    if (const char* only = std::getenv ("AURELITH_RUN_ONLY"); only != nullptr && *only != '\0')
        GTEST_FLAG_SET (filter, only);

    // A program that runs again under another ctest entry (aurelith_add_gtest_again) journals
    // under that entry's name, which the test command's fresh runs select.
    const char* slash = std::strrchr (programPath, '/');
    const char* entry = std::getenv ("AURELITH_CASE_LEDGER_NAME");
    long seconds = 0;
    if (const char* limit = std::getenv ("AURELITH_CASE_TIME_LIMIT"))
        seconds = std::strtol (limit, nullptr, 10);
    // GoogleTest owns and deletes its listeners.
    ::testing::UnitTest::GetInstance()->listeners().Append (
        new CaseLedger (folder, entry != nullptr && *entry != '\0' ? entry : slash != nullptr ? slash + 1 : programPath,
                        std::chrono::seconds (seconds)));
}

CaseLedger::CaseLedger (std::string journalFolder, std::string programName, std::chrono::seconds caseTimeLimit)
    : folder (std::move (journalFolder)), program (std::move (programName)), limit (caseTimeLimit)
{
}

CaseLedger::~CaseLedger()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        ending = true;
    }
    changed.notify_all();
    if (watchdog.joinable())
        watchdog.join();
    if (journal >= 0)
        ::close (journal);
}

void CaseLedger::note (const char* what, const std::string& name) const
{
    writeAll (journal, std::string (what) + " " + name + "\n");
}

void CaseLedger::OnTestProgramStart (const ::testing::UnitTest& unitTest)
{
    // Opened here, not at install(): a program asked only for its list of cases (ctest's
    // discovery of them) never starts the run, and leaves no journal.
    const auto path = folder + "/" + program + "." + std::to_string (::getpid()) + ".journal";
    journal = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (journal < 0)
    {
        std::fprintf (stderr, "The case journal %s cannot be written: %s\n", path.c_str(), std::strerror (errno));
        std::exit (EXIT_FAILURE);
    }
    writeAll (journal, "program " + program + "\n");
    if (const char* resumed = std::getenv ("AURELITH_RESUMES"); resumed != nullptr && *resumed != '\0')
        writeAll (journal, std::string ("resumes ") + resumed + "\n");
    for (int s = 0; s < unitTest.total_test_suite_count(); ++s)
    {
        const auto& suite = *unitTest.GetTestSuite (s);
        for (int t = 0; t < suite.total_test_count(); ++t)
        {
            const auto& info = *suite.GetTestInfo (t);
            if (info.should_run())
                note ("planned", caseName (info));
            else if (info.is_reportable() && isDisabled (info))
                note ("disabled", caseName (info));
        }
    }
    // Started here rather than with the ledger: the JUCE main makes the desktop, which forks a
    // child, while the process has a single thread.
    if (limit.count() > 0)
        watchdog = std::thread ([this] { watch(); });
}

void CaseLedger::OnTestStart (const ::testing::TestInfo& info)
{
    const auto name = caseName (info);
    note ("started", name);
    {
        const std::lock_guard<std::mutex> guard (lock);
        running = name;
        startedAt = std::chrono::steady_clock::now();
        ++started;
    }
    changed.notify_all();
}

void CaseLedger::OnTestEnd (const ::testing::TestInfo& info)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        running.clear();
    }
    const auto name = caseName (info);
    if (info.result()->Skipped())
        note ("skipped", name);
    else if (info.result()->Failed())
        note ("failed", name);
    note ("ended", name);
}

void CaseLedger::OnTestProgramEnd (const ::testing::UnitTest&)
{
    writeAll (journal, "finished\n");
}

void CaseLedger::watch()
{
    std::unique_lock<std::mutex> guard (lock);
    while (! ending)
    {
        if (running.empty())
        {
            changed.wait (guard);
            continue;
        }
        const auto watched = started;
        const auto deadline = startedAt + limit;
        if (changed.wait_until (guard, deadline, [&] { return ending || started != watched || running.empty(); }))
            continue;

        note ("overran", running);
        const auto message = "\n[ OVERRAN  ] " + running + " still runs after " + std::to_string (limit.count())
                             + " s, the limit per case (AURELITH_CASE_TIME_LIMIT): the program ends here, and the"
                               " cases after it do not run in this process.\n";
        writeAll (STDERR_FILENO, message);
        // What the case printed may wait in stdout's buffer; a case stuck holding stdout's lock
        // would stop the flush, and the program's own limit then ends it.
        std::fflush (stdout);
        std::_Exit (EXIT_FAILURE);
    }
}

} // namespace testsupport

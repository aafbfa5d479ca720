#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport
{

/** Keeps account of every case a test program was asked to run, for a test command that runs a
    program's cases in one process: ctest sees only the program, which passes with skipped cases
    in it, and a case that crashes or hangs ends the program with no word of the cases after it.

    The ledger writes a journal line by line as the run goes (the cases to run, and each one's
    start and how it ended), straight to the file: what a crash or a kill leaves behind still
    names the case that was running and the cases that never started. scripts/run-tests.sh reads
    the journals once ctest is done. With a time limit per case, a watchdog thread ends the
    program when a case runs over it, naming the case, rather than leaving the program's limit
    to end it later with nothing said of where it stood.

    Both come from the environment: AURELITH_TEST_JOURNALS, a folder where each process writes
    <program>.<pid>.journal, and AURELITH_CASE_TIME_LIMIT, in seconds. Without them the ledger
    does nothing, and a program started by hand (in a debugger, say) is never ended by it. Nor
    does it in the copy of the program that runs a death test's statement. AURELITH_RUN_ONLY,
    cases joined by ':', runs those alone, and AURELITH_RESUMES names the journal whose run this
    process completes: the test command runs again what a crash or a hang left unstarted.
    AURELITH_CASE_LEDGER_NAME, when set, replaces the program's name in the journal: a program
    that a second ctest entry runs whole with other variables journals under that entry's name.

    Thread contract: install() on the main thread after InitGoogleTest and before RUN_ALL_TESTS.
    GoogleTest calls the listener on the thread that runs the tests; the watchdog thread shares
    the running case with it under a lock. */
class CaseLedger : public ::testing::EmptyTestEventListener
{
public:
    /** Adds a ledger to GoogleTest's listeners when the environment asks for one. */
    static void install (const char* programPath);

    ~CaseLedger() override;

    void OnTestProgramStart (const ::testing::UnitTest& unitTest) override;
    void OnTestStart (const ::testing::TestInfo& info) override;
    void OnTestEnd (const ::testing::TestInfo& info) override;
    void OnTestProgramEnd (const ::testing::UnitTest& unitTest) override;

private:
    CaseLedger (std::string journalFolder, std::string programName, std::chrono::seconds caseTimeLimit);

    void note (const char* what, const std::string& caseName) const;
    void watch();

    const std::string folder, program;
    const std::chrono::seconds limit;
    int journal = -1;

    std::mutex lock;
    std::condition_variable changed;
    std::string running;            // the case under way, empty between cases
    std::uint64_t started = 0;      // counts case starts: tells the watchdog a new case began
    std::chrono::steady_clock::time_point startedAt;
    bool ending = false;
    std::thread watchdog;
};

} // namespace testsupport

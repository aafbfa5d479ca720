// The name lookup on threads of its own: which hosts need none, and waiters told once each,
// whether they asked alone or joined a lookup that ran, and a waiter that went meanwhile not at
// all. Only names this machine's hosts file resolves are looked up: no test asks a name server.

#include "service/NameLookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct CountingWaiter final : NameLookup::Waiter
{
    void nameLookupEnded (bool resolved) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++calls;
        lastResolved = resolved;
        told.notify_all();
    }

    bool waitForCall()
    {
        std::unique_lock<std::mutex> guard (lock);
        return told.wait_for (guard, std::chrono::seconds (20), [this] { return calls > 0; });
    }

    std::mutex lock;
    std::condition_variable told;
    int calls = 0;
    bool lastResolved = false;
};

/** "localhost" is resolved from the hosts file here, without a name server. */
bool hostsFileNamesLocalhost()
{
    std::ifstream hosts ("/etc/hosts");
    const std::regex entry (R"(^\s*127\.0\.0\.1\s.*\blocalhost\b)");
    for (std::string line; std::getline (hosts, line);)
        if (std::regex_search (line, entry))
            return true;
    return false;
}
} // namespace

TEST (NameLookup, NumericAddressesNeedNoLookup)
{
    struct Case
    {
        const char* host;
        bool numeric;
    };
    const Case cases[] {
        { "127.0.0.1", true },
        { "::1", true },
        { "2001:db8::5", true },
        { "localhost", false },
        { "services.example.test", false },
        { "[::1]", false }, // the URL's brackets are not part of the address
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (NameLookup::isNumericHost (c.host), c.numeric) << "'" << c.host << "'";
}

TEST (NameLookup, EveryWaiterIsToldOnceAndOneThatWentIsNot)
{
    if (! hostsFileNamesLocalhost())
        GTEST_SKIP() << "the hosts file does not name localhost: its lookup would ask a name server";

    // Sixteen waiters asking at once, most of them joining a lookup already running.
    std::vector<std::shared_ptr<CountingWaiter>> waiters;
    std::vector<std::thread> askers;
    for (int i = 0; i < 16; ++i)
        waiters.push_back (std::make_shared<CountingWaiter>());
    for (auto& waiter : waiters)
        askers.emplace_back ([&waiter] { NameLookup::lookUp ("localhost", "80", waiter); });
    // One that goes before its answer can come: held weakly, so nothing is told.
    NameLookup::lookUp ("localhost", "80", std::make_shared<CountingWaiter>());
    for (auto& asker : askers)
        asker.join();

    for (auto& waiter : waiters)
    {
        ASSERT_TRUE (waiter->waitForCall());
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        const std::lock_guard<std::mutex> guard (waiter->lock);
        EXPECT_EQ (waiter->calls, 1);
        EXPECT_TRUE (waiter->lastResolved);
    }
}

#include "service/NameLookup.h"

#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace
{
struct Lookup
{
    std::vector<std::weak_ptr<NameLookup::Waiter>> waiters;
};

/** The running lookups by "host:service". Made once and never destroyed: a lookup's thread may
    still reach it while the process's static objects are being destroyed at its exit. */
struct RunningLookups
{
    std::mutex lock;
    std::map<std::string, std::shared_ptr<Lookup>> byKey;

    static RunningLookups& get()
    {
        static auto* const table = new RunningLookups();
        return *table;
    }
};

bool resolves (const std::string& host, const std::string& service)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // As the HTTP library asks: only address families this machine has configured.
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo (host.c_str(), service.c_str(), &hints, &found);
    if (found != nullptr)
        ::freeaddrinfo (found);
    return result == 0;
}

void tell (const std::vector<std::weak_ptr<NameLookup::Waiter>>& waiters, bool resolved)
{
    for (const auto& weak : waiters)
        if (const auto waiter = weak.lock())
            waiter->nameLookupEnded (resolved);
}

/** The lookup's thread: only the key, its lookup and the table are touched. */
void run (const std::string& host, const std::string& service, const std::string& key, const std::shared_ptr<Lookup>& lookup)
{
    const bool resolved = resolves (host, service);

    std::vector<std::weak_ptr<NameLookup::Waiter>> waiters;
    {
        auto& table = RunningLookups::get();
        const std::lock_guard<std::mutex> guard (table.lock);
        waiters.swap (lookup->waiters);
        const auto entry = table.byKey.find (key);
        if (entry != table.byKey.end() && entry->second == lookup)
            table.byKey.erase (entry);
    }
    tell (waiters, resolved);
}
} // namespace

bool NameLookup::isNumericHost (const std::string& host)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo (host.c_str(), nullptr, &hints, &found);
    if (found != nullptr)
        ::freeaddrinfo (found);
    return result == 0;
}

void NameLookup::lookUp (const std::string& host, const std::string& service, std::weak_ptr<Waiter> waiter)
{
    const auto key = host + ":" + service;
    std::shared_ptr<Lookup> started;
    {
        auto& table = RunningLookups::get();
        const std::lock_guard<std::mutex> guard (table.lock);
        auto& running = table.byKey[key];
        if (running != nullptr)
        {
            running->waiters.push_back (std::move (waiter));
            return;
        }
        running = std::make_shared<Lookup>();
        running->waiters.push_back (std::move (waiter));
        started = running;
    }

    try
    {
        // Detached on purpose: nothing may ever wait for a lookup to end.
        std::thread (run, host, service, key, started).detach();
    }
    catch (const std::system_error&)
    {
        std::vector<std::weak_ptr<Waiter>> waiters;
        {
            auto& table = RunningLookups::get();
            const std::lock_guard<std::mutex> guard (table.lock);
            waiters.swap (started->waiters);
            table.byKey.erase (key);
        }
        tell (waiters, false);
    }
}

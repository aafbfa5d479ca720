// Several threads sending through one client while another changes "Authorization": the
// threaded test of the client, run in the thread-sanitiser pass as well.

#include "ClientTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using namespace client_test;
using test_support::StandInContentService;

// Eight threads each make twelve calls through one ServiceClient while a writer thread keeps
// rewriting the default Authorization header, switching between a short and a long token. Each
// call's operation is picked by (t + i) % 4: thread 3's call with i = 2 gives 5 % 4 = 1,
// findAllRooms, and downloadRoomData gets the id t * 100 + i, such as 205 for t = 2, i = 5. Every
// call must succeed, the service must record 8 × 12 = 96 requests, and each Authorization value it
// saw must be one of the two tokens whole.
TEST (ApiConcurrency, ThreadsSendWhileAuthorizationIsRewritten)
{
    StandInContentService service;
    ServiceClient client (service);
    client.configuration->setDefaultHeader ("Authorization", "Bearer T1");

    constexpr int threads = 8;
    constexpr int callsPerThread = 12;
    std::atomic<int> failures { 0 };
    std::atomic<bool> sending { true };

    std::thread writer ([&] {
        // Values of different lengths: a torn read would show as a mix of both.
        const std::vector<std::string> tokens { "Bearer T1", "Bearer T2-a-much-longer-access-token-than-the-first" };
        for (std::size_t i = 0; sending.load(); ++i)
            client.configuration->setDefaultHeader ("Authorization", tokens[i % tokens.size()]);
    });

    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
    {
        senders.emplace_back ([&, t] {
            for (int i = 0; i < callsPerThread; ++i)
            {
                const Outcome outcome = outcomeOf ([&]() -> pplx::task<std::string> {
                    switch ((t + i) % 4)
                    {
                        case 0: return summarised (client.user.userLoginstatus ("ua"));
                        case 1: return summarised (client.rooms.findAllRooms ("ua"));
                        case 2: return summarised (client.rooms.downloadRoomData (t * 100 + i, "ua"));
                        default: return summarised (client.track.trackEvent ("ua", std::make_shared<model::TrackEvent>()));
                    }
                });
                if (outcome.kind != "ok")
                    ++failures;
            }
        });
    }
    for (auto& sender : senders)
        sender.join();
    // The writer stops only after all senders have joined, so it is rewriting the header the whole
    // time requests are sent.
    sending = false;
    writer.join();

    EXPECT_EQ (failures.load(), 0);
    const auto requests = service.requests();
    EXPECT_EQ (requests.size(), static_cast<std::size_t> (threads * callsPerThread));
    std::set<std::string> seen;
    for (const auto& request : requests)
        seen.insert (request.header ("Authorization").value_or ("<none>"));
    for (const auto& value : seen)
        EXPECT_TRUE (value == "Bearer T1" || value == "Bearer T2-a-much-longer-access-token-than-the-first") << value;
}

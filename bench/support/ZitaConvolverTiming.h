#pragma once

// The zita-convolver peer of the real-time benches: one 2 x 2 instance (minimum partition =
// block) on threads of its own, timed per callback like the engines it stands beside. Include
// only where the bench links zita-convolver.

#include "support/CallbackTiming.h"

#include <benchmark/benchmark.h>
#include <zita-convolver.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sched.h>

namespace callbacktiming
{

// `loadResponses` gets the configured instance and fills its four responses of `length` samples.
template <typename LoadResponses>
void runZitaConvolver (benchmark::State& state, uint32_t block, uint32_t length, LoadResponses&& loadResponses)
{
    auto conv = std::make_unique<Convproc>();
    const uint32_t minPart = std::max<uint32_t> (Convproc::MINPART, block);
    if (conv->configure (2, 2, length, block, minPart, Convproc::MAXPART, 0.0f) != 0)
    {
        state.SkipWithError ("configure failed");
        return;
    }
    loadResponses (*conv);
    if (conv->start_process (0, SCHED_OTHER) != 0)
    {
        state.SkipWithError ("start_process failed");
        return;
    }

    const auto left = noise (block, 4), right = noise (block, 5);
    for (auto _ : state)
    {
        const auto stats = timeCallbacks (block, [&] (size_t) {
            std::copy (left.begin(), left.end(), conv->inpdata (0));
            std::copy (right.begin(), right.end(), conv->inpdata (1));
            conv->process (true); // waits for its threads: every partition done in every cycle
            benchmark::DoNotOptimize (conv->outdata (0)[0]);
        });
        report (state, stats, block, 0.0);
    }
    // Not stopped: its stop request can wait for a cycle that never comes, so the idle
    // instance is left to the end of the program.
    conv.release();
    state.SetLabel ("2 x 2, own threads");
}

} // namespace callbacktiming

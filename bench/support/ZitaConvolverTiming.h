#pragma once

// The zita-convolver peer of the real-time benches: one 2 x 2 instance in its vector mode (the
// faster of its two multiply-add loops, bit-identical output), with the flat-cost convolver's
// partition ladder bounds: quantum and smallest partition 64 samples (so one partition of
// latency, as ours), largest 8192. A callback longer than the quantum runs the quantum's
// cycles one after the other. Its longer partitions run on threads of its own, timed per
// callback like the convolvers it stands beside. Include only where the bench links
// zita-convolver.

#include "support/CallbackTiming.h"

#include <benchmark/benchmark.h>
#include <zita-convolver.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sched.h>

namespace callbacktiming
{

constexpr uint32_t zitaQuantum = 64;

// `loadResponses` gets the configured instance and fills its four responses of `length` samples.
template <typename LoadResponses>
void runZitaConvolver (benchmark::State& state, uint32_t block, uint32_t length, LoadResponses&& loadResponses)
{
    if (block % zitaQuantum != 0)
    {
        state.SkipWithError ("the block must be a whole number of quanta");
        return;
    }
    auto conv = std::make_unique<Convproc>();
    // Options take effect in configure.
    conv->set_options (Convproc::OPT_VECTOR_MODE);
    if (conv->configure (2, 2, length, zitaQuantum, zitaQuantum, Convproc::MAXPART, 0.0f) != 0)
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
            for (uint32_t at = 0; at < block; at += zitaQuantum)
            {
                std::copy (left.begin() + at, left.begin() + at + zitaQuantum, conv->inpdata (0));
                std::copy (right.begin() + at, right.begin() + at + zitaQuantum, conv->inpdata (1));
                conv->process (true); // waits for its threads: every partition done in every cycle
                benchmark::DoNotOptimize (conv->outdata (0)[0]);
            }
        });
        report (state, stats, block, 0.0);
    }
    // Not stopped: its stop request can wait for a cycle that never comes, so the idle
    // instance is left to the end of the program.
    conv.release();
    state.SetLabel ("2 x 2, vector mode, partitions 64 to 8192, own threads");
}

} // namespace callbacktiming

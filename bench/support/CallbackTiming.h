#pragma once

// Timing of audio callbacks for the real-time benches at 48 kHz. Times are CPU time, not wall
// time, so preemption by other processes does not count: the real-time factor is the process's
// CPU time over the audio time (peers that work on threads of their own are counted with
// them), the percentiles the calling thread's CPU time per callback.

#include "support/SeededNoise.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

namespace callbacktiming
{

constexpr double sampleRate = 48000.0;
constexpr double measuredSeconds = 5.0;

inline std::vector<float> noise (size_t n, uint32_t seed)
{
    return testsupport::seededNoise (n, seed, 0.5f);
}

// A room-like response: noise decaying by 60 dB over its length.
inline std::vector<float> decayingNoise (size_t n, uint32_t seed)
{
    auto v = noise (n, seed);
    for (size_t t = 0; t < n; ++t)
        v[t] *= std::exp (-6.9f * float (t) / float (n));
    return v;
}

inline double cpuNow (clockid_t clock)
{
    timespec ts {};
    clock_gettime (clock, &ts);
    return double (ts.tv_sec) + 1e-9 * double (ts.tv_nsec);
}

struct CallbackStats
{
    double cpuSeconds = 0.0, p99 = 0.0, worst = 0.0;
};

// Runs `measuredSeconds` of audio after one second of warm-up: the process's CPU time over all
// callbacks, and each callback's CPU time on the calling thread. `process` gets the callback's
// index.
template <typename Process>
CallbackStats timeCallbacks (uint32_t block, Process&& process)
{
    const auto warmup = size_t (sampleRate / block);
    const auto count = size_t (measuredSeconds * sampleRate / block);
    std::vector<double> times;
    times.reserve (count);
    for (size_t i = 0; i < warmup; ++i)
        process (i);
    const double processStart = cpuNow (CLOCK_PROCESS_CPUTIME_ID);
    for (size_t i = 0; i < count; ++i)
    {
        const double start = cpuNow (CLOCK_THREAD_CPUTIME_ID);
        process (warmup + i);
        times.push_back (cpuNow (CLOCK_THREAD_CPUTIME_ID) - start);
    }
    CallbackStats s;
    s.cpuSeconds = cpuNow (CLOCK_PROCESS_CPUTIME_ID) - processStart;
    std::sort (times.begin(), times.end());
    s.p99 = times[size_t (0.99 * double (times.size() - 1))];
    s.worst = times.back();
    return s;
}

// RTF, p99_us, worst_us and deadline_us; with a count of complex multiply-adds per sample also
// the rate they were done at (8 flops each, over the whole CPU time: a lower bound of the
// kernels' own rate).
inline void report (benchmark::State& state, const CallbackStats& s, uint32_t block, double complexMacsPerSample)
{
    const double deadline = block / sampleRate;
    state.SetIterationTime (s.cpuSeconds);
    state.counters["RTF"] = s.cpuSeconds / measuredSeconds;
    state.counters["p99_us"] = s.p99 * 1e6;
    state.counters["worst_us"] = s.worst * 1e6;
    state.counters["deadline_us"] = deadline * 1e6;
    if (complexMacsPerSample > 0.0)
        state.counters["Gflop_per_s"] = complexMacsPerSample * 8.0 * sampleRate * measuredSeconds / s.cpuSeconds * 1e-9;
}

} // namespace callbacktiming

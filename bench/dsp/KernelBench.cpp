// The convolver's complex multiply-accumulate at the head sizes (C = 16; 129 and 257 bins),
// once with operands in cache and once streaming a whole head step's filters (2 inputs x 10
// partitions), with the achieved GFLOP/s (8 flops per complex multiply-add).

#include "dsp/PartitionedConvolver.h"
#include "dsp/PartitionedSpectra.h"
#include "support/SeededNoise.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{

void fill (float* p, size_t n, testsupport::NoiseSource& noise)
{
    const auto samples = noise.take (n);
    std::copy (samples.begin(), samples.end(), p);
}

void setFlops (benchmark::State& state, double flopsPerIteration)
{
    state.counters["Gflop"] = benchmark::Counter (double (state.iterations()) * flopsPerIteration * 1e-9,
                                                  benchmark::Counter::kIsRate);
}

void AccumulateChannels_InCache (benchmark::State& state)
{
    const auto bins = uint32_t (state.range (0));
    const uint32_t channels = 16;
    testsupport::NoiseSource noise (1);
    std::vector<float> x (2 * bins), filter (2 * size_t (channels) * bins), acc (filter.size(), 0.0f);
    fill (x.data(), x.size(), noise);
    fill (filter.data(), filter.size(), noise);
    for (auto _ : state)
    {
        adsp::PartitionedConvolver::accumulateChannels (acc.data(), x.data(), filter.data(), bins, channels);
        benchmark::DoNotOptimize (acc.data());
        benchmark::ClobberMemory();
    }
    setFlops (state, 8.0 * channels * bins);
}

void AccumulateChannels_HeadStep (benchmark::State& state)
{
    const auto bins = uint32_t (state.range (0));
    const uint32_t channels = 16, partitions = 10;
    testsupport::NoiseSource noise (2);
    adsp::PartitionedSpectra filters[2] = { { bins, partitions, channels }, { bins, partitions, channels } };
    adsp::PartitionedSpectra lines[2] = { { bins, partitions, 1 }, { bins, partitions, 1 } };
    for (int i = 0; i < 2; ++i)
        for (uint32_t j = 0; j < partitions; ++j)
        {
            fill (filters[i].slot (j), filters[i].slotFloats(), noise);
            fill (lines[i].slot (j), lines[i].slotFloats(), noise);
        }
    std::vector<float> acc (2 * size_t (channels) * bins, 0.0f);
    for (auto _ : state)
    {
        for (int i = 0; i < 2; ++i)
            for (uint32_t j = 0; j < partitions; ++j)
                adsp::PartitionedConvolver::accumulateChannels (acc.data(), lines[i].slot (j), filters[i].slot (j),
                                                                bins, channels);
        benchmark::DoNotOptimize (acc.data());
        benchmark::ClobberMemory();
    }
    setFlops (state, 8.0 * channels * bins * partitions * 2);
}

BENCHMARK (AccumulateChannels_InCache)->Arg (129)->Arg (257);
BENCHMARK (AccumulateChannels_HeadStep)->Arg (129)->Arg (257);

} // namespace

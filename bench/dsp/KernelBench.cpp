// The complex multiply-add kernels that run, with the achieved GFLOP/s (8 flops per complex
// multiply-add):
// - the render engine's, per 64-sample frame at b = 64, C = 16, 10 head partitions, as its
//   frames call them: the folded head (orientation still), the head field and its decode (a
//   frame after a turn), and one frame's share of 299 tail partitions of 1025 bins (4 s);
// - the flat-cost convolver's, per level share as its units call them: the 2 x 2 matrix (the
//   pre-rendered room) and one response on two channels (the headphone stages), over a
//   64-sample level's whole delay line and over one frame's share of an 8192-sample level.
// Filter contents do not change the work: the kernels run on zeroed filters and histories.

#include "dsp/FlatCostConvolver.h"
#include "dsp/SplitRenderPath.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{

void setFlops (benchmark::State& state, double multiplyAddsPerIteration)
{
    state.counters["Gflop"] = benchmark::Counter (double (state.iterations()) * 8.0 * multiplyAddsPerIteration * 1e-9,
                                                  benchmark::Counter::kIsRate);
}

constexpr uint32_t channels = 16, headPartitions = 10, headBins = 129, tailPartitions = 299, tailBins = 1025;

adsp::SplitRenderPath& enginePath()
{
    static adsp::SplitRenderPath path (channels, headPartitions, headBins, channels, tailPartitions, tailBins);
    return path;
}

void Engine_FoldedHead (benchmark::State& state)
{
    auto& path = enginePath();
    std::vector<float> ear0 (2 * 8 * path.headBlocks()), ear1 (ear0.size());
    for (auto _ : state)
    {
        path.foldedHead (ear0.data(), ear1.data());
        benchmark::DoNotOptimize (ear0.data());
        benchmark::ClobberMemory();
    }
    setFlops (state, 2.0 * headPartitions * 2 * headBins);
}

void Engine_HeadFieldAndDecode (benchmark::State& state)
{
    auto& path = enginePath();
    std::vector<float> field (path.fieldStride() * channels), ear0 (2 * 8 * path.headBlocks()), ear1 (ear0.size());
    for (auto _ : state)
    {
        path.headField (field.data());
        path.decode (field.data(), ear0.data(), ear1.data());
        benchmark::DoNotOptimize (ear0.data());
        benchmark::ClobberMemory();
    }
    setFlops (state, 2.0 * headPartitions * channels * headBins + 2.0 * channels * headBins);
}

void Engine_TailShare (benchmark::State& state)
{
    auto& path = enginePath();
    int32_t next = 1;
    for (auto _ : state)
    {
        next = path.accumulateTailShare (next, headPartitions - 1);
        if (next < 0)
            next = 1;
        benchmark::ClobberMemory();
    }
    const uint32_t share = (tailPartitions + headPartitions - 2) / (headPartitions - 1);
    setFlops (state, 2.0 * share * tailBins);
}

// range 0: 0 matrix, 1 shared; range 1: partitions; range 2: bin blocks of the share; range 3:
// bin blocks of the level (the share walks through them, as the units of a block do).
void FlatCost_MultiplyAdd (benchmark::State& state)
{
    const auto routing = state.range (0) == 0 ? adsp::FlatCostConvolver::Routing::matrix : adsp::FlatCostConvolver::Routing::shared;
    const auto partitions = uint32_t (state.range (1));
    const auto share = uint32_t (state.range (2));
    const auto blocks = uint32_t (state.range (3));
    const uint32_t perPartition = routing == adsp::FlatCostConvolver::Routing::matrix ? 4 : 1;
    std::vector<float> filters (size_t (blocks) * partitions * perPartition * 16), history (size_t (blocks) * 2 * partitions * 16),
        sums (size_t (blocks) * 2 * 16);
    uint32_t first = 0;
    for (auto _ : state)
    {
        adsp::FlatCostConvolver::multiplyAdd (routing, sums.data(), history.data(), filters.data(), first, first + share,
                                              partitions, partitions, 3 % partitions, partitions);
        first = first + 2 * share <= blocks ? first + share : 0;
        benchmark::ClobberMemory();
    }
    setFlops (state, double (perPartition == 4 ? 4 : 2) * partitions * share * 8);
    state.SetLabel (perPartition == 4 ? "2 x 2 matrix" : "one response, two channels");
}

BENCHMARK (Engine_FoldedHead);
BENCHMARK (Engine_HeadFieldAndDecode);
BENCHMARK (Engine_TailShare);
BENCHMARK (FlatCost_MultiplyAdd)
    ->ArgNames ({ "shared", "partitions", "share", "blocks" })
    ->Args ({ 0, 7, 9, 9 }) // a 64-sample level, whole
    ->Args ({ 1, 7, 9, 9 })
    ->Args ({ 0, 15, 9, 1025 }) // one frame's share of an 8192-sample level
    ->Args ({ 1, 15, 9, 1025 });

} // namespace

#include "dsp/FlatCostConvolver.h"

#include "dsp/CachePrefetch.h"
#include "dsp/CpuFeatures.h"
#include "dsp/SplitKernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace adsp
{

namespace
{

using namespace split;

// Expected cost of a level per sample, in nanoseconds of one core: the multiply-adds of its
// partitions, and its four transforms of twice its block (RealFFT and the split kernels as
// measured by bench/dsp), plus a little for the units' bookkeeping.
constexpr double nanosecondsPerMultiplyAdd = 0.3;
constexpr double nanosecondsPerTransformPoint = 0.1; // per point and per factor of two
constexpr double nanosecondsPerLevel = 1.0;

// Expected time of one unit, for placing the units within their frames: a level's long
// transforms and its multiply-adds over a long delay line take longer than the plan's figures
// (cache misses and the split layout's copies), as measured unit by unit on a 2 x 2 room.
namespace unitCosts
{
constexpr double perTransformPoint = 0.16; // per point and per factor of two, copies included
constexpr double perJoinPoint = 0.8; // joining or splitting spectra, per point of the whole
constexpr double perLayoutPoint = 0.9; // a spectrum into or out of the split layout
constexpr double perMultiplyAdd = 1.0;

double transform (double points) noexcept
{
    return perTransformPoint * points * std::log2 (points);
}
} // namespace unitCosts

double levelCost (uint32_t paths, uint32_t block, uint32_t partitions) noexcept
{
    const double transforms = 4.0 * nanosecondsPerTransformPoint * 2.0 * std::log2 (2.0 * block);
    return double (paths) * partitions * (block + 1.0) / block * nanosecondsPerMultiplyAdd + transforms + nanosecondsPerLevel;
}

struct Plan
{
    std::vector<FlatCostConvolver::Level> levels; ///< first taps in convolved taps
    double cost = 0.0;
};

// The cheapest ladder covering taps [start, total) whose first level has partitions of `block`
// samples: either this level covers everything left, or it covers what it must until a longer
// partition may start (twice that partition's length after the output's time, so that its work
// can be spread over a whole block) and the rest is planned from there.
Plan cheapest (uint32_t paths, uint64_t lag, size_t total, uint32_t block, size_t start)
{
    Plan best;
    const auto all = uint32_t ((total - start + block - 1) / block);
    best.levels.push_back ({ block, all, start });
    best.cost = levelCost (paths, block, all);

    for (uint32_t longer : { 2 * block, 4 * block })
    {
        if (longer > FlatCostConvolver::largestBlock)
            continue;
        const uint64_t earliest = 2 * uint64_t (longer) > lag ? 2 * uint64_t (longer) - lag : 0;
        const auto here = earliest > start ? uint32_t ((earliest - start + block - 1) / block) : 0u;
        const size_t next = start + size_t (here) * block;
        if (next >= total)
            continue;
        auto rest = cheapest (paths, lag, total, longer, next);
        const double cost = (here > 0 ? levelCost (paths, block, here) : 0.0) + rest.cost;
        if (cost < best.cost)
        {
            best.levels.clear();
            if (here > 0)
                best.levels.push_back ({ block, here, start });
            best.levels.insert (best.levels.end(), rest.levels.begin(), rest.levels.end());
            best.cost = cost;
        }
    }
    return best;
}

uint32_t nextPowerOfTwo (uint64_t n) noexcept
{
    uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

//==============================================================================
#define ADSP_FLAT_KERNELS(suffix, W, attributes)                                                                               \
    attributes void matrixShare##suffix (float* sums, const float* history, const float* filters, uint32_t first,             \
                                         uint32_t end, uint32_t ring, uint32_t filterPartitions, uint32_t base,                \
                                         uint32_t partitions) noexcept                                                         \
    {                                                                                                                          \
        shareBody<W, 2, false> (sums, history, filters, first, end, ring, filterPartitions, base, 0, partitions);              \
    }                                                                                                                          \
    attributes void pairShare##suffix (float* sums, const float* history, const float* filters, uint32_t first, uint32_t end, \
                                       uint32_t ring, uint32_t filterPartitions, uint32_t base, uint32_t partitions) noexcept  \
    {                                                                                                                          \
        pairShareBody<W> (sums, history, filters, first, end, ring, filterPartitions, base, partitions);                       \
    }                                                                                                                          \
    attributes void interleave##suffix (const float* split, float* interleaved, uint32_t blocks) noexcept                      \
    {                                                                                                                          \
        fromSplit<W> (split, interleaved, 0, blocks, 2 * blockFloats);                                                         \
    }                                                                                                                          \
    attributes void directFilter##suffix (float* out, const float* x, const float* reversed, uint32_t taps,                     \
                                        uint32_t n) noexcept                                                                   \
    {                                                                                                                          \
        /* Whole vectors only, so every sample is computed alike whatever the run's length. */                                 \
        for (uint32_t t = 0; t < n; t += W)                                                                                    \
        {                                                                                                                      \
            Vec<W> sum = load<W> (out + t);                                                                                    \
            for (uint32_t k = 0; k < taps; ++k)                                                                                \
                sum += splat<W> (reversed[k]) * load<W> (x + t + k);                                                           \
            store<W> (out + t, sum);                                                                                           \
        }                                                                                                                      \
    }

ADSP_FLAT_KERNELS (Base, 4, )
#if ADSP_HAS_WIDE_TARGET
ADSP_FLAT_KERNELS (Wide, 8, ADSP_TARGET_WIDE)
#endif

void interleave (const float* split, float* interleaved, uint32_t blocks) noexcept
{
    ADSP_DISPATCH (interleave, split, interleaved, blocks);
}

// out[t] += sum over k of reversed[k] x[t + k], for t < n rounded up to whole vectors: `out`
// and `x` must have room for those.
void directFilter (float* out, const float* x, const float* reversed, uint32_t taps, uint32_t n) noexcept
{
    ADSP_DISPATCH (directFilter, out, x, reversed, taps, n);
}

// Complex values (float pairs) in reverse order: out[j] = in[count - 1 - j].
void reverseComplex (const float* __restrict in, float* __restrict out, uint32_t count) noexcept
{
    using V = Vec<4>;
    constexpr Lanes<4>::I swapPairs = { 2, 3, 0, 1 };
    uint32_t j = 0;
    for (; j + 2 <= count; j += 2)
    {
        const V v = load<4> (in + 2 * (count - 2 - j));
        store<4> (out + 2 * j, __builtin_shuffle (v, swapPairs));
    }
    for (; j < count; ++j)
    {
        out[2 * j] = in[2 * (count - 1 - j)];
        out[2 * j + 1] = in[2 * (count - 1 - j) + 1];
    }
}

// Complex multiply of interleaved pairs: a x b for two values per vector.
ADSP_ALWAYS_INLINE Vec<4> multiplyPairs (Vec<4> a, Vec<4> b) noexcept
{
    constexpr Lanes<4>::I reals = { 0, 0, 2, 2 }, imaginaries = { 1, 1, 3, 3 }, swapped = { 1, 0, 3, 2 };
    constexpr Vec<4> signs = { -1.0f, 1.0f, -1.0f, 1.0f };
    return __builtin_shuffle (a, reals) * b + __builtin_shuffle (a, imaginaries) * __builtin_shuffle (b, swapped) * signs;
}

// From the spectra E and O of the even and odd samples (k <= half): X[k] = E[k] + w^k O[k]
// into `x`, and conj (E[k] - w^k O[k]) = X[2 half - k] into `mirrored`, both in the order of k.
void joinHalves (const float* __restrict even, const float* __restrict odd, const float* __restrict w,
                 float* __restrict x, float* __restrict mirrored, uint32_t half) noexcept
{
    using V = Vec<4>;
    constexpr V conjugate = { 1.0f, -1.0f, 1.0f, -1.0f };
    const uint32_t count = half + 1;
    uint32_t k = 0;
    for (; k + 2 <= count; k += 2)
    {
        const V e = load<4> (even + 2 * k), t = multiplyPairs (load<4> (w + 2 * k), load<4> (odd + 2 * k));
        store<4> (x + 2 * k, e + t);
        store<4> (mirrored + 2 * k, (e - t) * conjugate);
    }
    for (; k < count; ++k)
    {
        const float tr = w[2 * k] * odd[2 * k] - w[2 * k + 1] * odd[2 * k + 1];
        const float ti = w[2 * k] * odd[2 * k + 1] + w[2 * k + 1] * odd[2 * k];
        x[2 * k] = even[2 * k] + tr;
        x[2 * k + 1] = even[2 * k + 1] + ti;
        mirrored[2 * k] = even[2 * k] - tr;
        mirrored[2 * k + 1] = ti - even[2 * k + 1];
    }
}

// The other way: from X[k] and X[2 half - k] (`mirrored`), k <= half,
// E[k] = (X[k] + conj X[2 half - k]) / 2 and O[k] = (X[k] - conj X[2 half - k]) conj (w^k) / 2.
void splitHalves (const float* __restrict x, const float* __restrict mirrored, const float* __restrict w,
                  float* __restrict even, float* __restrict odd, uint32_t half) noexcept
{
    using V = Vec<4>;
    constexpr V conjugate = { 1.0f, -1.0f, 1.0f, -1.0f };
    const uint32_t count = half + 1;
    uint32_t k = 0;
    for (; k + 2 <= count; k += 2)
    {
        const V a = load<4> (x + 2 * k), b = load<4> (mirrored + 2 * k) * conjugate;
        store<4> (even + 2 * k, (a + b) * 0.5f);
        store<4> (odd + 2 * k, multiplyPairs ((a - b) * 0.5f, load<4> (w + 2 * k) * conjugate));
    }
    for (; k < count; ++k)
    {
        const float ar = x[2 * k], ai = x[2 * k + 1];
        const float br = mirrored[2 * k], bi = -mirrored[2 * k + 1];
        even[2 * k] = 0.5f * (ar + br);
        even[2 * k + 1] = 0.5f * (ai + bi);
        const float dr = 0.5f * (ar - br), di = 0.5f * (ai - bi);
        odd[2 * k] = dr * w[2 * k] + di * w[2 * k + 1];
        odd[2 * k + 1] = di * w[2 * k] - dr * w[2 * k + 1];
    }
}

} // namespace

//==============================================================================
void FlatCostConvolver::multiplyAdd (Routing routing, float* sums, const float* history, const float* filters,
                                     uint32_t firstBlock, uint32_t endBlock, uint32_t ringSlots,
                                     uint32_t filterPartitions, uint32_t base, uint32_t partitions) noexcept
{
    if (routing == Routing::matrix)
        ADSP_DISPATCH (matrixShare, sums, history, filters, firstBlock, endBlock, ringSlots, filterPartitions, base,
                            partitions);
    ADSP_DISPATCH (pairShare, sums, history, filters, firstBlock, endBlock, ringSlots, filterPartitions, base,
                        partitions);
}

FlatCostConvolver::FlatCostConvolver (Routing routing, const Response* responses, uint32_t latency, Placement placement)
    : route (routing), latencySamples (latency)
{
    const size_t count = routing == Routing::matrix ? 4 : 1;
    paths = routing == Routing::matrix ? 4 : 2;
    if (responses == nullptr)
        throw std::invalid_argument ("FlatCostConvolver: no responses");

    // Trailing zeros cost work and change nothing; leading ones common to all become latency.
    std::vector<Response> convolved (responses, responses + count);
    size_t lead = std::numeric_limits<size_t>::max();
    for (auto& r : convolved)
    {
        if (r.taps == nullptr)
            r.length = 0;
        while (r.length > 0 && r.taps[r.length - 1] == 0.0f)
            --r.length;
        size_t first = 0;
        while (first < r.length && r.taps[first] == 0.0f)
            ++first;
        if (r.length > 0)
            lead = std::min (lead, first);
    }
    zeroLead = lead == std::numeric_limits<size_t>::max() ? 0 : lead;
    size_t total = 0;
    for (auto& r : convolved)
    {
        r.taps = r.length > zeroLead ? r.taps + zeroLead : nullptr;
        r.length = r.length > zeroLead ? r.length - zeroLead : 0;
        total = std::max (total, r.length);
    }
    effectiveLatency = uint64_t (latency) + zeroLead;

    // What the latency does not cover of the first frame runs directly.
    numDirect = effectiveLatency < frameSize ? uint32_t (std::min<uint64_t> (total, frameSize - effectiveLatency)) : 0u;
    // Stored last tap first: output t takes taps [0, numDirect) of input t - latency back.
    direct.assign (count * numDirect, 0.0f);
    for (size_t r = 0; r < count; ++r)
        for (uint32_t m = 0; m < numDirect && m < convolved[r].length; ++m)
            direct[r * numDirect + (numDirect - 1 - m)] = convolved[r].taps[m];

    plan (total);
    states.resize (ladder.size());
    uint32_t longest = frameSize;
    uint64_t reach = frameSize;
    uint32_t spread = 0;
    for (size_t l = 0; l < ladder.size(); ++l)
    {
        auto& state = states[l];
        state.block = ladder[l].block;
        state.partitions = ladder[l].partitions;
        state.firstTap = ladder[l].firstTap;
        buildLevel (state, convolved);
        if (state.block > frameSize)
            ++spread;
        schedule (state, spread);
        ladder[l].firstTap += zeroLead;
        longest = std::max (longest, state.block);
        reach = std::max<uint64_t> (reach, state.firstTap + effectiveLatency + state.block);
    }
    if (placement == Placement::quarters)
        placeInQuarters();

    // A unit reads up to three blocks back (two for its window, one of spreading); the direct
    // filter at most two frames.
    inputRingSize = nextPowerOfTwo (3 * uint64_t (longest) + 2 * frameSize);
    for (auto& ring : inputRing)
        ring.assign (2 * size_t (inputRingSize), 0.0f);
    outputRingSize = nextPowerOfTwo (reach + 2 * frameSize);
    for (auto& ring : outputRing)
        ring.assign (outputRingSize, 0.0f);
    outputFrameGeneration.assign (outputRingSize / frameSize, 0);
    timeScratch.allocate (2 * size_t (longest) + 2 * blockFloats);
    spectrumScratch.allocate (2 * size_t (blocksFor (longest + 1)) * lanes);
    reset();
}

FlatCostConvolver::~FlatCostConvolver() = default;

void FlatCostConvolver::plan (size_t total)
{
    ladder.clear();
    if (total <= numDirect)
        return;
    auto best = cheapest (paths, effectiveLatency, total, frameSize, numDirect);
    ladder = std::move (best.levels);
}

void FlatCostConvolver::buildLevel (LevelState& level, const std::vector<Response>& convolved)
{
    const uint32_t n = level.block;
    level.bins = n + 1;
    level.blocks = blocksFor (level.bins);
    level.fft = std::make_unique<RealFFT> (2 * n);
    const uint32_t perPartition = route == Routing::matrix ? 4 : 1;
    const size_t blockStride = size_t (level.partitions) * perPartition * blockFloats;
    level.filters.allocate (size_t (level.blocks) * blockStride);
    level.history.allocate (size_t (level.blocks) * 2 * level.partitions * blockFloats);
    level.sums.allocate (size_t (level.blocks) * 2 * blockFloats);
    level.ways = 2 * n > largestTransform ? std::min<uint32_t> (4, 2 * n / largestTransform) : 1;
    if (level.ways > 1)
    {
        const auto makeTwiddles = [] (Buffer& table, uint32_t m) {
            table.allocate (2 * size_t (m / 2 + 1));
            for (uint32_t k = 0; k <= m / 2; ++k)
            {
                const double angle = -3.14159265358979323846 * double (k) / double (m);
                table.data[2 * k] = float (std::cos (angle));
                table.data[2 * k + 1] = float (std::sin (angle));
            }
        };
        level.partFft = std::make_unique<RealFFT> (2 * n / level.ways);
        makeTwiddles (level.twiddles, n);
        level.parts.allocate (size_t (level.ways) * 2 * (n / level.ways + 1));
        if (level.ways == 4)
        {
            makeTwiddles (level.pairTwiddles, n / 2);
            level.halves.allocate (2 * 2 * size_t (n / 2 + 1));
        }
    }

    std::vector<float> time (2 * size_t (n)), spectrum (2 * size_t (level.bins));
    for (uint32_t p = 0; p < level.partitions; ++p)
        for (uint32_t r = 0; r < perPartition; ++r)
        {
            std::fill (time.begin(), time.end(), 0.0f);
            const auto& response = convolved[r];
            const size_t first = level.firstTap + size_t (p) * n;
            if (first < response.length)
                std::copy (response.taps + first, response.taps + std::min (response.length, first + n), time.begin());
            level.fft->forward (time.data(), spectrum.data());
            toSplit (spectrum.data(), level.filters.data + (size_t (p) * perPartition + r) * blockFloats, level.bins,
                     blockStride);
        }
}

void FlatCostConvolver::schedule (LevelState& level, uint32_t index)
{
    const uint32_t frames = level.block / frameSize;
    std::vector<Unit> front, back;
    if (level.ways > 1)
    {
        // Per channel the parts' transforms, then their joining; per output the splitting,
        // then the parts' inverse transforms, each adding its own outputs.
        for (uint32_t c = 0; c < 2; ++c)
        {
            for (uint32_t r = 0; r < level.ways; ++r)
                front.push_back ({ UnitKind::forwardPart, c, r, 0 });
            if (level.ways == 4)
                front.push_back ({ UnitKind::forwardJoinPairs, c, 0, 0 });
            front.push_back ({ UnitKind::forwardJoin, c, 0, 0 });
            back.push_back ({ UnitKind::inverseSplit, c, 0, 0 });
            if (level.ways == 4)
                back.push_back ({ UnitKind::inverseSplitPairs, c, 0, 0 });
            for (uint32_t r = 0; r < level.ways; ++r)
                back.push_back ({ UnitKind::inversePart, c, r, 0 });
        }
    }
    else
    {
        front = { { UnitKind::forward, 0, 0, 0 }, { UnitKind::forward, 1, 0, 0 } };
        back = { { UnitKind::inverse, 0, 0, 0 }, { UnitKind::inverse, 1, 0, 0 } };
    }
    const auto transforms = uint32_t (front.size() + back.size());
    level.units.clear();
    if (frames <= 1)
    {
        // Partitions of one frame are due as soon as the frame is in.
        level.units = front;
        level.units.push_back ({ UnitKind::multiply, 0, level.blocks, 0 });
        level.units.insert (level.units.end(), back.begin(), back.end());
        return;
    }

    // Each longer level puts its transforms on frames the others leave free: the forward ones
    // `margin` frames after its block's end, the inverse ones `margin` frames before the next,
    // the multiply-adds one share per frame in between. Units fall in the middle of a frame
    // here, so that callbacks shorter than a frame share them with the frame's own work (due at
    // its end); `placeInQuarters` may then move each to another quarter of its frame.
    uint32_t margin = 2 * (index - 1);
    while (margin > 0 && frames < transforms + 1 + 2 * margin)
        margin -= 2;
    const auto at = [] (uint32_t frame) { return frame * frameSize + frameSize / 2; };
    if (frames >= transforms + 1 + 2 * margin)
    {
        const uint32_t shares = std::min (frames - transforms - 2 * margin, level.blocks);
        uint32_t frame = margin;
        for (auto unit : front)
        {
            unit.offset = at (frame++);
            level.units.push_back (unit);
        }
        for (uint32_t s = 0; s < shares; ++s)
            level.units.push_back ({ UnitKind::multiply, s * level.blocks / shares, (s + 1) * level.blocks / shares, at (frame++) });
        frame = frames - margin - uint32_t (back.size());
        for (auto unit : back)
        {
            unit.offset = at (frame++);
            level.units.push_back (unit);
        }
        return;
    }

    std::vector<Unit> all = front;
    all.push_back ({ UnitKind::multiply, 0, level.blocks, 0 });
    all.insert (all.end(), back.begin(), back.end());
    const auto count = uint32_t (all.size());
    for (uint32_t u = 0; u < count; ++u)
    {
        auto unit = all[u];
        unit.offset = at (u * frames / count);
        level.units.push_back (unit);
    }
}

double FlatCostConvolver::unitCost (const LevelState& level, const Unit& unit) const noexcept
{
    const double n = level.block;
    switch (unit.kind)
    {
        case UnitKind::forward:
        case UnitKind::inverse:
            return unitCosts::transform (2.0 * n);
        case UnitKind::forwardPart:
        case UnitKind::inversePart:
            return unitCosts::transform (2.0 * n / level.ways);
        case UnitKind::forwardJoinPairs:
        case UnitKind::inverseSplitPairs:
            return unitCosts::perJoinPoint * n;
        case UnitKind::forwardJoin:
        case UnitKind::inverseSplit:
            return (unitCosts::perJoinPoint + unitCosts::perLayoutPoint) * n;
        case UnitKind::multiply:
            return double (paths) * level.partitions * double (unit.end - unit.first) * lanes * unitCosts::perMultiplyAdd;
    }
    return 0.0;
}

void FlatCostConvolver::placeInQuarters()
{
    // The units' pattern repeats with the longest block: over its frames, the expected work of
    // each quarter, the 64-sample partitions' (due at every frame's end) counted first.
    uint32_t longest = frameSize;
    for (const auto& level : states)
        longest = std::max (longest, level.block);
    const uint32_t frames = longest / frameSize;
    std::vector<std::array<double, placesPerFrame>> load (frames, std::array<double, placesPerFrame> {});

    // A longer level's units of one frame move together, so they keep their order.
    struct Item
    {
        LevelState* level;
        size_t first, end;
        uint32_t frame;
        double cost;
    };
    std::vector<Item> items;
    for (auto& level : states)
    {
        if (level.block <= frameSize)
        {
            double cost = 0.0;
            for (const auto& unit : level.units)
                cost += unitCost (level, unit);
            for (auto& quarters : load)
                quarters[placesPerFrame - 1] += cost;
            continue;
        }
        for (size_t u = 0; u < level.units.size();)
        {
            Item item { &level, u, u, level.units[u].offset / frameSize, 0.0 };
            while (item.end < level.units.size() && level.units[item.end].offset / frameSize == item.frame)
                item.cost += unitCost (level, level.units[item.end++]);
            items.push_back (item);
            u = item.end;
        }
    }

    // The largest first, each to the quarter whose busiest frame it raises least, and of those
    // the one with the least work over the whole pattern.
    std::array<double, placesPerFrame> total {};
    for (const auto& quarters : load)
        for (uint32_t place = 0; place < placesPerFrame; ++place)
            total[place] += quarters[place];
    std::stable_sort (items.begin(), items.end(), [] (const Item& a, const Item& b) { return a.cost > b.cost; });
    for (const auto& item : items)
    {
        const uint32_t period = item.level->block / frameSize;
        uint32_t best = 0;
        double bestPeak = std::numeric_limits<double>::max();
        for (uint32_t place = 0; place < placesPerFrame; ++place)
        {
            double peak = 0.0;
            for (uint32_t f = item.frame; f < frames; f += period)
                peak = std::max (peak, load[f][place]);
            if (peak < bestPeak || (peak == bestPeak && total[place] < total[best]))
                best = place, bestPeak = peak;
        }
        for (uint32_t f = item.frame; f < frames; f += period)
            load[f][best] += item.cost, total[best] += item.cost;
        for (size_t u = item.first; u < item.end; ++u)
            item.level->units[u].offset = item.frame * frameSize + (best + 1) * (frameSize / placesPerFrame);
    }
}

double FlatCostConvolver::multiplyAddsPerSample() const noexcept
{
    double total = 0.0;
    for (const auto& level : states)
        total += double (paths) * level.partitions * double (level.bins) / level.block;
    return total;
}

//==============================================================================
void FlatCostConvolver::reset() noexcept
{
    clock = 0;
    // Every frame of the output rings reads as silence until it is next written.
    ++generation;
    // Reads before the first sample (the direct filter's) find silence; windows that reach
    // before it are zero-filled by the transform that reads them.
    for (auto& ring : inputRing)
    {
        const size_t keep = std::min<size_t> (inputRingSize, 2 * frameSize);
        std::fill (ring.begin() + (inputRingSize - keep), ring.begin() + inputRingSize, 0.0f);
        std::fill (ring.end() - long (keep), ring.end(), 0.0f);
    }
    for (auto& level : states)
    {
        level.blockEnd = level.block;
        level.nextUnit = 0;
        level.base = 0;
        level.valid = 0;
    }
}

void FlatCostConvolver::prefetchMemory() const noexcept
{
    visitMemory (prefetchLines);
}

void FlatCostConvolver::visitMemory (void (*visit) (const void* data, size_t bytes)) const noexcept
{
    const auto buffer = [visit] (const Buffer& b) { visit (b.data, b.size * sizeof (float)); };
    const auto vector = [visit] (const auto& v) { visit (v.data(), v.size() * sizeof (v[0])); };
    // The spectra first: read in long runs, they come in quickly whatever the caches hold. The
    // small pieces each transform reads at once come last, so a prefetching caller leaves them
    // in the nearest caches.
    for (const auto& level : states)
    {
        buffer (level.filters);
        buffer (level.history);
    }
    for (const auto& ring : inputRing)
        vector (ring);
    for (const auto& ring : outputRing)
        vector (ring);
    vector (outputFrameGeneration);
    vector (direct);
    for (const auto& level : states)
    {
        buffer (level.sums);
        buffer (level.twiddles);
        buffer (level.pairTwiddles);
        buffer (level.parts);
        buffer (level.halves);
        vector (level.units);
        level.fft->visitTables (visit);
        if (level.partFft != nullptr)
            level.partFft->visitTables (visit);
    }
    buffer (timeScratch);
    buffer (spectrumScratch);
}

void FlatCostConvolver::process (const float* const* input, float* const* output, uint32_t channels,
                                 uint32_t samples) noexcept
{
    if (channels != 1 && channels != 2)
        return;
    const float* second = channels == 2 ? input[1] : route == Routing::matrix ? input[0] : nullptr;
    const uint32_t outputs = route == Routing::matrix ? 2 : channels;

    for (uint32_t done = 0; done < samples;)
    {
        const auto n = std::min (uint32_t (frameSize - clock % frameSize), samples - done);
        writeInput (0, input[0] + done, n);
        writeInput (1, second != nullptr ? second + done : nullptr, n);
        readOutput (n, outputs);
        for (uint32_t o = 0; o < outputs; ++o)
            std::memcpy (output[o] + done, frameOut[o], n * sizeof (float));
        clock += n;
        runDue (clock);
        done += n;
    }
}

void FlatCostConvolver::writeInput (uint32_t channel, const float* samples, uint32_t count) noexcept
{
    auto* ring = inputRing[channel].data();
    const uint32_t mask = inputRingSize - 1;
    uint32_t position = uint32_t (clock & mask);
    while (count > 0)
    {
        const uint32_t run = std::min (count, inputRingSize - position);
        if (samples != nullptr)
        {
            std::memcpy (ring + position, samples, run * sizeof (float));
            std::memcpy (ring + inputRingSize + position, samples, run * sizeof (float));
            samples += run;
        }
        else
        {
            std::fill (ring + position, ring + position + run, 0.0f);
            std::fill (ring + inputRingSize + position, ring + inputRingSize + position + run, 0.0f);
        }
        count -= run;
        position = (position + run) & mask;
    }
}

void FlatCostConvolver::claimOutput (uint64_t first, uint64_t count) noexcept
{
    const auto frameMask = uint64_t (outputFrameGeneration.size() - 1);
    for (uint64_t frame = first / frameSize; frame * frameSize < first + count; ++frame)
    {
        auto& mark = outputFrameGeneration[size_t (frame & frameMask)];
        if (mark == generation)
            continue;
        mark = generation;
        for (auto& ring : outputRing)
            std::fill_n (ring.data() + (frame & frameMask) * frameSize, frameSize, 0.0f);
    }
}

void FlatCostConvolver::readOutput (uint32_t count, uint32_t outputs) noexcept
{
    // The samples lie in one frame of the rings; read, each goes back to silence.
    const uint32_t outMask = outputRingSize - 1;
    const bool written = outputFrameGeneration[(clock & outMask) / frameSize] == generation;
    for (uint32_t o = 0; o < 2; ++o)
    {
        auto* ring = outputRing[o].data();
        if (! written)
        {
            std::fill_n (frameOut[o], count, 0.0f);
            continue;
        }
        for (uint32_t t = 0; t < count; ++t)
        {
            const auto at = uint32_t ((clock + t) & outMask);
            frameOut[o][t] = ring[at];
            ring[at] = 0.0f;
        }
    }
    if (numDirect == 0)
        return;

    // The direct taps, path by path in a fixed order.
    const uint32_t inMask = inputRingSize - 1;
    const auto oldest = [&] (uint32_t channel) {
        return inputRing[channel].data() + uint32_t ((clock - effectiveLatency - (numDirect - 1)) & inMask);
    };
    if (route == Routing::matrix)
    {
        for (uint32_t o = 0; o < 2; ++o)
            for (uint32_t i = 0; i < 2; ++i)
                directFilter (frameOut[o], oldest (i), direct.data() + size_t (2 * i + o) * numDirect, numDirect, count);
        return;
    }
    for (uint32_t c = 0; c < outputs; ++c)
        directFilter (frameOut[c], oldest (c), direct.data(), numDirect, count);
}

//==============================================================================
void FlatCostConvolver::runDue (uint64_t now) noexcept
{
    for (;;)
    {
        LevelState* next = nullptr;
        for (auto& level : states)
            if (level.due() <= now && (next == nullptr || level.due() < next->due()))
                next = &level;
        if (next == nullptr)
            return;
        runUnit (*next, next->units[next->nextUnit]);
        if (++next->nextUnit == next->units.size())
        {
            next->nextUnit = 0;
            next->blockEnd += next->block;
        }
    }
}

void FlatCostConvolver::runUnit (LevelState& level, const Unit& unit) noexcept
{
    // A new block's first transform of input 0 makes room for its spectra in the delay lines.
    if ((unit.kind == UnitKind::forward || (unit.kind == UnitKind::forwardPart && unit.end == 0)) && unit.first == 0)
    {
        level.base = level.base == 0 ? level.partitions - 1 : level.base - 1;
        level.valid = std::min (level.valid + 1, level.partitions);
    }
    switch (unit.kind)
    {
        case UnitKind::forward:
            forward (level, unit.first);
            break;
        case UnitKind::forwardPart:
            forwardPart (level, unit.first, unit.end);
            break;
        case UnitKind::forwardJoinPairs:
            forwardJoinPairs (level);
            break;
        case UnitKind::forwardJoin:
            forwardJoin (level, unit.first);
            break;
        case UnitKind::multiply:
            multiplyAdd (route, level.sums.data, level.history.data, level.filters.data, unit.first, unit.end,
                         level.partitions, level.partitions, level.base, level.valid);
            break;
        case UnitKind::inverse:
            inverse (level, unit.first);
            break;
        case UnitKind::inverseSplit:
            inverseSplit (level, unit.first);
            break;
        case UnitKind::inverseSplitPairs:
            inverseSplitPairs (level);
            break;
        case UnitKind::inversePart:
            inversePart (level, unit.first, unit.end);
            break;
    }
}

void FlatCostConvolver::gatherWindow (const LevelState& level, uint32_t channel, uint32_t first, uint32_t step,
                                      float* target) const noexcept
{
    const uint64_t window = 2 * uint64_t (level.block);
    const uint64_t silent = level.blockEnd < window ? window - level.blockEnd : 0;
    const float* ring = inputRing[channel].data() + ((level.blockEnd - window) & (inputRingSize - 1));
    if (step == 1)
    {
        std::fill (target, target + silent, 0.0f);
        std::memcpy (target + silent, ring + silent, size_t (window - silent) * sizeof (float));
        return;
    }
    uint32_t i = 0;
    for (uint64_t j = first; j < window; j += step)
        target[i++] = j < silent ? 0.0f : ring[j];
}

void FlatCostConvolver::pushSpectrum (LevelState& level, uint32_t channel, const float* spectrum) noexcept
{
    toSplit (spectrum, level.history.data + (size_t (channel) * level.partitions + level.base) * blockFloats, level.bins,
             2 * size_t (level.partitions) * blockFloats);
}

void FlatCostConvolver::forward (LevelState& level, uint32_t channel) noexcept
{
    gatherWindow (level, channel, 0, 1, timeScratch.data);
    level.fft->forward (timeScratch.data, spectrumScratch.data);
    pushSpectrum (level, channel, spectrumScratch.data);
}

// A long level's window of 2 n samples is transformed as `ways` parts, every `ways`-th sample
// from 0, 1 (, 2, 3) on, joined in one or two passes: the transform of 2 m samples from those of
// their m even and m odd samples, E and O, is X[k] = E[k] + w^k O[k] and
// X[m - k] = conj (E[k] - w^k O[k]) for k <= m / 2, w = e^(-i pi / m). With four parts, parts 0
// and 2 make the even samples' spectrum, parts 1 and 3 the odd samples'.
float* FlatCostConvolver::part (LevelState& level, uint32_t r) noexcept
{
    return level.parts.data + size_t (r) * 2 * (level.block / level.ways + 1);
}

float* FlatCostConvolver::half (LevelState& level, uint32_t h) noexcept
{
    return level.halves.data + size_t (h) * 2 * (level.block / 2 + 1);
}

void FlatCostConvolver::join (const float* even, const float* odd, const float* twiddles, uint32_t m, float* joined) noexcept
{
    float* mirrored = spectrumScratch.data;
    joinHalves (even, odd, twiddles, joined, mirrored, m / 2);
    reverseComplex (mirrored + 2, joined + 2 * (m / 2 + 1), m / 2 - 1);
    joined[2 * m] = mirrored[0];
    joined[2 * m + 1] = mirrored[1];
}

void FlatCostConvolver::split (const float* joined, const float* twiddles, uint32_t m, float* even, float* odd) noexcept
{
    // X[m - k] for k = 0 ... m / 2, in the order of k.
    float* mirrored = timeScratch.data;
    mirrored[0] = joined[2 * m];
    mirrored[1] = joined[2 * m + 1];
    reverseComplex (joined + 2 * (m / 2 + 1), mirrored + 2, m / 2 - 1);
    mirrored[m] = joined[m];
    mirrored[m + 1] = joined[m + 1];
    splitHalves (joined, mirrored, twiddles, even, odd, m / 2);
}

void FlatCostConvolver::forwardPart (LevelState& level, uint32_t channel, uint32_t r) noexcept
{
    gatherWindow (level, channel, r, level.ways, timeScratch.data);
    level.partFft->forward (timeScratch.data, part (level, r));
}

void FlatCostConvolver::forwardJoinPairs (LevelState& level) noexcept
{
    const uint32_t m = level.block / 2;
    join (part (level, 0), part (level, 2), level.pairTwiddles.data, m, half (level, 0));
    join (part (level, 1), part (level, 3), level.pairTwiddles.data, m, half (level, 1));
}

void FlatCostConvolver::forwardJoin (LevelState& level, uint32_t channel) noexcept
{
    const bool pairs = level.ways == 4;
    float* x = timeScratch.data;
    join (pairs ? half (level, 0) : part (level, 0), pairs ? half (level, 1) : part (level, 1), level.twiddles.data,
          level.block, x);
    pushSpectrum (level, channel, x);
}

void FlatCostConvolver::inverse (LevelState& level, uint32_t output) noexcept
{
    const uint32_t n = level.block;
    interleave (level.sums.data + size_t (output) * blockFloats, spectrumScratch.data, level.blocks);
    level.fft->inverse (spectrumScratch.data, timeScratch.data);
    // Overlap-save: the last n samples are the block's.
    addToOutput (level, output, timeScratch.data + n, 0, 1, n);
}

// The other way: E[k] = (X[k] + conj X[m - k]) / 2 and O[k] = (X[k] - conj X[m - k]) conj (w^k) / 2.
void FlatCostConvolver::inverseSplit (LevelState& level, uint32_t output) noexcept
{
    float* x = spectrumScratch.data;
    interleave (level.sums.data + size_t (output) * blockFloats, x, level.blocks);
    const bool pairs = level.ways == 4;
    split (x, level.twiddles.data, level.block, pairs ? half (level, 0) : part (level, 0), pairs ? half (level, 1) : part (level, 1));
}

void FlatCostConvolver::inverseSplitPairs (LevelState& level) noexcept
{
    const uint32_t m = level.block / 2;
    split (half (level, 0), level.pairTwiddles.data, m, part (level, 0), part (level, 2));
    split (half (level, 1), level.pairTwiddles.data, m, part (level, 1), part (level, 3));
}

void FlatCostConvolver::inversePart (LevelState& level, uint32_t output, uint32_t r) noexcept
{
    // Part r's outputs are every `ways`-th of the window's; the block's are its second half.
    const uint32_t length = 2 * level.block / level.ways;
    level.partFft->inverse (part (level, r), timeScratch.data);
    addToOutput (level, output, timeScratch.data + length / 2, r, level.ways, length / 2);
}

void FlatCostConvolver::addToOutput (const LevelState& level, uint32_t output, const float* samples, uint32_t first,
                                     uint32_t step, uint32_t count) noexcept
{
    // Output t of the block is due `firstTap` + latency after the block's own samples.
    const uint64_t start = level.blockEnd - level.block + level.firstTap + effectiveLatency + first;
    claimOutput (start, uint64_t (count - 1) * step + 1);
    auto* ring = outputRing[output].data();
    const uint32_t mask = outputRingSize - 1;
    const auto at = uint32_t (start & mask);
    if (step == 1)
    {
        const uint32_t run = std::min (count, outputRingSize - at);
        for (uint32_t t = 0; t < run; ++t)
            ring[at + t] += samples[t];
        for (uint32_t t = run; t < count; ++t)
            ring[t - run] += samples[t];
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        ring[(at + i * step) & mask] += samples[i];
}

} // namespace adsp

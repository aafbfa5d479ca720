#pragma once

// Hot loops are compiled twice: for the x86-64 baseline and, with ADSP_TARGET_WIDE, for
// AVX2 + FMA. Callers pick the wide version when CpuFeatures::hasAvx2Fma() says the running CPU
// has those units, so one binary runs on any x86-64 without leaving them idle where they exist.
#if defined(__x86_64__) && defined(__GNUC__)
#define ADSP_HAS_WIDE_TARGET 1
#define ADSP_TARGET_WIDE __attribute__ ((target ("avx2,fma")))
#else
#define ADSP_HAS_WIDE_TARGET 0
#define ADSP_TARGET_WIDE
#endif

// Returns from the calling function with the kernel `name##Wide` or `name##Base` (both defined by
// the includer) applied to the arguments, whichever the running CPU can take.
#if ADSP_HAS_WIDE_TARGET
#define ADSP_DISPATCH(name, ...)             \
    do                                       \
    {                                        \
        if (adsp::CpuFeatures::hasAvx2Fma()) \
            return name##Wide (__VA_ARGS__); \
        return name##Base (__VA_ARGS__);     \
    } while (false)
#else
#define ADSP_DISPATCH(name, ...) return name##Base (__VA_ARGS__)
#endif

#define ADSP_ALWAYS_INLINE __attribute__ ((always_inline)) inline

namespace adsp
{

/**
 * What the running CPU offers, probed once during static initialisation.
 *
 * The environment variable AURELITH_DSP_BASELINE=1, read at start-up, or `forceBaseline` makes
 * every dispatcher take the baseline kernels and transforms even on a CPU with the wide units,
 * so the tests can check the code that runs on older CPUs on any machine.
 *
 * Thread contract: `hasAvx2Fma` is a relaxed atomic read, real-time safe on any thread.
 * `forceBaseline` is for tests and benches: call it while no other thread is processing, so a
 * frame never mixes the two kinds of kernels.
 */
class CpuFeatures
{
public:
    /** True when the wide kernels may run: the CPU has them and the baseline is not forced. */
    static bool hasAvx2Fma() noexcept;

    /** True when the CPU itself has AVX2 and FMA, whatever is forced. */
    static bool cpuHasAvx2Fma() noexcept;

    static void forceBaseline (bool baselineOnly) noexcept;
    static bool isBaselineForced() noexcept;
};

} // namespace adsp

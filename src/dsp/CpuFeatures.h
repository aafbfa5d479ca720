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

#define ADSP_ALWAYS_INLINE __attribute__ ((always_inline)) inline

namespace adsp
{

/**
 * What the running CPU offers, probed once during static initialisation.
 *
 * Thread contract: read-only after static initialisation; any thread, real-time safe (no lock,
 * no allocation).
 */
class CpuFeatures
{
public:
    static bool hasAvx2Fma() noexcept;
};

} // namespace adsp

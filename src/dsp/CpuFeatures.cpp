#include "dsp/CpuFeatures.h"

namespace adsp
{

namespace
{

bool probeAvx2Fma() noexcept
{
#if ADSP_HAS_WIDE_TARGET
    __builtin_cpu_init(); // may run before the runtime's own initialiser
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}

// A plain global, not a function-local static: its first use on the audio thread must not take
// the guard lock of a lazy initialisation.
const bool avx2Fma = probeAvx2Fma();

} // namespace

bool CpuFeatures::hasAvx2Fma() noexcept
{
    return avx2Fma;
}

} // namespace adsp

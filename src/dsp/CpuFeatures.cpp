#include "dsp/CpuFeatures.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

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

bool baselineRequested() noexcept
{
    const char* value = std::getenv ("AURELITH_DSP_BASELINE");
    return value != nullptr && *value != '\0' && std::strcmp (value, "0") != 0;
}

// Plain globals, not function-local statics: their first use on the audio thread must not take
// the guard lock of a lazy initialisation.
const bool cpuWide = probeAvx2Fma();
std::atomic<bool> forced { baselineRequested() };
std::atomic<bool> wide { cpuWide && ! forced.load() };

} // namespace

bool CpuFeatures::hasAvx2Fma() noexcept
{
    return wide.load (std::memory_order_relaxed);
}

bool CpuFeatures::cpuHasAvx2Fma() noexcept
{
    return cpuWide;
}

void CpuFeatures::forceBaseline (bool baselineOnly) noexcept
{
    forced.store (baselineOnly);
    wide.store (cpuWide && ! baselineOnly);
}

bool CpuFeatures::isBaselineForced() noexcept
{
    return forced.load();
}

} // namespace adsp

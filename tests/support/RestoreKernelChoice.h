#pragma once

#include "dsp/CpuFeatures.h"

namespace testsupport
{

/** Puts back, when it goes, whether the baseline kernels were forced when it came, so a test
    that compares the wide and the baseline kernels may switch between them freely meanwhile.
    Thread contract: the test's thread, while nothing else processes (as forceBaseline asks). */
class RestoreKernelChoice
{
public:
    RestoreKernelChoice() = default;
    RestoreKernelChoice (const RestoreKernelChoice&) = delete;
    RestoreKernelChoice& operator= (const RestoreKernelChoice&) = delete;
    ~RestoreKernelChoice() { adsp::CpuFeatures::forceBaseline (wasForced); }

private:
    const bool wasForced = adsp::CpuFeatures::isBaselineForced();
};

} // namespace testsupport

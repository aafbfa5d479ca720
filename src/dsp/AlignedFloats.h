#pragma once

#include <cstddef>
#include <vector>

namespace adsp
{

/**
 * Floats whose first element sits on a 64-byte boundary, so the vector kernels load whole cache
 * lines and never split a vector across two.
 *
 * Thread contract: `allocate` allocates; call it while preparing, never on the audio thread.
 * `zero` and the data may be used on any one thread at a time without allocating or locking.
 */
class AlignedFloats
{
public:
    /** `floats` zeros; what was held before is gone. */
    void allocate (size_t floats);
    void zero() noexcept;

    float* data = nullptr;
    size_t size = 0;

private:
    std::vector<float> storage;
};

} // namespace adsp

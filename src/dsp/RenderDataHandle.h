#pragma once

#include "dsp/RenderDataBlock.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace adsp
{

/**
 * A render data block together with a share in whatever owns its bytes: while a handle lives,
 * the bytes it views cannot be freed, whatever the owner's container does with its entry
 * meanwhile (a reload or a removal only drops the container's own share).
 *
 * Thread contract: a value; copies may go to any thread. The bytes must not change while any
 * handle views them, which owners guarantee by replacing whole blocks instead of writing into
 * them.
 */
class RenderDataHandle
{
public:
    RenderDataHandle() = default;

    /** Views `size` bytes at `data`, kept alive by `owner`. A null owner or no bytes gives an
        empty handle. */
    RenderDataHandle (std::shared_ptr<const void> owner, const void* data, size_t size) noexcept
    {
        if (owner != nullptr && data != nullptr && size > 0)
        {
            keeper = std::move (owner);
            view = RenderDataBlock (data, size);
        }
    }

    const RenderDataBlock& block() const noexcept { return view; }
    bool isEmpty() const noexcept { return view.isEmpty(); }
    void reset() noexcept { *this = RenderDataHandle(); }

private:
    std::shared_ptr<const void> keeper;
    RenderDataBlock view;
};

} // namespace adsp

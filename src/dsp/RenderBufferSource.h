#pragma once

#include "dsp/RenderDataHandle.h"

#include <cstdint>

namespace adsp
{

/**
 * Where the pre-renderer finds the two render data blocks of a choice of binaural profile,
 * space and playback system: the content library implements it. The pre-renderer sits below the
 * library, so it reads it only through this interface.
 *
 * Thread contract: called on the renderer's loader thread; implementations guard their own maps.
 */
class RenderBufferSource
{
public:
    virtual ~RenderBufferSource() = default;

    /** Sets both handles in every case (empty when the data are missing) and returns whether
        both hold bytes. `profileId` 0 stands for the default binaural profile. */
    virtual bool getRenderBuffers (int64_t profileId, int64_t spaceId, int64_t playbackSystemId,
                                   RenderDataHandle& renderData, RenderDataHandle& profileData) = 0;
};

} // namespace adsp

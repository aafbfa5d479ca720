#pragma once

#include "service/model/ModelFields.h"

#include <cpprest/details/basic_types.h>
#include <cpprest/json.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace org::openapitools::client::model
{

// Fields in member order: F(access, type, accessor name, "JSON key").
#define AURELITH_PLAYBACKSYSTEM_DSPDATA_FIELDS(F)                \
    F (W, int64_t, Id, "id")                                     \
    F (W, int64_t, Version, "version")                           \
    F (W, utility::string_t, RenderingDevice, "renderingDevice") \
    F (W, int32_t, Nsh, "Nsh")                                   \
    F (W, int32_t, Fs, "Fs")                                     \
    F (W, int32_t, InputFrameSize, "InputFrameSize")             \
    F (W, int32_t, DecoderLength, "DecoderLength")               \
    F (W, int32_t, TransformSize, "TransformSize")               \
    F (W, int32_t, BlockLengthLate, "BlockLengthLate")           \
    F (W, int32_t, NblocksLate, "NblocksLate")                   \
    F (W, int32_t, Nspeak, "Nspeak")                             \
    F (W, bool, CommonLate, "CommonLate")                        \
    F (W, int32_t, NbitFixedPoint, "NbitFixedPoint")             \
    F (W, int32_t, DataVersion, "DataVersion")                   \
    F (W, utility::string_t, FilterCoefficientUID, "FilterCoefficientUID")

/// The DSP data record of one playback system.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class PlaybackSystem_DSPData : public ModelBase
{
    AURELITH_MODEL_BODY (PlaybackSystem_DSPData, AURELITH_PLAYBACKSYSTEM_DSPDATA_FIELDS)
};

} // namespace org::openapitools::client::model

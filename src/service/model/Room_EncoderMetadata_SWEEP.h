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
#define AURELITH_ROOM_ENCODERMETADATA_SWEEP_FIELDS(F)                               \
    F (W, int32_t, SweepLength, "SweepLength")                                      \
    F (W, int32_t, Lookahead, "Lookahead")                                          \
    F (W, int32_t, TriggerLength, "TriggerLength")                                  \
    F (W, int32_t, TriggerFreq, "TriggerFreq")                                      \
    F (W, int32_t, PauseLengthOnset, "PauseLengthOnset")                            \
    F (W, std::vector<utility::string_t>, SweepResponseNames, "SweepResponseNames") \
    F (W, int32_t, PauseLength, "PauseLength")                                      \
    F (W, int32_t, RTmax, "RTmax")                                                  \
    F (W, int32_t, SweepStart, "SweepStart")

/// Encoder metadata: the measurement sweeps.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class Room_EncoderMetadata_SWEEP : public ModelBase
{
    AURELITH_MODEL_BODY (Room_EncoderMetadata_SWEEP, AURELITH_ROOM_ENCODERMETADATA_SWEEP_FIELDS)
};

} // namespace org::openapitools::client::model

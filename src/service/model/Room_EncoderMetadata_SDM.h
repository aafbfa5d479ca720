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
#define AURELITH_ROOM_ENCODERMETADATA_SDM_FIELDS(F)                                 \
    F (W, utility::string_t, UpmixType, "UpmixType")                                \
    F (W, bool, Denoising, "Denoising")                                             \
    F (W, bool, SpectralDecayCorrection, "SpectralDecayCorrection")                 \
    F (W, utility::string_t, ReverbCorrection, "ReverbCorrection")                  \
    F (W, utility::string_t, DRRCorrection, "DRRCorrection")                        \
    F (W, bool, ApplyAllpass, "ApplyAllpass")                                       \
    F (W, bool, ApplyDiffuseFilter, "ApplyDiffuseFilter")                           \
    F (W, utility::string_t, DataFormat, "DataFormat")                              \
    F (W, std::vector<int32_t>, NominalLookingDirection, "NominalLookingDirection") \
    F (W, int32_t, SpeedSound, "SpeedSound")                                        \
    F (W, double, DSonsetThreshold, "DSonsetThreshold")                             \
    F (W, utility::string_t, DECname, "DECname")                                    \
    F (W, int32_t, Nsh, "Nsh")                                                      \
    F (W, std::vector<int32_t>, AllpassDelays, "Allpass_delays")                    \
    F (W, std::vector<double>, AllpassRT, "Allpass_RT")

/// Encoder metadata: the spatial decomposition and up-mix.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class Room_EncoderMetadata_SDM : public ModelBase
{
    AURELITH_MODEL_BODY (Room_EncoderMetadata_SDM, AURELITH_ROOM_ENCODERMETADATA_SDM_FIELDS)
};

} // namespace org::openapitools::client::model

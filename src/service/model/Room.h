#pragma once

#include "service/model/ModelFields.h"
#include "service/model/Playbacksystem.h"
#include "service/model/RoomPreview.h"
#include "service/model/Room_EncoderMetadata.h"

#include <cpprest/details/basic_types.h>
#include <cpprest/json.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace org::openapitools::client::model
{

// Fields in member order: F(access, type, accessor name, "JSON key").
#define AURELITH_ROOM_FIELDS(F)                                                             \
    F (W, int64_t, Id, "id")                                                                \
    F (RW, std::shared_ptr<RoomPreview>, Info, "info")                                      \
    F (W, utility::string_t, RoomRecording, "roomRecording")                                \
    F (W, std::vector<std::shared_ptr<Playbacksystem>>, Playbacksystems, "playbacksystems") \
    F (W, int32_t, DefaultPlaybackSystem, "defaultPlaybackSystem")                          \
    F (W, std::shared_ptr<Room_EncoderMetadata>, EncoderMetadata, "encoderMetadata")        \
    F (W, std::vector<utility::string_t>, PhotoUrls, "photoUrls")                           \
    F (W, int32_t, ProcessedAt, "processed_at")                                             \
    F (W, int32_t, ProcessedStatus, "processed_status")                                     \
    F (W, int32_t, ProcessedAtEstimate, "processed_at_estimate")

/// One room's full record: preview, playback systems, encoder metadata.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class Room : public ModelBase
{
    AURELITH_MODEL_BODY (Room, AURELITH_ROOM_FIELDS)
};

} // namespace org::openapitools::client::model

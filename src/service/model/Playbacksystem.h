#pragma once

#include "service/model/Category.h"
#include "service/model/ModelFields.h"
#include "service/model/PlaybackSystem_DSPData.h"

#include <cpprest/details/basic_types.h>
#include <cpprest/json.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace org::openapitools::client::model
{

// Fields in member order: F(access, type, accessor name, "JSON key").
#define AURELITH_PLAYBACKSYSTEM_FIELDS(F)                              \
    F (W, int64_t, Id, "id")                                           \
    F (W, int64_t, Version, "version")                                 \
    F (W, int64_t, Room, "room")                                       \
    F (W, int64_t, RoomVersion, "room_version")                        \
    F (W, utility::string_t, Name, "name")                             \
    F (W, utility::string_t, Description, "description")               \
    F (W, utility::string_t, Summary, "summary")                       \
    F (W, std::shared_ptr<Category>, Category, "category")             \
    F (W, std::vector<utility::string_t>, PhotoUrls, "photoUrls")      \
    F (W, utility::string_t, ImageName, "ImageName")                   \
    F (W, std::shared_ptr<PlaybackSystem_DSPData>, DSPData, "DSPData") \
    F (W, utility::string_t, BinFileBaseName, "binFileBaseName")       \
    F (W, int32_t, Created, "created")                                 \
    F (W, int32_t, Updated, "updated")                                 \
    F (W, int32_t, AuthorId, "author_id")                              \
    F (W, utility::string_t, AuthorName, "author_name")                \
    F (W, utility::string_t, Status, "status")

/// One playback system of a room.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class Playbacksystem : public ModelBase
{
    AURELITH_MODEL_BODY (Playbacksystem, AURELITH_PLAYBACKSYSTEM_FIELDS)
};

} // namespace org::openapitools::client::model

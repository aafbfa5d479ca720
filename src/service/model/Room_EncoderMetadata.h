#pragma once

#include "service/model/ModelFields.h"
#include "service/model/Room_EncoderMetadata_CONTROL.h"
#include "service/model/Room_EncoderMetadata_DOA.h"
#include "service/model/Room_EncoderMetadata_MIC.h"
#include "service/model/Room_EncoderMetadata_MyARNVEK.h"
#include "service/model/Room_EncoderMetadata_RENDER.h"
#include "service/model/Room_EncoderMetadata_SDM.h"
#include "service/model/Room_EncoderMetadata_SWEEP.h"

#include <cpprest/details/basic_types.h>
#include <cpprest/json.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace org::openapitools::client::model
{

// Fields in member order: F(access, type, accessor name, "JSON key").
#define AURELITH_ROOM_ENCODERMETADATA_FIELDS(F)                                 \
    F (W, int64_t, ParentId, "parent_id")                                       \
    F (W, int64_t, Id, "id")                                                    \
    F (W, int64_t, Version, "version")                                          \
    F (W, utility::string_t, Date, "date")                                      \
    F (W, std::shared_ptr<Room_EncoderMetadata_MyARNVEK>, MyARNVEK, "MyARNVEK") \
    F (W, std::shared_ptr<Room_EncoderMetadata_CONTROL>, CONTROL, "CONTROL")    \
    F (W, std::shared_ptr<Room_EncoderMetadata_MIC>, MIC, "MIC")                \
    F (W, std::shared_ptr<Room_EncoderMetadata_SWEEP>, SWEEP, "SWEEP")          \
    F (W, std::shared_ptr<Room_EncoderMetadata_DOA>, DOA, "DOA")                \
    F (W, std::shared_ptr<Room_EncoderMetadata_SDM>, SDM, "SDM")                \
    F (W, std::shared_ptr<Room_EncoderMetadata_RENDER>, RENDER, "RENDER")

/// A room's encoder metadata: identifiers, date and seven blocks.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class Room_EncoderMetadata : public ModelBase
{
    AURELITH_MODEL_BODY (Room_EncoderMetadata, AURELITH_ROOM_ENCODERMETADATA_FIELDS)
};

} // namespace org::openapitools::client::model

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
#define AURELITH_CATEGORY_FIELDS(F)         \
    F (RW, int64_t, Id, "id")               \
    F (RW, utility::string_t, Name, "name") \
    F (RW, int32_t, Cid, "cid")

/// A category of a catalogue item; the facade reads its "cid".
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class Category : public ModelBase
{
    AURELITH_MODEL_BODY (Category, AURELITH_CATEGORY_FIELDS)
};

} // namespace org::openapitools::client::model

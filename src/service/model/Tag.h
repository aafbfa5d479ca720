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
#define AURELITH_TAG_FIELDS(F) \
    F (W, int64_t, Id, "id")   \
    F (W, utility::string_t, Name, "name")

/// A tag attached to a catalogue preview.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class Tag : public ModelBase
{
    AURELITH_MODEL_BODY (Tag, AURELITH_TAG_FIELDS)
};

} // namespace org::openapitools::client::model

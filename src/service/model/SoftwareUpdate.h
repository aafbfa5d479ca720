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
#define AURELITH_SOFTWAREUPDATE_FIELDS(F)                \
    F (W, int32_t, Id, "id")                             \
    F (W, utility::string_t, Name, "name")               \
    F (RW, utility::string_t, Version, "version")        \
    F (W, utility::string_t, Description, "description") \
    F (RW, utility::string_t, Link, "link")              \
    F (W, int32_t, Updated, "updated")

/// The newest plug-in version on offer and its download link.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class SoftwareUpdate : public ModelBase
{
    AURELITH_MODEL_BODY (SoftwareUpdate, AURELITH_SOFTWAREUPDATE_FIELDS)
};

} // namespace org::openapitools::client::model

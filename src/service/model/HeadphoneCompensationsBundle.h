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
#define AURELITH_HEADPHONECOMPENSATIONSBUNDLE_FIELDS(F)   \
    F (RW, int64_t, Id, "id")                             \
    F (RW, int64_t, Version, "version")                   \
    F (RW, utility::string_t, Name, "name")               \
    F (RW, utility::string_t, ZipFileLink, "zipFileLink") \
    F (RW, utility::string_t, ZipFileMD5, "zipFileMD5")

/// The downloadable bundle of headphone-compensation filters.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class HeadphoneCompensationsBundle : public ModelBase
{
    AURELITH_MODEL_BODY (HeadphoneCompensationsBundle, AURELITH_HEADPHONECOMPENSATIONSBUNDLE_FIELDS)
};

} // namespace org::openapitools::client::model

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
#define AURELITH_HEADPHONECOMPENSATION_FIELDS(F)                  \
    F (RW, int64_t, Id, "id")                                     \
    F (RW, int64_t, Version, "version")                           \
    F (RW, bool, IsUserProfile, "isUserProfile")                  \
    F (RW, utility::string_t, Name, "name")                       \
    F (RW, utility::string_t, BinFileBaseName, "binFileBaseName") \
    F (RW, utility::string_t, ZipFileLink, "zipFileLink")         \
    F (RW, utility::string_t, ZipFileMD5, "zipFileMD5")

/// One headphone compensation of the catalogue with its data archive.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class HeadphoneCompensation : public ModelBase
{
    AURELITH_MODEL_BODY (HeadphoneCompensation, AURELITH_HEADPHONECOMPENSATION_FIELDS)
};

} // namespace org::openapitools::client::model

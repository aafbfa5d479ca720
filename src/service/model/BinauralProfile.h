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
#define AURELITH_BINAURALPROFILE_FIELDS(F)                        \
    F (RW, int64_t, Id, "id")                                     \
    F (RW, int64_t, BinauralId, "binauralId")                     \
    F (RW, int64_t, Version, "version")                           \
    F (RW, utility::string_t, Name, "name")                       \
    F (RW, utility::string_t, ZipFileLink, "zipFileLink")         \
    F (RW, utility::string_t, ZipFileMD5, "zipFileMD5")           \
    F (RW, utility::string_t, BinFileBaseName, "binFileBaseName") \
    F (RW, bool, IsDefaultProfile, "isDefaultProfile")            \
    F (RW, bool, IsUserProfile, "isUserProfile")

/// A binaural profile of the catalogue with its data archive.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class BinauralProfile : public ModelBase
{
    AURELITH_MODEL_BODY (BinauralProfile, AURELITH_BINAURALPROFILE_FIELDS)
};

} // namespace org::openapitools::client::model

#pragma once

#include "service/model/HeadphoneEmulationPreview.h"
#include "service/model/ModelFields.h"

#include <cpprest/details/basic_types.h>
#include <cpprest/json.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace org::openapitools::client::model
{

// Fields in member order: F(access, type, accessor name, "JSON key").
#define AURELITH_HEADPHONEEMULATION_FIELDS(F)                        \
    F (RW, int64_t, Id, "id")                                        \
    F (RW, std::shared_ptr<HeadphoneEmulationPreview>, Info, "info") \
    F (RW, utility::string_t, BigImage, "BigImage")                  \
    F (RW, utility::string_t, BinFileBaseName, "binFileBaseName")

/// One headphone emulation of the catalogue with its preview.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class HeadphoneEmulation : public ModelBase
{
    AURELITH_MODEL_BODY (HeadphoneEmulation, AURELITH_HEADPHONEEMULATION_FIELDS)
};

} // namespace org::openapitools::client::model

#pragma once

#include "service/model/Category.h"
#include "service/model/ModelFields.h"
#include "service/model/Tag.h"

#include <cpprest/details/basic_types.h>
#include <cpprest/json.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace org::openapitools::client::model
{

// Fields in member order: F(access, type, accessor name, "JSON key").
#define AURELITH_HEADPHONEEMULATIONPREVIEW_FIELDS(F)                     \
    F (RW, int64_t, Id, "id")                                            \
    F (RW, int64_t, Version, "version")                                  \
    F (W, utility::string_t, Compatibility, "compatibility")             \
    F (W, bool, CoreContent, "coreContent")                              \
    F (RW, bool, AutoDownload, "autoDownload")                           \
    F (W, std::vector<int32_t>, AvailableVersions, "available_versions") \
    F (RW, utility::string_t, Name, "name")                              \
    F (RW, utility::string_t, Description, "description")                \
    F (RW, utility::string_t, Summary, "summary")                        \
    F (RW, utility::string_t, PreviewImageLarge, "previewImageLarge")    \
    F (RW, utility::string_t, TileImage, "TileImage")                    \
    F (W, utility::string_t, PreviewImage, "PreviewImage")               \
    F (W, utility::string_t, BigImage, "BigImage")                       \
    F (RW, std::vector<std::shared_ptr<Category>>, Category, "category") \
    F (W, std::vector<std::shared_ptr<Tag>>, Tags, "tags")               \
    F (W, int32_t, Created, "created")                                   \
    F (W, int32_t, Updated, "updated")                                   \
    F (W, int32_t, AuthorId, "author_id")                                \
    F (RW, utility::string_t, AuthorName, "author_name")                 \
    F (RW, int32_t, Sort, "sort")

/// One headphone emulation as the catalogue lists it.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class HeadphoneEmulationPreview : public ModelBase
{
    AURELITH_MODEL_BODY (HeadphoneEmulationPreview, AURELITH_HEADPHONEEMULATIONPREVIEW_FIELDS)
};

} // namespace org::openapitools::client::model

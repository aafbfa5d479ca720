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
#define AURELITH_NEWS_FIELDS(F)                       \
    F (RW, int64_t, Id, "id")                         \
    F (RW, utility::string_t, Title, "title")         \
    F (RW, utility::string_t, Subtitle, "subtitle")   \
    F (RW, utility::string_t, Text, "text")           \
    F (RW, utility::string_t, Link, "link")           \
    F (RW, utility::string_t, LinkText, "link_text")  \
    F (RW, utility::string_t, PhotoUrls, "photoUrls") \
    F (W, utility::string_t, PreviewImage, "previewImage")

/// The latest news item of the content service.
/// Thread contract: not shared; made, filled and read by one thread (the reply continuation
/// or the sending thread). Nested models are shared pointers and may outlive it.
class News : public ModelBase
{
    AURELITH_MODEL_BODY (News, AURELITH_NEWS_FIELDS)
};

} // namespace org::openapitools::client::model

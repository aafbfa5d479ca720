#pragma once

// Small helpers shared by the model tests.

#include "service/model/HttpContent.h"

#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace model_test
{

inline web::json::value parse (const std::string& text)
{
    return web::json::value::parse (utility::conversions::to_string_t (text));
}

/// A reply recorded as the content service sends it, from the fixtures folder.
inline web::json::value fixture (const std::string& name)
{
    std::ifstream in (std::string (AURELITH_MODEL_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE (in) << name;
    std::stringstream text;
    text << in.rdbuf();
    return parse (text.str());
}

inline std::string partText (const std::shared_ptr<org::openapitools::client::model::HttpContent>& part)
{
    std::ostringstream out;
    part->writeTo (out);
    return out.str();
}

} // namespace model_test

/*
 * Checks that an ApiException carries a status number, a message and an optional shared reply
 * stream, and that it can be caught as std::exception.
 */
#include "service/model/ApiException.h"

#include <gtest/gtest.h>

#include <sstream>

using org::openapitools::client::api::ApiException;

TEST (ApiException, CarriesStatusMessageAndNoContent)
{
    const ApiException e (404, "Room not found: \xc3\xa9\xe2\x82\xac", nullptr);
    EXPECT_STREQ (e.what(), "Room not found: \xc3\xa9\xe2\x82\xac");
    // The error category differs by platform; only the number is ours.
    EXPECT_EQ (e.error_code().value(), 404);
    EXPECT_EQ (e.getContent(), nullptr);
    EXPECT_TRUE (e.getHeaders().empty());
}

TEST (ApiException, CopySharesTheReplyStream)
{
    auto body = std::make_shared<std::stringstream> ("{\"message\":\"no\"}");
    const ApiException original (500, "error calling getRoomById", body);
    // A copy holds the same stream pointer, not a copy of its content.
    const ApiException copy (original); // what a throw by value does

    EXPECT_EQ (copy.getContent(), body);
    EXPECT_EQ (copy.error_code().value(), 500);
    EXPECT_STREQ (copy.what(), original.what());

    char first = 0;
    copy.getContent()->get (first);
    EXPECT_EQ (first, '{');
    // Reading one character through the copy moves the single stream's read position to 1, as seen
    // through the original too.
    EXPECT_EQ (original.getContent()->tellg(), 1); // one stream, seen through both
}

TEST (ApiException, IsCaughtAsStandardException)
{
    try
    {
        throw ApiException (415, "unsupported content type", nullptr);
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ (e.what(), "unsupported content type");
    }
}

TEST (ApiException, InvalidUtf16MessageRaisesRangeError)
{
#ifdef _UTF16_STRINGS
    FAIL() << "write the UTF-16 range-error case for this platform";
#else
    GTEST_SKIP() << "messages are UTF-8 std::string on this platform: no UTF-16 conversion";
#endif
}

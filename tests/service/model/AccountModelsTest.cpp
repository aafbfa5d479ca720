// Account and session models: the login request and the login, refresh and status replies.

#include <gtest/gtest.h>

#include "ModelTestSupport.h"

#include "service/model/JsonBody.h"
#include "service/model/RefreshResponse.h"
#include "service/model/User.h"
#include "service/model/UserLoginInfo.h"
#include "service/model/UserLoginStatus.h"
#include "service/model/User_current_user.h"

#include <fstream>
#include <sstream>

using namespace org::openapitools::client::model;
using model_test::fixture;
using model_test::parse;
using model_test::partText;
using web::json::value;

// Keys come out sorted, password before username. Quotes inside the password are escaped, while
// its UTF-8 bytes pass through unchanged.
TEST (UserLoginInfo, LoginBodyHasBothKeysSorted)
{
    UserLoginInfo login;
    login.setUsername ("m.keller@example.test");
    login.setPassword ("p\xc3\xa4ss \"w\"");
    JsonBody body (login.toJson());
    std::ostringstream out;
    body.writeTo (out);
    EXPECT_EQ (out.str(), "{\"password\":\"p\xc3\xa4ss \\\"w\\\"\",\"username\":\"m.keller@example.test\"}");

    UserLoginInfo emptyPassword;
    emptyPassword.setUsername ("u");
    // An empty password is still a set field, so it is written as "" rather than left out.
    emptyPassword.setPassword ("");
    EXPECT_EQ (emptyPassword.toJson().serialize(), "{\"password\":\"\",\"username\":\"u\"}");
}

TEST (User, LoginReplyFillsTokensAndCurrentUser)
{
    User user;
    // The fixture holds a full login reply. Reading it fills the tokens and the training link and
    // builds the nested current user, uid 48213.
    EXPECT_TRUE (user.fromJson (fixture ("user-login-reply.json")));
    EXPECT_EQ (user.getToken(), "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJ1aWQiOjQ4MjEzfQ.s1gn4tur3");
    EXPECT_EQ (user.getLogoutToken(), "zL0p8sQ2vH6mT1cY9rW4nK7bE3fA5dG8jU2oI6xR0tM");
    EXPECT_EQ (user.getHrtfTrainingLink(), "https://content.example.test/hrtf/training?uid=48213");
    ASSERT_NE (user.getCurrentUser(), nullptr);
    EXPECT_EQ (user.getCurrentUser()->getUid(), 48213);

    // Written back: the keys it knows, sorted; the unknown "csrf_token" and top-level "roles" are dropped.
    EXPECT_EQ (user.toJson().serialize(),
               "{\"crsf_token\":\"7Qb0pV3yKz1mE8fWnR2tHc5xJ9aLsD4gUo6iPe-Xv0\","
               "\"current_user\":{\"name\":\"m.keller\",\"roles\":[\"authenticated\",\"subscriber\"],\"uid\":48213},"
               "\"expiresIn\":3600,"
               "\"hrtf_training_link\":\"https://content.example.test/hrtf/training?uid=48213\","
               "\"logout_token\":\"zL0p8sQ2vH6mT1cY9rW4nK7bE3fA5dG8jU2oI6xR0tM\","
               "\"token\":\"eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJ1aWQiOjQ4MjEzfQ.s1gn4tur3\"}");
}

TEST (User, ReplyThatIsNotAnObjectSetsNothing)
{
    // A reply that is not a JSON object counts as a successful read but sets no field, so the
    // written form is an empty object.
    for (const char* json : { "[]", "\"Access denied\"", "42", "null" })
    {
        SCOPED_TRACE (json);
        User user;
        EXPECT_TRUE (user.fromJson (parse (json)));
        EXPECT_EQ (user.getCurrentUser(), nullptr);
        EXPECT_EQ (user.getToken(), "");
        EXPECT_EQ (user.toJson().serialize(), "{}");
    }
}

TEST (User, CurrentUserAbsentNullOrNotAnObject)
{
    User user;
    // An explicit null leaves current_user unset, so the key is left out when the model is written
    // back.
    EXPECT_TRUE (user.fromJson (parse ("{\"token\":\"t\",\"current_user\":null}")));
    EXPECT_EQ (user.getCurrentUser(), nullptr);
    EXPECT_EQ (user.toJson().serialize(), "{\"token\":\"t\"}");

    // A number, a text or an array in place of the object still gives a new, empty current user.
    // The read succeeds and the user is written as {}.
    for (const char* json : { "7", "\"me\"", "[1]" })
    {
        SCOPED_TRACE (json);
        User other;
        EXPECT_TRUE (other.fromJson (parse (std::string ("{\"current_user\":") + json + "}")));
        ASSERT_NE (other.getCurrentUser(), nullptr);
        EXPECT_EQ (other.getCurrentUser()->getUid(), 0);
        EXPECT_EQ (other.toJson().serialize(), "{\"current_user\":{}}");
    }
}

TEST (User, FailureInsideCurrentUserFailsBothAndReadsTheRest)
{
    // The uid arrives as text, which the nested model refuses.
    const value reply = parse ("{\"current_user\":{\"uid\":\"48213\",\"roles\":[\"a\"],\"name\":\"n\"},\"token\":\"t\","
                               "\"expiresIn\":3600.5}");
    User user;
    // The nested failure makes the outer read report false. The remaining keys are still read: the
    // token comes back as "t", and the uid falls back to 0.
    EXPECT_FALSE (user.fromJson (reply));
    ASSERT_NE (user.getCurrentUser(), nullptr);
    EXPECT_EQ (user.getCurrentUser()->getUid(), 0);
    EXPECT_EQ (user.getToken(), "t");
    EXPECT_EQ (user.toJson().serialize(),
               "{\"current_user\":{\"name\":\"n\",\"roles\":[\"a\"],\"uid\":0},\"expiresIn\":0,\"token\":\"t\"}");

    User_current_user current;
    // The nested model read on its own also reports false for the same object.
    EXPECT_FALSE (current.fromJson (reply.at ("current_user")));
}

// Each reply that holds a current_user object replaces the pointer with a new model instead of
// filling the old one. A pointer taken earlier still shows uid 1, and a reply without the key
// keeps the last model, uid 2.
TEST (User, EveryReadMakesANewCurrentUser)
{
    User user;
    ASSERT_TRUE (user.fromJson (parse ("{\"current_user\":{\"uid\":1}}")));
    const auto first = user.getCurrentUser();
    ASSERT_TRUE (user.fromJson (parse ("{\"current_user\":{\"uid\":2}}")));
    EXPECT_NE (user.getCurrentUser(), first);
    EXPECT_EQ (first->getUid(), 1);
    EXPECT_EQ (user.getCurrentUser()->getUid(), 2);
    ASSERT_TRUE (user.fromJson (parse ("{\"token\":\"x\"}")));
    EXPECT_EQ (user.getCurrentUser()->getUid(), 2);
}

TEST (User, NullCurrentUserIsWrittenAsNull)
{
    User user;
    // Setting null marks the field as set. It is therefore written as null, unlike a reply holding
    // null, which leaves the field out.
    user.setCurrentUser (nullptr);
    EXPECT_EQ (user.toJson().serialize(), "{\"current_user\":null}");
}

TEST (User_current_user, RolesMustBeAnArrayOfTexts)
{
    User_current_user single;
    // A single text instead of an array fails and leaves roles empty; the uid, 5, is still read.
    EXPECT_FALSE (single.fromJson (parse ("{\"roles\":\"admin\",\"uid\":5}")));
    EXPECT_EQ (single.getUid(), 5);
    EXPECT_EQ (single.toJson().serialize(), "{\"roles\":[],\"uid\":5}");

    User_current_user mixed;
    // A non-text element fails and becomes "" in its place, so the array keeps its two entries.
    EXPECT_FALSE (mixed.fromJson (parse ("{\"roles\":[\"admin\",3]}")));
    EXPECT_EQ (mixed.toJson().serialize(), "{\"roles\":[\"admin\",\"\"]}");
}

TEST (RefreshResponse, RefreshReplyAndWideExpiries)
{
    RefreshResponse refresh;
    EXPECT_TRUE (refresh.fromJson (fixture ("user-refresh-reply.json")));
    EXPECT_EQ (refresh.getToken(), "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJ1aWQiOjQ4MjEzLCJyIjoxfQ.r3fr3sh3d");

    RefreshResponse cut;
    // expires_in 3600.5 is cut to 3600 and the read succeeds. expires, 4102444800123, is larger
    // than 32 bits and comes back whole.
    EXPECT_TRUE (cut.fromJson (parse ("{\"expires_in\":3600.5,\"expires\":4102444800123}")));
    EXPECT_EQ (cut.toJson().serialize(), "{\"expires\":4102444800123,\"expires_in\":3600}");

    RefreshResponse text;
    // A text expires_in fails and is written as 0, while the token beside it is still read.
    EXPECT_FALSE (text.fromJson (parse ("{\"expires_in\":\"3600\",\"token\":\"t\"}")));
    EXPECT_EQ (text.getToken(), "t");
    EXPECT_EQ (text.toJson().serialize(), "{\"expires_in\":0,\"token\":\"t\"}");
}

TEST (UserLoginStatus, StatusReplies)
{
    // In these cases the unknown "message" key is dropped, and an absent or null status stays
    // unset and is left out. true fails and is written as 0, while an explicit 0 counts as set and
    // is written.
    const struct
    {
        const char* json;
        bool ok;
        int32_t status;
        const char* written;
    } cases[] = {
        { "{\"status\":1,\"message\":\"logged in\"}", true, 1, "{\"status\":1}" },
        { "{}", true, 0, "{}" },
        { "{\"status\":null}", true, 0, "{}" },
        { "{\"status\":true}", false, 0, "{\"status\":0}" },
        { "{\"status\":0}", true, 0, "{\"status\":0}" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        UserLoginStatus status;
        EXPECT_EQ (status.fromJson (parse (c.json)), c.ok);
        EXPECT_EQ (status.getStatus(), c.status);
        EXPECT_EQ (status.toJson().serialize(), c.written);
    }
    UserLoginStatus fromFile;
    EXPECT_TRUE (fromFile.fromJson (fixture ("user-loginstatus-reply.json")));
    EXPECT_EQ (fromFile.getStatus(), 1);
}

TEST (User, MultipartRoundTripWithNestedPartAndArrayPart)
{
    User user;
    ASSERT_TRUE (user.fromJson (fixture ("user-login-reply.json")));
    auto body = std::make_shared<MultipartFormData> ("b");
    // Each part is named with the prefix and a dot, so the nested model becomes the part
    // "body.current_user" and the token becomes "body.token".
    user.toMultipart (body, "body");

    const auto nested = body->getContent ("body.current_user");
    ASSERT_NE (nested, nullptr);
    // The nested model travels as JSON text marked application/json; plain fields carry an empty
    // content type.
    EXPECT_EQ (nested->getContentType(), "application/json");
    EXPECT_EQ (body->getContent ("body.token")->getContentType(), "");

    User read;
    EXPECT_TRUE (read.fromMultipart (body, "body"));
    EXPECT_EQ (read.getToken(), user.getToken());
    ASSERT_NE (read.getCurrentUser(), nullptr);
    EXPECT_EQ (read.getCurrentUser()->getUid(), 48213);
    // Reading the parts back builds a new current user rather than sharing the pointer of the
    // model that wrote them.
    EXPECT_NE (read.getCurrentUser(), user.getCurrentUser());

    // Array parts are not read back: "roles" comes back empty but set.
    auto rolesBody = std::make_shared<MultipartFormData> ("b");
    // With an empty prefix, parts carry the bare key names.
    user.getCurrentUser()->toMultipart (rolesBody, "");
    User_current_user current;
    EXPECT_TRUE (current.fromMultipart (rolesBody, ""));
    EXPECT_EQ (current.toJson().serialize(), "{\"name\":\"m.keller\",\"roles\":[],\"uid\":48213}");
}

TEST (User, SetNestedModelWithoutObjectGivesAnEmptyPart)
{
    User user;
    user.setCurrentUser (nullptr);
    auto body = std::make_shared<MultipartFormData> ("b");
    user.toMultipart (body, "");
    // The nameless part is added all the same; it is written with empty data.
    EXPECT_TRUE (body->hasContent (""));
    EXPECT_FALSE (body->hasContent ("current_user"));
    std::ostringstream out;
    body->writeTo (out);
    // With boundary "b", the nameless part writes a Content-Disposition line with no value,
    // followed by empty data before the closing boundary.
    EXPECT_EQ (out.str(), "\r\n--b\r\nContent-Disposition: \r\n\r\n\r\n--b--\r\n");
}

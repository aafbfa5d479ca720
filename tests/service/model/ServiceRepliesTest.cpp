// News, software update, compensation bundle, room update and room creation replies.

#include <gtest/gtest.h>

#include "ModelTestSupport.h"

#include "service/model/HeadphoneCompensationsBundle.h"
#include "service/model/News.h"
#include "service/model/RoomCreationResponse.h"
#include "service/model/RoomUpdate.h"
#include "service/model/SoftwareUpdate.h"

using namespace org::openapitools::client::model;
using model_test::fixture;
using model_test::parse;

// Fields without getters are checked through toJson; the written JSON must not contain a
// "published" key.
TEST (News, NewsReplyReadsIntoTheModel)
{
    News news;
    EXPECT_TRUE (news.fromJson (fixture ("news.json")));
    EXPECT_EQ (news.getId(), 77);
    EXPECT_EQ (news.getTitle(), "New spaces: three live venues");
    EXPECT_EQ (news.getSubtitle(), "Now in the catalogue");
    EXPECT_EQ (news.getText(), "Three new live venues are available for download.\nOpen the spaces browser to try them.");
    EXPECT_EQ (news.getLink(), "https://www.example.test/news/77");
    EXPECT_EQ (news.getLinkText(), "Read more");
    EXPECT_EQ (news.getPhotoUrls(), "https://cdn.example.test/news/77/header.jpg");
    EXPECT_EQ (news.toJson().at ("previewImage").as_string(), "https://cdn.example.test/news/77/preview.jpg");
    EXPECT_FALSE (news.toJson().has_field ("published"));
}

// A single wrongly typed field makes the whole read fail, but the other fields are still read:
// title is "t", and the failed photoUrls is written as an empty string.
TEST (News, PhotoUrlsIsOneTextNotAnArray)
{
    News news;
    EXPECT_FALSE (news.fromJson (parse (R"({"photoUrls":["a.jpg","b.jpg"],"title":"t"})")));
    EXPECT_EQ (news.getPhotoUrls(), "");
    EXPECT_EQ (news.getTitle(), "t");
    EXPECT_EQ (news.toJson().serialize(), R"({"photoUrls":"","title":"t"})");
}

TEST (SoftwareUpdate, UpdateReplyReadsVersionAndLink)
{
    SoftwareUpdate update;
    EXPECT_TRUE (update.fromJson (fixture ("softwareUpdate.json")));
    EXPECT_EQ (update.getVersion(), "1.0.2");
    EXPECT_EQ (update.getLink(), "https://www.example.test/downloads/aurelith-1.0.2-linux.zip");
    EXPECT_EQ (update.toJson().at ("id").as_integer(), 14);
    EXPECT_EQ (update.toJson().at ("updated").as_integer(), 1764000000);
}

// Each wrong type fails the read and the field is then written as its zero, 0 or "". Keys that are
// absent from the input are not written at all, so a field appears in the output exactly when its
// key was present, even if reading it failed.
TEST (SoftwareUpdate, WrongTypes)
{
    const struct
    {
        const char* json;
        const char* written;
    } cases[] = {
        { R"({"id":2.5})", R"({"id":0})" },
        { R"({"updated":"yesterday"})", R"({"updated":0})" },
        { R"({"version":2,"link":"l"})", R"({"link":"l","version":""})" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        SoftwareUpdate update;
        EXPECT_FALSE (update.fromJson (parse (c.json)));
        EXPECT_EQ (update.toJson().serialize(), c.written);
    }
}

// The reply is a JSON array, and the bundle is read from its first element.
TEST (HeadphoneCompensationsBundle, BundleReplyReadsTheFirstElement)
{
    const auto reply = fixture ("compensationsBundle.json");
    ASSERT_TRUE (reply.is_array());
    HeadphoneCompensationsBundle bundle;
    EXPECT_TRUE (bundle.fromJson (reply.at (0)));
    EXPECT_EQ (bundle.getId(), 9001);
    EXPECT_EQ (bundle.getVersion(), 12);
    EXPECT_EQ (bundle.getName(), "Headphone compensations");
    EXPECT_EQ (bundle.getZipFileLink(), "https://cdn.example.test/comp/bundle_v12.zip");
    EXPECT_EQ (bundle.toJson().at ("zipFileMD5").as_string(), "a3cca2b2aa1e3b5b3b5aad99a8529074");

    // "version" is a number here, unlike the update offer's text.
    HeadphoneCompensationsBundle text;
    EXPECT_FALSE (text.fromJson (parse (R"({"version":"3"})")));
    EXPECT_EQ (text.getVersion(), 0);
    EXPECT_EQ (text.toJson().serialize(), R"({"version":0})");
}

// Here "version" is text, so the number 3 fails and is written as ""; id and updated are numbers,
// so text for them fails and gives 0.
TEST (RoomUpdate, UpdateReplyAndWrongTypes)
{
    RoomUpdate update;
    EXPECT_TRUE (update.fromJson (fixture ("roomUpdate.json")));
    EXPECT_EQ (update.toJson().serialize(),
               R"({"compatibility":">=1.0.0","description":"New rendering data for the rear playback system.",)"
               R"("id":1042,"name":"Studio North","updated":1712345678,"version":"3"})");

    const struct
    {
        const char* json;
        const char* written;
    } cases[] = {
        { R"({"version":3})", R"({"version":""})" },
        { R"({"id":"1042"})", R"({"id":0})" },
        { R"({"updated":"today"})", R"({"updated":0})" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        RoomUpdate wrong;
        EXPECT_FALSE (wrong.fromJson (parse (c.json)));
        EXPECT_EQ (wrong.toJson().serialize(), c.written);
    }
}

// A fractional code is rejected and written as 0, while a null eta is not written at all; message
// is still read even though the overall read fails.
TEST (RoomCreationResponse, CreationReplyAndWrongTypes)
{
    RoomCreationResponse created;
    EXPECT_TRUE (created.fromJson (fixture ("roomCreationResponse.json")));
    EXPECT_EQ (created.toJson().serialize(),
               R"({"code":202,"eta":1800,"id":1090,"link":"https://content.example.test/rooms/id/1090",)"
               R"("message":"Room queued for processing"})");

    RoomCreationResponse fraction;
    EXPECT_FALSE (fraction.fromJson (parse (R"({"code":202.5,"eta":null,"message":"m"})")));
    EXPECT_EQ (fraction.toJson().serialize(), R"({"code":0,"message":"m"})");
}

// Catalogue models: previews, headphone emulations, compensations, binaural profiles and
// download links, read from replies as the content service sends them.

#include <gtest/gtest.h>

#include "ModelTestSupport.h"

#include "service/model/BinauralProfile.h"
#include "service/model/Category.h"
#include "service/model/ContentDownloadLink.h"
#include "service/model/HeadphoneCompensation.h"
#include "service/model/HeadphoneEmulation.h"
#include "service/model/HeadphoneEmulationPreview.h"
#include "service/model/RoomPreview.h"

#include <cmath>

using namespace org::openapitools::client::model;
using model_test::fixture;
using model_test::parse;
using web::json::value;

namespace
{

// What the client's reply parser does with a JSON array reply: one new model per element.
template <class M>
std::vector<std::shared_ptr<M>> readList (const value& reply)
{
    // Every element becomes a model whether or not its fromJson succeeds, since the result is not
    // checked. A reply that is not an array makes as_array throw.
    std::vector<std::shared_ptr<M>> list;
    for (const auto& element : reply.as_array())
    {
        auto model = std::make_shared<M>();
        model->fromJson (element);
        list.push_back (model);
    }
    return list;
}

} // namespace

TEST (RoomPreview, RoomsReplyReadsIntoPreviews)
{
    // The fixture holds two rooms in reply order. Fields without getters are checked further down
    // through the written JSON.
    const auto rooms = readList<RoomPreview> (fixture ("rooms.json"));
    ASSERT_EQ (rooms.size(), 2u);

    const RoomPreview& studio = *rooms[0];
    EXPECT_EQ (studio.getId(), 1042);
    EXPECT_EQ (studio.getVersion(), 3);
    EXPECT_TRUE (studio.getAutoDownload());
    EXPECT_EQ (studio.getName(), "Studio North");
    EXPECT_EQ (studio.getDescription(), "A mid-sized mixing room with a treated front wall.");
    EXPECT_EQ (studio.getSummary(), "Mixing room, 5.1 and stereo");
    EXPECT_DOUBLE_EQ (studio.getReverbLength(), 0.28);
    EXPECT_EQ (studio.getPreviewImageLarge(), "https://cdn.example.test/rooms/1042/large.jpg");
    EXPECT_EQ (studio.getTileImage(), "https://cdn.example.test/rooms/1042/tile.png");
    EXPECT_EQ (studio.getAuthorName(), "Content Team");
    EXPECT_EQ (studio.getSort(), 10);
    ASSERT_EQ (studio.getCategory().size(), 1u);
    EXPECT_EQ (studio.getCategory()[0]->getCid(), 1);
    // tags, available_versions, roomSize and created have no getters, so they are read from the
    // JSON the model writes back.
    const auto written = studio.toJson();
    EXPECT_EQ (written.at ("tags").serialize(), R"([{"id":5,"name":"Mixing"},{"id":9,"name":"Surround"}])");
    EXPECT_EQ (written.at ("available_versions").serialize(), "[1,2,3]");
    EXPECT_EQ (written.at ("roomSize").as_integer(), 62);
    EXPECT_EQ (written.at ("created").as_integer(), 1700000000);

    const RoomPreview& hall = *rooms[1];
    // The UTF-8 bytes of the name are kept as they are. A whole-number reverb length reads as 2.0.
    EXPECT_EQ (hall.getName(), "Concert Hall \xc3\x85rhus");
    EXPECT_DOUBLE_EQ (hall.getReverbLength(), 2.0);
    ASSERT_EQ (hall.getCategory().size(), 2u);
    EXPECT_EQ (hall.getCategory()[1]->getCid(), 8);
    // "BigImage" is not a room preview key; "PreviewImage" was null.
    EXPECT_FALSE (hall.toJson().has_field ("BigImage"));
    EXPECT_FALSE (hall.toJson().has_field ("PreviewImage"));
    EXPECT_EQ (hall.toJson().at ("tags").serialize(), "[]");
}

TEST (HeadphoneEmulationPreview, ListReplyReadsIntoPreviewsAndIgnoresRoomKeys)
{
    // Emulation previews read from a list reply. BigImage is written back here, while room keys
    // such as roomSize and reverb_length are never written.
    const auto list = readList<HeadphoneEmulationPreview> (fixture ("headphoneEmulations.json"));
    ASSERT_EQ (list.size(), 2u);
    const HeadphoneEmulationPreview& open = *list[0];
    EXPECT_EQ (open.getId(), 2001);
    EXPECT_EQ (open.getVersion(), 2);
    EXPECT_FALSE (open.getAutoDownload());
    EXPECT_EQ (open.getName(), "Reference Open-Back");
    EXPECT_EQ (open.getDescription(), "Open-back studio reference headphones.");
    EXPECT_EQ (open.getSummary(), "Over-ear, open");
    EXPECT_EQ (open.getPreviewImageLarge(), "https://cdn.example.test/hp/2001/large.jpg");
    EXPECT_EQ (open.getTileImage(), "https://cdn.example.test/hp/2001/tile.png");
    EXPECT_EQ (open.getAuthorName(), "Lab");
    EXPECT_EQ (open.getSort(), 1);
    ASSERT_EQ (open.getCategory().size(), 1u);
    EXPECT_EQ (open.getCategory()[0]->getCid(), 1);
    const auto written = open.toJson();
    EXPECT_EQ (written.at ("BigImage").as_string(), "https://cdn.example.test/hp/2001/big.jpg");
    EXPECT_FALSE (written.has_field ("roomSize"));
    EXPECT_FALSE (written.has_field ("reverb_length"));
    EXPECT_TRUE (list[1]->getAutoDownload());
    EXPECT_EQ (list[1]->getCategory()[0]->getCid(), 2);
}

TEST (RoomPreview, FieldEdgeCases)
{
    // Each case pairs an input with the read's result and the written form. A null element and 7
    // inside category become empty categories without failing. An object where an array belongs
    // fails and leaves category empty. A wrong-typed element inside tags or available_versions
    // fails and becomes 0 in its place. A text reverb_length is written as null. sort 2.5 fails
    // and gives 0 while name is still read. id 12.9 is written as 12 and a text roomSize as 0.
    // coreContent 1 fails and is written as false.
    const struct
    {
        const char* json;
        bool ok;
        const char* written;
    } cases[] = {
        { R"({"category":[{"cid":2},null,7]})", true, R"({"category":[{"cid":2},{},{}]})" },
        { R"({"category":{"cid":2}})", false, R"({"category":[]})" },
        { R"({"tags":[{"id":"x","name":"Live"}]})", false, R"({"tags":[{"id":0,"name":"Live"}]})" },
        { R"({"available_versions":[1,"2",3]})", false, R"({"available_versions":[1,0,3]})" },
        { R"({"reverb_length":"long"})", false, R"({"reverb_length":null})" },
        { R"({"sort":2.5,"name":"still read"})", false, R"({"name":"still read","sort":0})" },
        { R"({"id":12.9,"roomSize":"big"})", false, R"({"id":12,"roomSize":0})" },
        { R"({"coreContent":1})", false, R"({"coreContent":false})" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        RoomPreview preview;
        EXPECT_EQ (preview.fromJson (parse (c.json)), c.ok);
        EXPECT_EQ (preview.toJson().serialize(), c.written);
    }
}

TEST (RoomPreview, ArrayPartsComeBackEmptyFromMultipart)
{
    RoomPreview preview;
    ASSERT_TRUE (preview.fromJson (fixture ("rooms.json").at (0)));
    auto body = std::make_shared<MultipartFormData> ("b");
    preview.toMultipart (body, "");
    // An array field goes out as one part holding its JSON text, with an empty content type.
    EXPECT_EQ (model_test::partText (body->getContent ("category")), R"([{"cid":1,"id":11,"name":"Studios"}])");
    EXPECT_EQ (body->getContent ("category")->getContentType(), "");

    RoomPreview read;
    // Reading parts back leaves the array fields empty, while the scalar fields, such as the name
    // and the reverb length, come back as they were.
    EXPECT_TRUE (read.fromMultipart (body, ""));
    EXPECT_TRUE (read.getCategory().empty());
    EXPECT_EQ (read.toJson().at ("tags").serialize(), "[]");
    EXPECT_EQ (read.getName(), "Studio North");
    EXPECT_DOUBLE_EQ (read.getReverbLength(), 0.28);
}

TEST (HeadphoneEmulation, ReplyReadsWithANewPreview)
{
    HeadphoneEmulation emulation;
    // The emulation nests a full preview under "info", alongside its own image and file base name.
    EXPECT_TRUE (emulation.fromJson (fixture ("headphoneEmulation.json")));
    EXPECT_EQ (emulation.getId(), 2001);
    EXPECT_EQ (emulation.getBigImage(), "https://cdn.example.test/hp/2001/big.jpg");
    EXPECT_EQ (emulation.getBinFileBaseName(), "ReferenceOpenBack_v2");
    const auto info = emulation.getInfo();
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->getName(), "Reference Open-Back");
    EXPECT_EQ (info->getCategory()[0]->getCid(), 1);

    // A second reply replaces the preview; the one already handed out keeps its values.
    EXPECT_TRUE (emulation.fromJson (parse (R"({"info":{"name":"Other"}})")));
    EXPECT_NE (emulation.getInfo(), info);
    EXPECT_EQ (info->getName(), "Reference Open-Back");
    EXPECT_EQ (emulation.getInfo()->getName(), "Other");

    // Not an object: a new, empty preview and no failure.
    HeadphoneEmulation fromNumber;
    EXPECT_TRUE (fromNumber.fromJson (parse (R"({"info":5})")));
    ASSERT_NE (fromNumber.getInfo(), nullptr);
    EXPECT_EQ (fromNumber.toJson().serialize(), R"({"info":{}})");

    HeadphoneEmulation nullInfo;
    nullInfo.setInfo (nullptr);
    EXPECT_EQ (nullInfo.toJson().serialize(), R"({"info":null})");
    // A set but empty "info" comes back unset, as its JSON form is null.
    HeadphoneEmulation back;
    EXPECT_TRUE (back.fromJson (nullInfo.toJson()));
    EXPECT_EQ (back.toJson().serialize(), "{}");
}

TEST (HeadphoneEmulation, MultipartWithPrefixRoundTrips)
{
    HeadphoneEmulation emulation;
    ASSERT_TRUE (emulation.fromJson (fixture ("headphoneEmulation.json")));
    // Both "hp" and "hp." give part names such as "hp.id", so a trailing dot is not doubled.
    for (const char* prefix : { "hp", "hp." })
    {
        SCOPED_TRACE (prefix);
        auto body = std::make_shared<MultipartFormData> ("b");
        emulation.toMultipart (body, prefix);
        EXPECT_TRUE (body->hasContent ("hp.id"));
        EXPECT_EQ (body->getContent ("hp.info")->getContentType(), "application/json");
        HeadphoneEmulation read;
        EXPECT_TRUE (read.fromMultipart (body, prefix));
        ASSERT_NE (read.getInfo(), nullptr);
        EXPECT_EQ (read.getInfo()->getName(), "Reference Open-Back");
        // The preview's array parts travel inside the JSON text of "info", so they survive.
        EXPECT_EQ (read.getInfo()->getCategory()[0]->getCid(), 1);
        EXPECT_EQ (read.getBinFileBaseName(), "ReferenceOpenBack_v2");
    }
    auto broken = std::make_shared<MultipartFormData> ("b");
    broken->add (ModelBase::toHttpContent ("info", utility::string_t ("{not json")));
    HeadphoneEmulation read;
    // Text that does not parse as JSON makes fromMultipart throw rather than report false.
    EXPECT_THROW (read.fromMultipart (broken, ""), web::json::json_exception);
}

TEST (HeadphoneCompensation, CompensationsReplyReadsIntoModels)
{
    const auto list = readList<HeadphoneCompensation> (fixture ("compensations.json"));
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0]->getId(), 3101);
    EXPECT_EQ (list[0]->getVersion(), 4);
    EXPECT_FALSE (list[0]->getIsUserProfile());
    EXPECT_EQ (list[0]->getName(), "Reference Open-Back");
    EXPECT_EQ (list[0]->getBinFileBaseName(), "comp_3101");
    EXPECT_EQ (list[0]->getZipFileLink(), "https://cdn.example.test/comp/3101_v4.zip");
    EXPECT_EQ (list[0]->getZipFileMD5(), "9e107d9d372bb6826bd81d3542a419d6");
    EXPECT_TRUE (list[1]->getIsUserProfile());

    HeadphoneCompensation wrong;
    // A number where a boolean belongs fails and is written as false.
    EXPECT_FALSE (wrong.fromJson (parse (R"({"isUserProfile":1})")));
    EXPECT_EQ (wrong.toJson().serialize(), R"({"isUserProfile":false})");
}

TEST (BinauralProfile, ProfilesReplyReadsIntoModels)
{
    const auto list = readList<BinauralProfile> (fixture ("binauralProfiles.json"));
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0]->getId(), 501);
    EXPECT_EQ (list[0]->getBinauralId(), 7);
    EXPECT_EQ (list[0]->getVersion(), 2);
    EXPECT_EQ (list[0]->getName(), "Default profile");
    EXPECT_EQ (list[0]->getZipFileLink(), "https://cdn.example.test/bp/501_v2.zip");
    EXPECT_EQ (list[0]->getZipFileMD5(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ (list[0]->getBinFileBaseName(), "bp_default");
    EXPECT_TRUE (list[0]->getIsDefaultProfile());
    EXPECT_FALSE (list[0]->getIsUserProfile());
    // The id holds 8800123456789, so this field is wider than 32 bits.
    EXPECT_EQ (list[1]->getId(), 8800123456789); // beyond 32 bits
    EXPECT_TRUE (list[1]->getIsUserProfile());

    BinauralProfile cut;
    // 12.9 is cut to 12 and a negative binauralId is kept, both without failure.
    EXPECT_TRUE (cut.fromJson (parse (R"({"id":12.9,"binauralId":-3})")));
    EXPECT_EQ (cut.getId(), 12);
    EXPECT_EQ (cut.getBinauralId(), -3);
}

TEST (ContentDownloadLink, LinkReplyAnd32BitFields)
{
    std::shared_ptr<ContentDownloadLink> link;
    // The static fromJson fills the shared pointer, leaving a model behind it.
    EXPECT_TRUE (ModelBase::fromJson (fixture ("downloadLink.json"), link));
    ASSERT_NE (link, nullptr);
    EXPECT_EQ (link->getId(), 1042);
    EXPECT_EQ (link->getVersion(), 3);
    EXPECT_EQ (link->getZipFileLink(), "https://cdn.example.test/rooms/1042/Studio_North_v3.zip?sig=a1b2c3");
    EXPECT_EQ (link->getZipFileMD5(), "6f5902ac237024bdd0c176cb93063dc4");

    ContentDownloadLink fraction;
    // Even 3.0, a whole value written as a decimal, fails for version and leaves it 0.
    EXPECT_FALSE (fraction.fromJson (parse (R"({"version":3.0})")));
    EXPECT_EQ (fraction.getVersion(), 0);
    EXPECT_EQ (fraction.toJson().serialize(), R"({"version":0})");
    ContentDownloadLink wide;
    // 4294967298 is 2^32 + 2, and the id keeps only the low 32 bits, 2, while the read still
    // succeeds.
    EXPECT_TRUE (wide.fromJson (parse (R"({"id":4294967298})")));
    EXPECT_EQ (wide.getId(), 2);
}

TEST (Category, WrongTypedIdFailsButTheRestIsRead)
{
    Category category;
    // A text id fails and is written as 0, but name and cid are still read.
    EXPECT_FALSE (category.fromJson (parse (R"({"id":"12","name":"Studios","cid":4})")));
    EXPECT_EQ (category.getId(), 0);
    EXPECT_EQ (category.getName(), "Studios");
    EXPECT_EQ (category.getCid(), 4);
    EXPECT_EQ (category.toJson().serialize(), R"({"cid":4,"id":0,"name":"Studios"})");
}

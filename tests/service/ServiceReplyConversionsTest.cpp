// Service replies as the program's records: the fixtures the stand-in service serves, and the
// edge cases of numbers that do not fit the records' types.

#include "service/ServiceReplyConversions.h"

#include <gtest/gtest.h>

#include <cpprest/json.h>

#include <fstream>
#include <limits>
#include <sstream>

namespace model = org::openapitools::client::model;
using namespace ServiceReplyConversions;

namespace
{

// Reads a named fixture from the directory given by AURELITH_MODEL_FIXTURES and parses it as JSON.
// A file that cannot be opened fails the expectation, naming the file, before the parse runs.
web::json::value fixture (const std::string& name)
{
    std::ifstream in (std::string (AURELITH_MODEL_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE (in) << name;
    std::stringstream text;
    text << in.rdbuf();
    return web::json::value::parse (text.str());
}

// Builds a generated model and fills it through its own fromJson, so each converter gets the same
// kind of shared model it receives from a reply.
template <class Model>
std::shared_ptr<Model> modelOf (const web::json::value& json)
{
    auto result = std::make_shared<Model>();
    result->fromJson (json);
    return result;
}

// Parses inline JSON text first, for the edge-case replies written in the tests.
template <class Model>
std::shared_ptr<Model> modelOf (const std::string& jsonText)
{
    return modelOf<Model> (web::json::value::parse (jsonText));
}

} // namespace

TEST (ServiceReplyConversions, RoomPreviewFixtureBecomesAPreviewRecord)
{
    // Element 1 of the rooms fixture is the room with ID 1077.
    const auto record = spaceDescriptionFromRoomPreview (modelOf<model::RoomPreview> (fixture ("rooms.json").at (1)));

    EXPECT_EQ (record.ID, 1077);
    EXPECT_EQ (record.Sort, 20);
    EXPECT_EQ (record.Version, 1);
    EXPECT_EQ (record.DescriptionType, 1);
    EXPECT_FALSE (record.autoDownload);
    // Category is the sum of the reply's cid values, as the edge cases below show; 12 is written
    // as 4 + 8 to show that it is a sum.
    EXPECT_EQ (record.Category, 4 + 8);
    // The name holds a non-ASCII letter, so this checks that UTF-8 text in the reply arrives
    // intact.
    EXPECT_EQ (record.Name, juce::String::fromUTF8 ("Concert Hall \xc3\x85rhus"));
    EXPECT_EQ (record.Tooltip, "Live venue");
    EXPECT_EQ (record.TileImage, "https://cdn.example.test/rooms/1077/tile.png");
    // ReverbLength is a float, taken from the reply's double through toFiniteFloat.
    EXPECT_EQ (record.ReverbLength, 2.0f);
    EXPECT_EQ (record.PreviewDialogImage, "https://cdn.example.test/rooms/1077/large.jpg");
    EXPECT_EQ (record.PreviewDialogText, "Large hall, balcony position.");
    EXPECT_EQ (record.CapturedBy, "Content Team");
    // What the reply does not decide stays as in a new record.
    EXPECT_EQ (record.DefaultPlaybackSystem, 0);
    EXPECT_EQ (record.selectedPlaybackSystem, 0);
    EXPECT_FALSE (record.isFavourite);
    EXPECT_FALSE (record.isNew);
    EXPECT_TRUE (record.playbackSystems.empty());
    EXPECT_TRUE (record.folder.isEmpty());
}

TEST (ServiceReplyConversions, HeadphonePreviewFixtureBecomesAPreviewRecordWithTheFixedDataFileName)
{
    // Element 0 of the headphone emulations fixture.
    const auto record = headphonesDescriptionFromPreview (modelOf<model::HeadphoneEmulationPreview> (fixture ("headphoneEmulations.json").at (0)));

    EXPECT_EQ (record.ID, 2001);
    EXPECT_EQ (record.Version, 2);
    EXPECT_EQ (record.DescriptionType, 1);
    EXPECT_EQ (record.Sort, 1);
    EXPECT_FALSE (record.autoDownload);
    EXPECT_EQ (record.Category, 1);
    EXPECT_EQ (record.Name, "Reference Open-Back");
    EXPECT_EQ (record.Tooltip, "Over-ear, open");
    EXPECT_EQ (record.TileImage, "https://cdn.example.test/hp/2001/tile.png");
    EXPECT_EQ (record.BigImage, ""); // the reply has one; previews never use it
    EXPECT_EQ (record.CapturedBy, "Lab");
    EXPECT_EQ (record.PreviewDialogImage, "https://cdn.example.test/hp/2001/large.jpg");
    EXPECT_EQ (record.PreviewDialogText, "Open-back studio reference headphones.");
    // BinFileBaseName does not come from the reply. Every headphone preview gets this fixed name,
    // and the loop below checks it for replies that have no such field.
    EXPECT_EQ (record.BinFileBaseName, "ENC_VST");
    EXPECT_FALSE (record.isFavourite);
    EXPECT_FALSE (record.isNew);
    EXPECT_TRUE (record.folder.isEmpty());
}

TEST (ServiceReplyConversions, NumbersOutsideTheRecordsTypesFollowFixedRules)
{
    // Each case is one reply given to both preview converters, together with the category, sort,
    // version and reverb length the converters should produce from it.
    struct Case
    {
        const char* name;
        const char* reply;
        int category;
        juce::int64 sort;
        int version;
        float reverbLength;
    };
    const double huge = 1e300;
    // Category is the sum of the cid values kept to 32 bits: 2147483647 + 2147483647 + 2 =
    // 4294967296 = 2^32, whose low 32 bits are 0. Sort keeps its 64-bit value, so -1 stays -1.
    // Version keeps the low 32 bits, so 4294967297 = 2^32 + 1 gives 1.
    const Case cases[] = {
        { "cid 1 and 3 sum to 4", R"({"category":[{"cid":1},{"cid":3}]})", 4, 0, 0, 0.0f },
        { "no categories give 0", R"({"category":[]})", 0, 0, 0, 0.0f },
        { "the sum keeps its low 32 bits", R"({"category":[{"cid":2147483647},{"cid":2147483647},{"cid":2}]})", 0, 0, 0, 0.0f },
        { "negative cid values are summed as they are", R"({"category":[{"cid":-1},{"cid":4}]})", 3, 0, 0, 0.0f },
        { "sort -1 stays -1", R"({"sort":-1})", 0, -1, 0, 0.0f },
        { "version 2^32+1 keeps its low 32 bits", R"({"version":4294967297})", 0, 0, 1, 0.0f },
        { "reverb length 1.25", R"({"reverb_length":1.25})", 0, 0, 0, 1.25f },
        { "reverb length beyond float gives 0", R"({"reverb_length":1e300})", 0, 0, 0, 0.0f },
        { "negative reverb length beyond float gives 0", R"({"reverb_length":-1e300})", 0, 0, 0, 0.0f },
        { "largest float passes", R"({"reverb_length":3.4028234663852886e38})", 0, 0, 0, std::numeric_limits<float>::max() },
    };
    // toFiniteFloat maps any double that is not a finite float to 0: values beyond float range,
    // infinity and NaN all give 0. The largest float itself passes unchanged, as the last case
    // checks.
    EXPECT_EQ (toFiniteFloat (huge), 0.0f);
    EXPECT_EQ (toFiniteFloat (std::numeric_limits<double>::infinity()), 0.0f);
    EXPECT_EQ (toFiniteFloat (std::numeric_limits<double>::quiet_NaN()), 0.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Only room previews carry a reverb length, so only they are checked against it.
        const auto space = spaceDescriptionFromRoomPreview (modelOf<model::RoomPreview> (std::string (c.reply)));
        EXPECT_EQ (space.Category, c.category);
        EXPECT_EQ (space.Sort, c.sort);
        EXPECT_EQ (space.Version, c.version);
        EXPECT_EQ (space.ReverbLength, c.reverbLength);

        // The headphone converter gets the same reply and must give the same category, sort and
        // version, so both converters follow the same number rules.
        const auto headphones = headphonesDescriptionFromPreview (modelOf<model::HeadphoneEmulationPreview> (std::string (c.reply)));
        EXPECT_EQ (headphones.Category, c.category);
        EXPECT_EQ (headphones.Sort, c.sort);
        EXPECT_EQ (headphones.Version, c.version);
        EXPECT_EQ (headphones.BinFileBaseName, "ENC_VST");
    }
}

TEST (ServiceReplyConversions, ProfileBundleNewsUpdateAndLinkKeepWhatTheDownloadsNeed)
{
    // Element 1 of the profiles fixture is a user profile whose ID needs more than 32 bits, so the
    // record's ID must hold 64 bits.
    const auto profile = binauralProfileDescriptionFromModel (modelOf<model::BinauralProfile> (fixture ("binauralProfiles.json").at (1)));
    EXPECT_EQ (profile.ID, 8800123456789);
    EXPECT_EQ (profile.binauralId, 48213);
    EXPECT_EQ (profile.Version, 1);
    EXPECT_EQ (profile.Name, "Personal profile");
    // The base name matches the binaural id, not the 64-bit ID.
    EXPECT_EQ (profile.BinFileBaseName, "bp_48213");
    EXPECT_EQ (profile.zipFileLink, "https://cdn.example.test/bp/user/48213.zip");
    EXPECT_EQ (profile.zipFileMD5, "0cc175b9c0f1b6a831c399e269772661");
    EXPECT_FALSE (profile.isDefaultProfile);
    EXPECT_TRUE (profile.isUserProfile);
    EXPECT_TRUE (profile.folder.isEmpty());

    const auto bundle = compensationBundleDescriptionFromModel (modelOf<model::HeadphoneCompensationsBundle> (fixture ("compensationsBundle.json").at (0)));
    EXPECT_EQ (bundle.ID, 9001);
    EXPECT_EQ (bundle.Version, 12);
    EXPECT_EQ (bundle.Name, "Headphone compensations");
    EXPECT_EQ (bundle.zipFileLink, "https://cdn.example.test/comp/bundle_v12.zip");
    EXPECT_EQ (bundle.zipFileMD5, "a3cca2b2aa1e3b5b3b5aad99a8529074");
    // The conversion leaves the bundle's list of compensations empty.
    EXPECT_TRUE (bundle.compensations.empty());

    const auto news = newsDescriptionFromModel (modelOf<model::News> (fixture ("news.json")));
    EXPECT_EQ (news.ID, 77);
    EXPECT_EQ (news.Title, "New spaces: three live venues");
    EXPECT_EQ (news.Subtitle, "Now in the catalogue");
    EXPECT_EQ (news.Text, "Three new live venues are available for download.\nOpen the spaces browser to try them.");
    EXPECT_EQ (news.ImgName, "https://cdn.example.test/news/77/header.jpg");
    EXPECT_EQ (news.Link, "https://www.example.test/news/77");
    EXPECT_EQ (news.LinkText, "Read more");
    EXPECT_TRUE (news.WasRead);
    // WasRead comes out true both from the fixture and from a reply that has only an id and a
    // title.
    EXPECT_TRUE (newsDescriptionFromModel (modelOf<model::News> (std::string (R"({"id":1,"title":"t"})"))).WasRead);

    // The link becomes a URL that keeps its query string; toString (true) includes the parameters.
    const auto link = downloadLinkToUrl (modelOf<model::ContentDownloadLink> (fixture ("downloadLink.json")));
    EXPECT_EQ (link.toString (true), "https://cdn.example.test/rooms/1042/Studio_North_v3.zip?sig=a1b2c3");
    // A reply with no link gives an empty URL, not an exception.
    EXPECT_TRUE (downloadLinkToUrl (modelOf<model::ContentDownloadLink> (std::string ("{}"))).isEmpty());
}

TEST (ServiceReplyConversions, UpdateVersionsPackAndShowThreeParts)
{
    struct Case
    {
        const char* version;
        uint32_t packed;
        const char* shown;
    };
    const Case cases[] = {
        { "1.0.2", 16777728u, "1.0.2" },
        { "1.0.1.7", 16777479u, "1.0.1" },
        { "1.10.0", 17432576u, "1.10.0" },
        { "1.2", 0u, "0.0.0" },
        { "", 0u, "0.0.0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        auto reply = modelOf<model::SoftwareUpdate> (fixture ("softwareUpdate.json"));
        // Only the version changes between cases; the link still comes from the fixture.
        reply->setVersion (c.version);
        const auto record = softwareUpdateDescriptionFromModel (reply);
        EXPECT_EQ (record.version.packed, c.packed);
        EXPECT_EQ (record.getVersionString(), c.shown);
        EXPECT_EQ (record.link, "https://www.example.test/downloads/aurelith-1.0.2-linux.zip");
    }
}

TEST (ServiceReplyConversions, LogInReplyGivesTheSessionWithTheTypedNameAndWithoutCurrentUserTheDefault)
{
    // The session's username is the name as it was typed, capitals included, not a name taken from
    // the reply.
    const auto session = tokensFromUser (modelOf<model::User> (fixture ("user-login-reply.json")), "M.Keller@Example.test");
    EXPECT_TRUE (session.loginSuccessful);
    EXPECT_EQ (session.username, "M.Keller@Example.test");
    EXPECT_EQ (session.user_id, 48213);
    EXPECT_EQ (session.token, "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJ1aWQiOjQ4MjEzfQ.s1gn4tur3");
    EXPECT_EQ (session.logout_token, "zL0p8sQ2vH6mT1cY9rW4nK7bE3fA5dG8jU2oI6xR0tM");
    EXPECT_EQ (session.hrttfTrainingLink, "https://content.example.test/hrtf/training?uid=48213");
    // The conversion itself sets no time stamp.
    EXPECT_TRUE (session.timeStamp.isEmpty());

    // Two replies fail the same way: one with tokens but no current user, and a null reply. Both
    // give a session with no token, no name and user id 0. Unlike the other converters,
    // tokensFromUser does not throw on null.
    for (const auto& reply : { modelOf<model::User> (std::string (R"({"token":"T9","logout_token":"L9"})")), std::shared_ptr<model::User>() })
    {
        const auto failed = tokensFromUser (reply, "someone");
        EXPECT_FALSE (failed.loginSuccessful);
        EXPECT_TRUE (failed.token.isEmpty());
        EXPECT_TRUE (failed.username.isEmpty());
        EXPECT_EQ (failed.user_id, 0);
    }
}

TEST (ServiceReplyConversions, NoReplyIsAFailureNotACrash)
{
    // Every other converter rejects a null reply with std::invalid_argument.
    EXPECT_THROW (spaceDescriptionFromRoomPreview (nullptr), std::invalid_argument);
    EXPECT_THROW (headphonesDescriptionFromPreview (nullptr), std::invalid_argument);
    EXPECT_THROW (binauralProfileDescriptionFromModel (nullptr), std::invalid_argument);
    EXPECT_THROW (compensationBundleDescriptionFromModel (nullptr), std::invalid_argument);
    EXPECT_THROW (newsDescriptionFromModel (nullptr), std::invalid_argument);
    EXPECT_THROW (softwareUpdateDescriptionFromModel (nullptr), std::invalid_argument);
    EXPECT_THROW (downloadLinkToUrl (nullptr), std::invalid_argument);
}

// Text that is not valid UTF-8 follows two rules. Fields that are only shown to the user are
// repaired, with each bad byte becoming the replacement character. Fields that name a file, a
// link, a checksum or a token become empty instead.
TEST (ServiceReplyConversions, TextsThatAreNotUTF8AreRepairedWhenShownAndEmptyWhenTheyNameSomething)
{
    // A stray C0 overflowed the heap in juce::URL, from the bundle and profile updates.
    const std::string latin1Name = "Caf\xe9 Hall";
    const std::string badLink = "https://cdn.example.test/\xc0.zip";
    const juce::String repairedName = juce::String (juce::CharPointer_UTF8 ("Caf\xef\xbf\xbd Hall"));

    auto room = modelOf<model::RoomPreview> (fixture ("rooms.json").at (1));
    room->setName (latin1Name);
    room->setDescription ("\xff");
    room->setTileImage (badLink);
    const auto space = spaceDescriptionFromRoomPreview (room);
    EXPECT_EQ (space.Name, repairedName);
    EXPECT_EQ (space.PreviewDialogText, juce::String (juce::CharPointer_UTF8 ("\xef\xbf\xbd")));
    // The tile image is a link, so the bad byte empties it rather than being repaired.
    EXPECT_TRUE (space.TileImage.isEmpty());

    auto profileModel = modelOf<model::BinauralProfile> (fixture ("binauralProfiles.json").at (1));
    profileModel->setName (latin1Name);
    profileModel->setZipFileLink (badLink);
    profileModel->setBinFileBaseName ("bp_\xc0");
    const auto profile = binauralProfileDescriptionFromModel (profileModel);
    EXPECT_EQ (profile.Name, repairedName);
    EXPECT_TRUE (profile.zipFileLink.isEmpty());
    // The base name names a file on disk, so it is emptied as well.
    EXPECT_TRUE (profile.BinFileBaseName.isEmpty());

    auto bundleModel = modelOf<model::HeadphoneCompensationsBundle> (fixture ("compensationsBundle.json").at (0));
    bundleModel->setZipFileLink (badLink);
    bundleModel->setZipFileMD5 ("\xc0");
    const auto bundle = compensationBundleDescriptionFromModel (bundleModel);
    EXPECT_TRUE (bundle.zipFileLink.isEmpty());
    // A checksum with a bad byte is emptied in the same way as the link.
    EXPECT_TRUE (bundle.zipFileMD5.isEmpty());

    auto newsModel = modelOf<model::News> (fixture ("news.json"));
    newsModel->setTitle (latin1Name);
    newsModel->setLink (badLink);
    const auto news = newsDescriptionFromModel (newsModel);
    EXPECT_EQ (news.Title, repairedName);
    EXPECT_TRUE (news.Link.isEmpty());

    auto link = modelOf<model::ContentDownloadLink> (fixture ("downloadLink.json"));
    link->setZipFileLink (badLink);
    // The URL is built from the link alone, so a bad byte gives an empty URL.
    EXPECT_TRUE (downloadLinkToUrl (link).isEmpty());

    auto user = modelOf<model::User> (fixture ("user-login-reply.json"));
    user->setToken ("T\xc0");
    // The session token is emptied too.
    EXPECT_TRUE (tokensFromUser (user, "someone").token.isEmpty());
}

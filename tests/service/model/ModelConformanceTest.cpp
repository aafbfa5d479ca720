// Every model against the message schema: keys, their types, sorted output, setters and the
// getters the client reads. The key and type lists below are typed from the message schema,
// not taken from the models' own field lists.

#include <gtest/gtest.h>

#include "ModelTestSupport.h"

#include "service/model/BinauralProfile.h"
#include "service/model/Category.h"
#include "service/model/ContentDownloadLink.h"
#include "service/model/HeadphoneCompensation.h"
#include "service/model/HeadphoneCompensationsBundle.h"
#include "service/model/HeadphoneEmulation.h"
#include "service/model/HeadphoneEmulationPreview.h"
#include "service/model/News.h"
#include "service/model/PlaybackSystem_DSPData.h"
#include "service/model/Playbacksystem.h"
#include "service/model/RefreshResponse.h"
#include "service/model/Room.h"
#include "service/model/RoomCreationResponse.h"
#include "service/model/RoomPreview.h"
#include "service/model/RoomUpdate.h"
#include "service/model/Room_EncoderMetadata.h"
#include "service/model/Room_EncoderMetadata_CONTROL.h"
#include "service/model/Room_EncoderMetadata_DOA.h"
#include "service/model/Room_EncoderMetadata_MIC.h"
#include "service/model/Room_EncoderMetadata_MyARNVEK.h"
#include "service/model/Room_EncoderMetadata_RENDER.h"
#include "service/model/Room_EncoderMetadata_SDM.h"
#include "service/model/Room_EncoderMetadata_SWEEP.h"
#include "service/model/SoftwareUpdate.h"
#include "service/model/Tag.h"
#include "service/model/TrackEvent.h"
#include "service/model/TrackEvent_event_attributes_inner.h"
#include "service/model/TrackResponse.h"
#include "service/model/User.h"
#include "service/model/UserLoginInfo.h"
#include "service/model/UserLoginStatus.h"
#include "service/model/User_current_user.h"

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

using namespace org::openapitools::client::model;
using model_test::fixture;
using model_test::parse;
using model_test::partText;
using web::json::value;

namespace
{

// One schema key of a model plus its type word. The type word must be a key of rules(), otherwise
// rules().at throws std::out_of_range when a test runs.
struct Key
{
    const char* key;
    const char* type; // type word of the schema
};

// One parameter of the conformance suite. It holds everything a test needs to build, fill and
// check a single model type through the ModelBase interface only.
struct ModelCase
{
    const char* name;
    // Returns the concrete model behind a base pointer, so each test can start from a fresh, unset
    // object.
    std::function<std::shared_ptr<ModelBase>()> make;
    // Must be sorted by byte value, since AllKeysComeOutInAscendingOrder builds its expected order
    // from this list; that test also checks the list itself.
    std::vector<Key> keys; // in ascending key order, as the written JSON lists them
    // Sets every key through the typed setters and checks some getters with EXPECTs, so getter
    // mismatches are reported inside SettersWriteEveryKeySorted.
    std::function<void (ModelBase&)> setAllAndCheckGetters;
    // The exact serialization expected once every key is set: sorted keys, no spaces, nested
    // models inline.
    const char* allSetJson;
};

// M is written out at each call because a lambda argument cannot deduce M through the
// function-pointer parameter. With M given, the captureless lambda converts to that pointer.
template <class M>
ModelCase modelCase (const char* name, std::vector<Key> keys, void (*setAll) (M&), const char* allSetJson)
{
    // The setter lambda captures the function pointer by value. The cast to a reference throws
    // std::bad_cast instead of yielding null on a wrong type; in these tests it only ever receives
    // the object that make built.
    return { name,
             [] { return std::make_shared<M>(); },
             std::move (keys),
             [setAll] (ModelBase& model) { setAll (dynamic_cast<M&> (model)); },
             allSetJson };
}

// One conversion case for a type word: the JSON text of a value, the result fromJson must return,
// and the serialization expected for that key afterwards.
struct Rule
{
    const char* input;
    bool ok;
    const char* written;
};

// What each type word accepts and how it is written back; the first rule is a valid sample.
const std::map<std::string, std::vector<Rule>>& rules()
{
    static const std::map<std::string, std::vector<Rule>> table {
        { "int32", { { "7", true, "7" }, { "2.5", false, "0" }, { "4294967297", true, "1" }, { "\"7\"", false, "0" } } },
        { "int64",
          { { "9007199254740993", true, "9007199254740993" }, { "12.9", true, "12" }, { "\"7\"", false, "0" }, { "true", false, "0" } } },
        { "double", { { "2.5", true, "2.5" }, { "3", true, "3" }, { "\"3\"", false, "null" } } },
        { "bool", { { "true", true, "true" }, { "1", false, "false" }, { "\"true\"", false, "false" } } },
        { "string", { { "\"t\\u00e9xt\"", true, "\"t\xc3\xa9xt\"" }, { "12", false, "\"\"" }, { "[\"a\"]", false, "\"\"" } } },
        { "datetime",
          { { "\"2024-02-29T10:15:00Z\"", true, "\"2024-02-29T10:15:00Z\"" },
            { "\"yesterday\"", false, "\"1601-01-01T00:00:00Z\"" } } },
        { "int32[]", { { "[1,-2]", true, "[1,-2]" }, { "[1,2.5]", false, "[1,0]" }, { "5", false, "[]" } } },
        { "double[]", { { "[1,0.5]", true, "[1,0.5]" }, { "[\"x\"]", false, "[null]" }, { "{}", false, "[]" } } },
        { "string[]", { { "[\"a\",\"b\"]", true, "[\"a\",\"b\"]" }, { "[\"a\",1]", false, "[\"a\",\"\"]" }, { "\"a\"", false, "[]" } } },
        { "int32[][]", { { "[[1,2],[]]", true, "[[1,2],[]]" }, { "[[1],2]", false, "[[1],[]]" }, { "[[2.5]]", false, "[[0]]" } } },
        { "double[][]", { { "[[0.5],[2]]", true, "[[0.5],[2]]" }, { "[[\"x\"]]", false, "[[null]]" }, { "3", false, "[]" } } },
        { "model", { { "{}", true, "{}" }, { "5", true, "{}" }, { "[{}]", true, "{}" } } },
        { "model[]", { { "[{},null,3]", true, "[{},{},{}]" }, { "{}", false, "[]" }, { "[]", true, "[]" } } },
    };
    // A function-local static, built on the first call and then shared by every test through the
    // returned reference.
    return table;
}

// True for any type word containing "[]", including int32[][] and model[]; used only to pick the
// multipart parts that are not read back.
bool isArray (const std::string& type) { return type.find ("[]") != std::string::npos; }

// Joins the object's keys in its iteration order, each followed by a comma, for example
// "cid,id,name,". Works only on objects, since as_object throws on any other kind of value.
std::string keyOrder (const value& json)
{
    std::string keys;
    for (const auto& field : json.as_object())
        keys += field.first + ",";
    return keys;
}

// Builds one case per model. Each setter lambda sets every key listed for it, and the JSON beside
// it shows the written order, which is sorted rather than the order of the setter calls.
std::vector<ModelCase> models()
{
    std::vector<ModelCase> all;
    // The id is set before cid, yet the JSON puts cid first, so the output follows key order, not
    // call order.
    all.push_back (modelCase<Category> (
        "Category", { { "cid", "int32" }, { "id", "int64" }, { "name", "string" } },
        [] (Category& m) {
            m.setId (7);
            m.setName ("Other");
            m.setCid (2);
            EXPECT_EQ (m.getId(), 7);
            EXPECT_EQ (m.getName(), "Other");
            EXPECT_EQ (m.getCid(), 2);
        },
        R"({"cid":2,"id":7,"name":"Other"})"));
    all.push_back (modelCase<Tag> (
        "Tag", { { "id", "int64" }, { "name", "string" } },
        [] (Tag& m) {
            m.setId (3);
            m.setName ("Live");
        },
        R"({"id":3,"name":"Live"})"));
    all.push_back (modelCase<User> (
        "User",
        { { "crsf_token", "string" },
          { "current_user", "model" },
          { "expiresIn", "int32" },
          { "hrtf_training_link", "string" },
          { "logout_token", "string" },
          { "token", "string" } },
        [] (User& m) {
            auto current = std::make_shared<User_current_user>();
            current->setUid (9);
            // The getter must return the very same shared pointer, since EXPECT_EQ on shared_ptr
            // compares addresses, not contents.
            m.setCurrentUser (current);
            m.setToken ("a");
            m.setLogoutToken ("l");
            m.setCrsfToken ("c");
            m.setExpiresIn (3600);
            m.setHrtfTrainingLink ("h");
            EXPECT_EQ (m.getCurrentUser(), current);
            EXPECT_EQ (m.getToken(), "a");
            EXPECT_EQ (m.getLogoutToken(), "l");
            EXPECT_EQ (m.getHrtfTrainingLink(), "h");
        },
        R"({"crsf_token":"c","current_user":{"uid":9},"expiresIn":3600,"hrtf_training_link":"h","logout_token":"l","token":"a"})"));
    all.push_back (modelCase<User_current_user> (
        "User_current_user", { { "name", "string" }, { "roles", "string[]" }, { "uid", "int32" } },
        [] (User_current_user& m) {
            m.setUid (9);
            // A string[] field is written as a JSON array.
            m.setRoles ({ "authenticated" });
            m.setName ("n");
            EXPECT_EQ (m.getUid(), 9);
        },
        R"({"name":"n","roles":["authenticated"],"uid":9})"));
    all.push_back (modelCase<UserLoginInfo> (
        "UserLoginInfo", { { "password", "string" }, { "username", "string" } },
        [] (UserLoginInfo& m) {
            m.setUsername ("u");
            m.setPassword ("p");
        },
        R"({"password":"p","username":"u"})"));
    all.push_back (modelCase<UserLoginStatus> (
        "UserLoginStatus", { { "status", "int32" } },
        [] (UserLoginStatus& m) {
            m.setStatus (1);
            EXPECT_EQ (m.getStatus(), 1);
        },
        R"({"status":1})"));
    all.push_back (modelCase<RefreshResponse> (
        "RefreshResponse",
        { { "expires", "int64" }, { "expires_in", "int64" }, { "hrtf_training_link", "string" }, { "token", "string" } },
        [] (RefreshResponse& m) {
            m.setToken ("t");
            // 4102444800123 is larger than the int32 maximum of 2147483647, so it round-trips only
            // because expires is an int64.
            m.setExpires (4102444800123);
            m.setExpiresIn (3600);
            m.setHrtfTrainingLink ("h");
            EXPECT_EQ (m.getToken(), "t");
        },
        R"({"expires":4102444800123,"expires_in":3600,"hrtf_training_link":"h","token":"t"})"));

    // Catalogue.
    all.push_back (modelCase<BinauralProfile> (
        "BinauralProfile",
        { { "binFileBaseName", "string" },
          { "binauralId", "int64" },
          { "id", "int64" },
          { "isDefaultProfile", "bool" },
          { "isUserProfile", "bool" },
          { "name", "string" },
          { "version", "int64" },
          { "zipFileLink", "string" },
          { "zipFileMD5", "string" } },
        [] (BinauralProfile& m) {
            m.setId (1);
            m.setBinauralId (2);
            m.setVersion (3);
            m.setName ("n");
            m.setZipFileLink ("z");
            m.setZipFileMD5 ("5");
            m.setBinFileBaseName ("b");
            m.setIsDefaultProfile (true);
            m.setIsUserProfile (false);
            EXPECT_EQ (m.getId(), 1);
            EXPECT_EQ (m.getBinauralId(), 2);
            EXPECT_EQ (m.getVersion(), 3);
            EXPECT_EQ (m.getName(), "n");
            EXPECT_EQ (m.getZipFileLink(), "z");
            EXPECT_EQ (m.getZipFileMD5(), "5");
            EXPECT_EQ (m.getBinFileBaseName(), "b");
            EXPECT_TRUE (m.getIsDefaultProfile());
            EXPECT_FALSE (m.getIsUserProfile());
        },
        R"({"binFileBaseName":"b","binauralId":2,"id":1,"isDefaultProfile":true,"isUserProfile":false,"name":"n","version":3,"zipFileLink":"z","zipFileMD5":"5"})"));
    // "BigImage" sorts before "binFileBaseName" because byte order puts 'B' (66) before 'b' (98);
    // capitalised keys lead.
    all.push_back (modelCase<HeadphoneEmulation> (
        "HeadphoneEmulation",
        { { "BigImage", "string" }, { "binFileBaseName", "string" }, { "id", "int64" }, { "info", "model" } },
        [] (HeadphoneEmulation& m) {
            auto info = std::make_shared<HeadphoneEmulationPreview>();
            info->setSort (4);
            m.setId (1);
            m.setInfo (info);
            m.setBigImage ("big");
            m.setBinFileBaseName ("b");
            EXPECT_EQ (m.getId(), 1);
            EXPECT_EQ (m.getInfo(), info);
            EXPECT_EQ (m.getBigImage(), "big");
            EXPECT_EQ (m.getBinFileBaseName(), "b");
        },
        R"({"BigImage":"big","binFileBaseName":"b","id":1,"info":{"sort":4}})"));
    all.push_back (modelCase<HeadphoneCompensation> (
        "HeadphoneCompensation",
        { { "binFileBaseName", "string" },
          { "id", "int64" },
          { "isUserProfile", "bool" },
          { "name", "string" },
          { "version", "int64" },
          { "zipFileLink", "string" },
          { "zipFileMD5", "string" } },
        [] (HeadphoneCompensation& m) {
            m.setId (1);
            m.setVersion (2);
            m.setIsUserProfile (true);
            m.setName ("n");
            m.setBinFileBaseName ("b");
            m.setZipFileLink ("z");
            m.setZipFileMD5 ("5");
            EXPECT_EQ (m.getId(), 1);
            EXPECT_EQ (m.getVersion(), 2);
            EXPECT_TRUE (m.getIsUserProfile());
            EXPECT_EQ (m.getName(), "n");
            EXPECT_EQ (m.getBinFileBaseName(), "b");
            EXPECT_EQ (m.getZipFileLink(), "z");
            EXPECT_EQ (m.getZipFileMD5(), "5");
        },
        R"({"binFileBaseName":"b","id":1,"isUserProfile":true,"name":"n","version":2,"zipFileLink":"z","zipFileMD5":"5"})"));
    all.push_back (modelCase<ContentDownloadLink> (
        "ContentDownloadLink",
        { { "id", "int32" }, { "version", "int32" }, { "zipFileLink", "string" }, { "zipFileMD5", "string" } },
        [] (ContentDownloadLink& m) {
            m.setId (1);
            m.setVersion (2);
            m.setZipFileLink ("z");
            m.setZipFileMD5 ("5");
            EXPECT_EQ (m.getId(), 1);
            EXPECT_EQ (m.getVersion(), 2);
            EXPECT_EQ (m.getZipFileLink(), "z");
            EXPECT_EQ (m.getZipFileMD5(), "5");
        },
        R"({"id":1,"version":2,"zipFileLink":"z","zipFileMD5":"5"})"));
    all.push_back (modelCase<RoomPreview> (
        "RoomPreview",
        { { "PreviewImage", "string" },
          { "TileImage", "string" },
          { "author_id", "int32" },
          { "author_name", "string" },
          { "autoDownload", "bool" },
          { "available_versions", "int32[]" },
          { "category", "model[]" },
          { "compatibility", "string" },
          { "coreContent", "bool" },
          { "created", "int32" },
          { "description", "string" },
          { "id", "int64" },
          { "name", "string" },
          { "previewImageLarge", "string" },
          { "reverb_length", "double" },
          { "roomSize", "int64" },
          { "sort", "int32" },
          { "summary", "string" },
          { "tags", "model[]" },
          { "updated", "int32" },
          { "version", "int64" } },
        [] (RoomPreview& m) {
            auto category = std::make_shared<Category>();
            category->setCid (1);
            auto tag = std::make_shared<Tag>();
            tag->setName ("t");
            m.setId (1);
            m.setVersion (2);
            m.setCompatibility ("c");
            m.setCoreContent (true);
            m.setAutoDownload (true);
            m.setAvailableVersions ({ 1, 2 });
            m.setName ("n");
            m.setDescription ("d");
            m.setSummary ("s");
            m.setRoomSize (60);
            // 0.5 is exact in binary, so the plain equality check on the double is reliable.
            m.setReverbLength (0.5);
            m.setPreviewImageLarge ("l");
            m.setTileImage ("ti");
            m.setPreviewImage ("p");
            m.setCategory ({ category });
            m.setTags ({ tag });
            m.setCreated (10);
            m.setUpdated (11);
            m.setAuthorId (12);
            m.setAuthorName ("a");
            m.setSort (13);
            EXPECT_EQ (m.getId(), 1);
            EXPECT_EQ (m.getVersion(), 2);
            EXPECT_TRUE (m.getAutoDownload());
            EXPECT_EQ (m.getName(), "n");
            EXPECT_EQ (m.getDescription(), "d");
            EXPECT_EQ (m.getSummary(), "s");
            EXPECT_EQ (m.getReverbLength(), 0.5);
            EXPECT_EQ (m.getPreviewImageLarge(), "l");
            EXPECT_EQ (m.getTileImage(), "ti");
            // Compares the stored element by pointer identity with the Category set above.
            EXPECT_EQ (m.getCategory().at (0), category);
            EXPECT_EQ (m.getAuthorName(), "a");
            EXPECT_EQ (m.getSort(), 13);
        },
        R"({"PreviewImage":"p","TileImage":"ti","author_id":12,"author_name":"a","autoDownload":true,)"
        R"("available_versions":[1,2],"category":[{"cid":1}],"compatibility":"c","coreContent":true,"created":10,)"
        R"("description":"d","id":1,"name":"n","previewImageLarge":"l","reverb_length":0.5,"roomSize":60,"sort":13,)"
        R"("summary":"s","tags":[{"name":"t"}],"updated":11,"version":2})"));
    all.push_back (modelCase<HeadphoneEmulationPreview> (
        "HeadphoneEmulationPreview",
        { { "BigImage", "string" },
          { "PreviewImage", "string" },
          { "TileImage", "string" },
          { "author_id", "int32" },
          { "author_name", "string" },
          { "autoDownload", "bool" },
          { "available_versions", "int32[]" },
          { "category", "model[]" },
          { "compatibility", "string" },
          { "coreContent", "bool" },
          { "created", "int32" },
          { "description", "string" },
          { "id", "int64" },
          { "name", "string" },
          { "previewImageLarge", "string" },
          { "sort", "int32" },
          { "summary", "string" },
          { "tags", "model[]" },
          { "updated", "int32" },
          { "version", "int64" } },
        [] (HeadphoneEmulationPreview& m) {
            auto category = std::make_shared<Category>();
            category->setCid (2);
            m.setId (1);
            m.setVersion (2);
            m.setCompatibility ("c");
            m.setCoreContent (false);
            m.setAutoDownload (false);
            // An empty vector is still written as [] rather than omitted, because calling the
            // setter marks the field as set.
            m.setAvailableVersions ({});
            m.setName ("n");
            m.setDescription ("d");
            m.setSummary ("s");
            m.setPreviewImageLarge ("l");
            m.setTileImage ("ti");
            m.setPreviewImage ("p");
            m.setBigImage ("b");
            // The null entry is kept in place and written as null, giving [{"cid":2},null].
            m.setCategory ({ category, nullptr });
            m.setTags ({});
            m.setCreated (10);
            m.setUpdated (11);
            m.setAuthorId (12);
            m.setAuthorName ("a");
            m.setSort (13);
            EXPECT_EQ (m.getId(), 1);
            EXPECT_EQ (m.getVersion(), 2);
            EXPECT_FALSE (m.getAutoDownload());
            EXPECT_EQ (m.getName(), "n");
            EXPECT_EQ (m.getDescription(), "d");
            EXPECT_EQ (m.getSummary(), "s");
            EXPECT_EQ (m.getPreviewImageLarge(), "l");
            EXPECT_EQ (m.getTileImage(), "ti");
            EXPECT_EQ (m.getCategory().size(), 2u);
            EXPECT_EQ (m.getAuthorName(), "a");
            EXPECT_EQ (m.getSort(), 13);
        },
        R"({"BigImage":"b","PreviewImage":"p","TileImage":"ti","author_id":12,"author_name":"a","autoDownload":false,)"
        R"("available_versions":[],"category":[{"cid":2},null],"compatibility":"c","coreContent":false,"created":10,)"
        R"("description":"d","id":1,"name":"n","previewImageLarge":"l","sort":13,"summary":"s","tags":[],"updated":11,)"
        R"("version":2})"));

    // News, update offer, compensation bundle, room update and creation replies.
    all.push_back (modelCase<News> (
        "News",
        { { "id", "int64" },
          { "link", "string" },
          { "link_text", "string" },
          { "photoUrls", "string" },
          { "previewImage", "string" },
          { "subtitle", "string" },
          { "text", "string" },
          { "title", "string" } },
        [] (News& m) {
            m.setId (1);
            m.setTitle ("ti");
            m.setSubtitle ("su");
            m.setText ("te");
            m.setLink ("li");
            m.setLinkText ("lt");
            // photoUrls is a single string in this model, unlike Room and Playbacksystem, where
            // the key list types it as string[].
            m.setPhotoUrls ("ph");
            m.setPreviewImage ("pr");
            EXPECT_EQ (m.getId(), 1);
            EXPECT_EQ (m.getTitle(), "ti");
            EXPECT_EQ (m.getSubtitle(), "su");
            EXPECT_EQ (m.getText(), "te");
            EXPECT_EQ (m.getLink(), "li");
            EXPECT_EQ (m.getLinkText(), "lt");
            EXPECT_EQ (m.getPhotoUrls(), "ph");
        },
        R"({"id":1,"link":"li","link_text":"lt","photoUrls":"ph","previewImage":"pr","subtitle":"su","text":"te","title":"ti"})"));
    all.push_back (modelCase<SoftwareUpdate> (
        "SoftwareUpdate",
        { { "description", "string" },
          { "id", "int32" },
          { "link", "string" },
          { "name", "string" },
          { "updated", "int32" },
          { "version", "string" } },
        [] (SoftwareUpdate& m) {
            m.setId (1);
            m.setName ("n");
            // version is a string here and in RoomUpdate, while the catalogue models type it as
            // int64 or int32.
            m.setVersion ("1.0.2");
            m.setDescription ("d");
            m.setLink ("l");
            m.setUpdated (2);
            EXPECT_EQ (m.getVersion(), "1.0.2");
            EXPECT_EQ (m.getLink(), "l");
        },
        R"({"description":"d","id":1,"link":"l","name":"n","updated":2,"version":"1.0.2"})"));
    all.push_back (modelCase<HeadphoneCompensationsBundle> (
        "HeadphoneCompensationsBundle",
        { { "id", "int64" }, { "name", "string" }, { "version", "int64" }, { "zipFileLink", "string" }, { "zipFileMD5", "string" } },
        [] (HeadphoneCompensationsBundle& m) {
            m.setId (1);
            m.setVersion (2);
            m.setName ("n");
            m.setZipFileLink ("z");
            m.setZipFileMD5 ("5");
            EXPECT_EQ (m.getId(), 1);
            EXPECT_EQ (m.getVersion(), 2);
            EXPECT_EQ (m.getName(), "n");
            EXPECT_EQ (m.getZipFileLink(), "z");
        },
        R"({"id":1,"name":"n","version":2,"zipFileLink":"z","zipFileMD5":"5"})"));
    all.push_back (modelCase<RoomUpdate> (
        "RoomUpdate",
        { { "compatibility", "string" },
          { "description", "string" },
          { "id", "int32" },
          { "name", "string" },
          { "updated", "int32" },
          { "version", "string" } },
        [] (RoomUpdate& m) {
            m.setName ("n");
            m.setId (1);
            m.setVersion ("v");
            m.setCompatibility ("c");
            m.setDescription ("d");
            m.setUpdated (2);
        },
        R"({"compatibility":"c","description":"d","id":1,"name":"n","updated":2,"version":"v"})"));
    all.push_back (modelCase<RoomCreationResponse> (
        "RoomCreationResponse",
        { { "code", "int32" }, { "eta", "int32" }, { "id", "int32" }, { "link", "string" }, { "message", "string" } },
        [] (RoomCreationResponse& m) {
            m.setCode (202);
            m.setId (1);
            m.setEta (2);
            m.setMessage ("m");
            m.setLink ("l");
        },
        R"({"code":202,"eta":2,"id":1,"link":"l","message":"m"})"));

    // Usage events.
    all.push_back (modelCase<TrackEvent> (
        "TrackEvent",
        { { "content_id", "int32" },
          { "content_name", "string" },
          { "content_type", "string" },
          { "cookie", "string" },
          { "event_attributes", "model[]" },
          { "event_type", "string" },
          { "user_id", "int32" } },
        [] (TrackEvent& m) {
            auto inner = std::make_shared<TrackEvent_event_attributes_inner>();
            inner->setName ("n");
            m.setEventType ("e");
            m.setContentType ("t");
            m.setContentName ("n");
            m.setContentId (1);
            // As in the previews, the null attribute entry is kept and written as null.
            m.setEventAttributes ({ inner, nullptr });
            m.setUserId (2);
            m.setCookie ("c");
        },
        R"({"content_id":1,"content_name":"n","content_type":"t","cookie":"c","event_attributes":[{"name":"n"},null],"event_type":"e","user_id":2})"));
    all.push_back (modelCase<TrackEvent_event_attributes_inner> (
        "TrackEvent_event_attributes_inner", { { "name", "string" }, { "value", "string" } },
        [] (TrackEvent_event_attributes_inner& m) {
            m.setName ("n");
            m.setValue ("1");
        },
        R"({"name":"n","value":"1"})"));
    all.push_back (modelCase<TrackResponse> (
        "TrackResponse", { { "cookie", "string" }, { "message", "string" } },
        [] (TrackResponse& m) {
            m.setCookie ("c");
            m.setMessage ("m");
        },
        R"({"cookie":"c","message":"m"})"));

    // Room record, playback systems, DSP data, encoder metadata and its blocks.
    all.push_back (modelCase<Room> (
        "Room",
        { { "defaultPlaybackSystem", "int32" },
          { "encoderMetadata", "model" },
          { "id", "int64" },
          { "info", "model" },
          { "photoUrls", "string[]" },
          { "playbacksystems", "model[]" },
          { "processed_at", "int32" },
          { "processed_at_estimate", "int32" },
          { "processed_status", "int32" },
          { "roomRecording", "string" } },
        [] (Room& m) {
            auto info = std::make_shared<RoomPreview>();
            info->setId (1);
            auto system = std::make_shared<Playbacksystem>();
            system->setId (5);
            m.setId (1);
            m.setInfo (info);
            m.setRoomRecording ("r");
            m.setPlaybacksystems ({ system });
            m.setDefaultPlaybackSystem (5);
            // An encoder metadata object with nothing set is written as {}, yet its key still
            // appears.
            m.setEncoderMetadata (std::make_shared<Room_EncoderMetadata>());
            m.setPhotoUrls ({ "p" });
            m.setProcessedAt (2);
            m.setProcessedStatus (3);
            m.setProcessedAtEstimate (4);
            EXPECT_EQ (m.getInfo(), info);
        },
        R"({"defaultPlaybackSystem":5,"encoderMetadata":{},"id":1,"info":{"id":1},"photoUrls":["p"],)"
        R"("playbacksystems":[{"id":5}],"processed_at":2,"processed_at_estimate":4,"processed_status":3,"roomRecording":"r"})"));
    all.push_back (modelCase<Playbacksystem> (
        "Playbacksystem",
        { { "DSPData", "model" },
          { "ImageName", "string" },
          { "author_id", "int32" },
          { "author_name", "string" },
          { "binFileBaseName", "string" },
          { "category", "model" },
          { "created", "int32" },
          { "description", "string" },
          { "id", "int64" },
          { "name", "string" },
          { "photoUrls", "string[]" },
          { "room", "int64" },
          { "room_version", "int64" },
          { "status", "string" },
          { "summary", "string" },
          { "updated", "int32" },
          { "version", "int64" } },
        [] (Playbacksystem& m) {
            auto category = std::make_shared<Category>();
            category->setCid (1);
            auto dsp = std::make_shared<PlaybackSystem_DSPData>();
            // A nested model writes only its own set keys, so the DSP data appears as
            // {"Fs":48000}.
            dsp->setFs (48000);
            m.setId (1);
            m.setVersion (2);
            m.setRoom (3);
            m.setRoomVersion (4);
            m.setName ("n");
            m.setDescription ("d");
            m.setSummary ("s");
            m.setCategory (category);
            m.setPhotoUrls ({});
            m.setImageName ("i");
            m.setDSPData (dsp);
            m.setBinFileBaseName ("b");
            m.setCreated (5);
            m.setUpdated (6);
            m.setAuthorId (7);
            m.setAuthorName ("a");
            m.setStatus ("st");
        },
        R"({"DSPData":{"Fs":48000},"ImageName":"i","author_id":7,"author_name":"a","binFileBaseName":"b",)"
        R"("category":{"cid":1},"created":5,"description":"d","id":1,"name":"n","photoUrls":[],"room":3,)"
        R"("room_version":4,"status":"st","summary":"s","updated":6,"version":2})"));
    // Every capitalised key precedes "id" and "renderingDevice". Among the N keys,
    // "NbitFixedPoint" precedes "NblocksLate" ('i' before 'l') and "Nsh" precedes "Nspeak" ('h'
    // before 'p').
    all.push_back (modelCase<PlaybackSystem_DSPData> (
        "PlaybackSystem_DSPData",
        { { "BlockLengthLate", "int32" },
          { "CommonLate", "bool" },
          { "DataVersion", "int32" },
          { "DecoderLength", "int32" },
          { "FilterCoefficientUID", "string" },
          { "Fs", "int32" },
          { "InputFrameSize", "int32" },
          { "NbitFixedPoint", "int32" },
          { "NblocksLate", "int32" },
          { "Nsh", "int32" },
          { "Nspeak", "int32" },
          { "TransformSize", "int32" },
          { "id", "int64" },
          { "renderingDevice", "string" },
          { "version", "int64" } },
        [] (PlaybackSystem_DSPData& m) {
            m.setId (1);
            m.setVersion (2);
            m.setRenderingDevice ("r");
            m.setNsh (3);
            m.setFs (48000);
            m.setInputFrameSize (512);
            m.setDecoderLength (4);
            m.setTransformSize (5);
            m.setBlockLengthLate (6);
            m.setNblocksLate (7);
            m.setNspeak (8);
            m.setCommonLate (true);
            m.setNbitFixedPoint (24);
            m.setDataVersion (9);
            m.setFilterCoefficientUID ("f");
        },
        R"({"BlockLengthLate":6,"CommonLate":true,"DataVersion":9,"DecoderLength":4,"FilterCoefficientUID":"f",)"
        R"("Fs":48000,"InputFrameSize":512,"NbitFixedPoint":24,"NblocksLate":7,"Nsh":3,"Nspeak":8,"TransformSize":5,)"
        R"("id":1,"renderingDevice":"r","version":2})"));
    all.push_back (modelCase<Room_EncoderMetadata> (
        "Room_EncoderMetadata",
        { { "CONTROL", "model" },
          { "DOA", "model" },
          { "MIC", "model" },
          { "MyARNVEK", "model" },
          { "RENDER", "model" },
          { "SDM", "model" },
          { "SWEEP", "model" },
          { "date", "string" },
          { "id", "int64" },
          { "parent_id", "int64" },
          { "version", "int64" } },
        [] (Room_EncoderMetadata& m) {
            auto render = std::make_shared<Room_EncoderMetadata_RENDER>();
            render->setAutoAlign (true);
            m.setParentId (1);
            m.setId (2);
            m.setVersion (3);
            m.setDate ("d");
            m.setMyARNVEK (std::make_shared<Room_EncoderMetadata_MyARNVEK>());
            m.setCONTROL (std::make_shared<Room_EncoderMetadata_CONTROL>());
            m.setMIC (std::make_shared<Room_EncoderMetadata_MIC>());
            m.setSWEEP (std::make_shared<Room_EncoderMetadata_SWEEP>());
            m.setDOA (std::make_shared<Room_EncoderMetadata_DOA>());
            // Setting a null pointer still marks the field set, so "SDM":null is written, whereas
            // a field never set is left out.
            m.setSDM (nullptr);
            m.setRENDER (render);
        },
        R"({"CONTROL":{},"DOA":{},"MIC":{},"MyARNVEK":{},"RENDER":{"AutoAlign":true},"SDM":null,"SWEEP":{},)"
        R"("date":"d","id":2,"parent_id":1,"version":3})"));
    all.push_back (modelCase<Room_EncoderMetadata_MyARNVEK> (
        "Room_EncoderMetadata_MyARNVEK",
        { { "AutoAlign", "bool" }, { "DateOfCapturing", "string" }, { "MicOrientation_ypr", "int32[]" }, { "MicPosition_xyz", "int32[]" } },
        [] (Room_EncoderMetadata_MyARNVEK& m) {
            m.setMicPositionXyz ({ 1, 2, 3 });
            m.setMicOrientationYpr ({ 0, -90 });
            m.setAutoAlign (false);
            m.setDateOfCapturing ("d");
        },
        R"({"AutoAlign":false,"DateOfCapturing":"d","MicOrientation_ypr":[0,-90],"MicPosition_xyz":[1,2,3]})"));
    all.push_back (modelCase<Room_EncoderMetadata_CONTROL> (
        "Room_EncoderMetadata_CONTROL",
        { { "CapturingDeviceAdditionalIdentifier", "string" },
          { "CapturingName", "string" },
          { "ChannelNumber", "int32" },
          { "DataFormat", "string" },
          { "Date", "datetime" },
          { "RoomSizeEstimate", "int32" } },
        [] (Room_EncoderMetadata_CONTROL& m) {
            m.setCapturingName ("n");
            m.setCapturingDeviceAdditionalIdentifier ("i");
            m.setRoomSizeEstimate (1);
            m.setChannelNumber (2);
            // The datetime is parsed as ISO 8601 and must come back as the identical text.
            m.setDate (utility::datetime::from_string ("2024-02-29T10:15:00Z", utility::datetime::ISO_8601));
            m.setDataFormat ("f");
        },
        R"({"CapturingDeviceAdditionalIdentifier":"i","CapturingName":"n","ChannelNumber":2,"DataFormat":"f",)"
        R"("Date":"2024-02-29T10:15:00Z","RoomSizeEstimate":1})"));
    all.push_back (modelCase<Room_EncoderMetadata_RENDER> (
        "Room_EncoderMetadata_RENDER", { { "AutoAlign", "bool" }, { "RenderingDevice", "string" } },
        [] (Room_EncoderMetadata_RENDER& m) {
            m.setAutoAlign (true);
            m.setRenderingDevice ("r");
        },
        R"({"AutoAlign":true,"RenderingDevice":"r"})"));
    all.push_back (modelCase<Room_EncoderMetadata_MIC> (
        "Room_EncoderMetadata_MIC",
        { { "ArrayAngle", "int32[][]" },
          { "ArrayGeometry", "double[][]" },
          { "CapturingDevice", "string" },
          { "DataFormat", "string" },
          { "Nmeasurement", "int32" },
          { "Nmic", "int32" },
          { "NumChannles", "int32" },
          { "RefChan", "int32" } },
        [] (Room_EncoderMetadata_MIC& m) {
            m.setCapturingDevice ("c");
            // The empty inner vector keeps its place, giving [[10,20],[]].
            m.setArrayAngle ({ { 10, 20 }, {} });
            m.setArrayGeometry ({ { 0.5 } });
            m.setRefChan (1);
            m.setDataFormat ("f");
            m.setNumChannles (4);
            m.setNmeasurement (2);
            m.setNmic (4);
        },
        R"({"ArrayAngle":[[10,20],[]],"ArrayGeometry":[[0.5]],"CapturingDevice":"c","DataFormat":"f",)"
        R"("Nmeasurement":2,"Nmic":4,"NumChannles":4,"RefChan":1})"));
    all.push_back (modelCase<Room_EncoderMetadata_SWEEP> (
        "Room_EncoderMetadata_SWEEP",
        { { "Lookahead", "int32" },
          { "PauseLength", "int32" },
          { "PauseLengthOnset", "int32" },
          { "RTmax", "int32" },
          { "SweepLength", "int32" },
          { "SweepResponseNames", "string[]" },
          { "SweepStart", "int32" },
          { "TriggerFreq", "int32" },
          { "TriggerLength", "int32" } },
        [] (Room_EncoderMetadata_SWEEP& m) {
            m.setSweepLength (1);
            m.setLookahead (2);
            m.setTriggerLength (3);
            m.setTriggerFreq (4);
            m.setPauseLengthOnset (5);
            m.setSweepResponseNames ({ "a.wav" });
            m.setPauseLength (6);
            m.setRTmax (7);
            m.setSweepStart (8);
        },
        R"({"Lookahead":2,"PauseLength":6,"PauseLengthOnset":5,"RTmax":7,"SweepLength":1,)"
        R"("SweepResponseNames":["a.wav"],"SweepStart":8,"TriggerFreq":4,"TriggerLength":3})"));
    all.push_back (modelCase<Room_EncoderMetadata_DOA> (
        "Room_EncoderMetadata_DOA",
        { { "AnalysisWinLen", "int32" },
          { "Estimation", "string" },
          { "FilterRawHighFreq", "int32" },
          { "FilterRawLowFreq", "int32" },
          { "OnsetLength", "int32" },
          { "SmoothWinLen", "int32" } },
        [] (Room_EncoderMetadata_DOA& m) {
            m.setEstimation ("e");
            m.setSmoothWinLen (1);
            m.setAnalysisWinLen (2);
            m.setOnsetLength (3);
            m.setFilterRawLowFreq (4);
            m.setFilterRawHighFreq (5);
        },
        R"({"AnalysisWinLen":2,"Estimation":"e","FilterRawHighFreq":5,"FilterRawLowFreq":4,"OnsetLength":3,"SmoothWinLen":1})"));
    all.push_back (modelCase<Room_EncoderMetadata_SDM> (
        "Room_EncoderMetadata_SDM",
        { { "Allpass_RT", "double[]" },
          { "Allpass_delays", "int32[]" },
          { "ApplyAllpass", "bool" },
          { "ApplyDiffuseFilter", "bool" },
          { "DECname", "string" },
          { "DRRCorrection", "string" },
          { "DSonsetThreshold", "double" },
          { "DataFormat", "string" },
          { "Denoising", "bool" },
          { "NominalLookingDirection", "int32[]" },
          { "Nsh", "int32" },
          { "ReverbCorrection", "string" },
          { "SpectralDecayCorrection", "bool" },
          { "SpeedSound", "int32" },
          { "UpmixType", "string" } },
        [] (Room_EncoderMetadata_SDM& m) {
            m.setUpmixType ("u");
            m.setDenoising (true);
            m.setSpectralDecayCorrection (false);
            m.setReverbCorrection ("r");
            m.setDRRCorrection ("d");
            m.setApplyAllpass (true);
            m.setApplyDiffuseFilter (false);
            m.setDataFormat ("f");
            m.setNominalLookingDirection ({});
            m.setSpeedSound (343);
            m.setDSonsetThreshold (0.75);
            m.setDECname ("n");
            m.setNsh (4);
            m.setAllpassDelays ({ 3, 7 });
            // In the output "Allpass_RT" precedes "Allpass_delays" because 'R' sorts before 'd' in
            // byte order.
            m.setAllpassRT ({ 0.5 });
        },
        R"({"Allpass_RT":[0.5],"Allpass_delays":[3,7],"ApplyAllpass":true,"ApplyDiffuseFilter":false,"DECname":"n",)"
        R"("DRRCorrection":"d","DSonsetThreshold":0.75,"DataFormat":"f","Denoising":true,"NominalLookingDirection":[],)"
        R"("Nsh":4,"ReverbCorrection":"r","SpectralDecayCorrection":false,"SpeedSound":343,"UpmixType":"u"})"));
    return all;
}

// An empty fixture; all data comes from the ModelCase parameter.
class ModelConformance : public ::testing::TestWithParam<ModelCase>
{
};

// Names each instantiated test after its model, so a failure shows which model broke.
std::string specName (const ::testing::TestParamInfo<ModelCase>& info) { return info.param.name; }

} // namespace

TEST_P (ModelConformance, NothingSetWritesEmptyObject)
{
    const auto& s = GetParam();
    auto model = s.make();
    // A fresh model writes {}, because unset fields are left out entirely.
    EXPECT_EQ (model->toJson().serialize(), "{}");
    // isSet on the model object reports false here and is also expected to stay false after every
    // setter runs in SettersWriteEveryKeySorted.
    EXPECT_FALSE (model->isSet());
    EXPECT_TRUE (model->fromJson (parse ("{}")));
    EXPECT_EQ (model->toJson().serialize(), "{}");
    // Arrays, strings, numbers, null and objects with only unknown keys all read as success and
    // set nothing.
    for (const char* notObject : { "[]", "\"text\"", "3", "null", "{\"unknown_key\":1}" })
    {
        SCOPED_TRACE (notObject);
        EXPECT_TRUE (model->fromJson (parse (notObject)));
        EXPECT_EQ (model->toJson().serialize(), "{}");
    }
    auto body = std::make_shared<MultipartFormData> ("b");
    model->toMultipart (body, "m");
    std::ostringstream out;
    body->writeTo (out);
    // With nothing set, toMultipart adds no parts, so only the closing boundary "--b--" wrapped in
    // CRLFs is written.
    EXPECT_EQ (out.str(), "\r\n--b--\r\n");
}

TEST_P (ModelConformance, SettersWriteEveryKeySorted)
{
    const auto& s = GetParam();
    auto model = s.make();
    // Getter mismatches checked inside the lambda are reported under this test.
    s.setAllAndCheckGetters (*model);
    // An exact text comparison, so key order, number format and nested objects are all checked at
    // once.
    EXPECT_EQ (model->toJson().serialize(), s.allSetJson);
    // Stays false even with every field set, matching the fresh-model check above.
    EXPECT_FALSE (model->isSet());
}

TEST_P (ModelConformance, EachKeyFollowsItsTypeRule)
{
    const auto& s = GetParam();
    // Every key is paired with every rule of its type, so a model with 21 keys runs each rule once
    // per key.
    for (const auto& k : s.keys)
    {
        for (const auto& rule : rules().at (k.type))
        {
            SCOPED_TRACE (std::string (k.key) + " (" + k.type + ") <- " + rule.input);
            // A fresh model for each rule keeps the outcome of one rule from leaking into the
            // next.
            auto model = s.make();
            // An unknown key beside it is ignored.
            EXPECT_EQ (model->fromJson (parse (std::string ("{\"") + k.key + "\":" + rule.input + ",\"zz_unknown\":true}")),
                       rule.ok);
            // Even a failed read leaves the key set and written with the default shown in the
            // rule, and "zz_unknown" never appears in the output.
            EXPECT_EQ (model->toJson().serialize(), std::string ("{\"") + k.key + "\":" + rule.written + "}");

            // Null and absence leave the field unset.
            auto fresh = s.make();
            // Checked for every type word, including arrays and models: an explicit null always
            // reads as success.
            EXPECT_TRUE (fresh->fromJson (parse (std::string ("{\"") + k.key + "\":null}")));
            EXPECT_EQ (fresh->toJson().serialize(), "{}");
        }
    }
}

TEST_P (ModelConformance, AllKeysComeOutInAscendingOrder)
{
    const auto& s = GetParam();
    // Fed in descending order, so an insertion-ordered writer would be caught.
    value input = value::object (true);
    std::string expectedOrder;
    for (auto it = s.keys.rbegin(); it != s.keys.rend(); ++it)
        input[it->key] = parse (rules().at (it->type).front().input);
    for (const auto& k : s.keys)
        expectedOrder += std::string (k.key) + ",";

    auto model = s.make();
    // All samples are valid, so reading must succeed for the order checks to mean anything.
    EXPECT_TRUE (model->fromJson (input));
    const value written = model->toJson();
    EXPECT_EQ (keyOrder (written), expectedOrder);
    // Checks the order again on the text parsed back, not only on the value the model returned.
    EXPECT_EQ (keyOrder (parse (written.serialize())), expectedOrder);

    std::vector<std::string> sorted;
    for (const auto& k : s.keys)
        sorted.push_back (k.key);
    // std::is_sorted on std::string compares bytes, the same order the models write in. Without
    // this check, a key list typed out of order would make the expected order itself wrong.
    EXPECT_TRUE (std::is_sorted (sorted.begin(), sorted.end())) << "key list typed out of order";
}

TEST_P (ModelConformance, MultipartPartsPerKeyAndReadBack)
{
    const auto& s = GetParam();
    value input = value::object();
    value expectedBack = value::object();
    for (const auto& k : s.keys)
    {
        // For scalars and models, the sample's written form is exactly what the multipart round
        // trip should give back.
        const Rule& sample = rules().at (k.type).front();
        input[k.key] = parse (sample.input);
        // Array parts are not read back: the field comes back empty but set.
        expectedBack[k.key] = isArray (k.type) ? value::array() : parse (sample.written);
    }
    auto model = s.make();
    ASSERT_TRUE (model->fromJson (input));

    auto body = std::make_shared<MultipartFormData> ("b");
    // Written with prefix "m"; the prefix rule adds the dot, so each part is named "m.<key>".
    model->toMultipart (body, "m");
    for (const auto& k : s.keys)
    {
        SCOPED_TRACE (k.key);
        const auto part = body->getContent (std::string ("m.") + k.key);
        ASSERT_NE (part, nullptr);
        EXPECT_EQ (part->getContentDisposition(), "form-data");
        // Only single-model keys get "application/json"; scalars, arrays and model arrays get no
        // content type.
        EXPECT_EQ (part->getContentType(), std::string (k.type) == "model" ? "application/json" : "");
    }

    auto read = s.make();
    // Read back with "m.", which maps to the same part names as writing with "m".
    EXPECT_TRUE (read->fromMultipart (body, "m."));
    // Comparing the whole serialization shows that array keys come back present as [] while every
    // other value matches its sample.
    EXPECT_EQ (read->toJson().serialize(), expectedBack.serialize());
}

// models() runs once, when the suite is registered, and each case becomes a separate instance of
// every test above.
INSTANTIATE_TEST_SUITE_P (Models, ModelConformance, ::testing::ValuesIn (models()), specName);

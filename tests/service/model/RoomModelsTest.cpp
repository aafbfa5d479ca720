// A room's full record: preview, playback systems with DSP data, and the encoder metadata
// with its seven blocks.

#include <gtest/gtest.h>

#include "ModelTestSupport.h"

#include "service/model/PlaybackSystem_DSPData.h"
#include "service/model/Playbacksystem.h"
#include "service/model/Room.h"
#include "service/model/RoomPreview.h"
#include "service/model/Room_EncoderMetadata.h"
#include "service/model/Room_EncoderMetadata_CONTROL.h"
#include "service/model/Room_EncoderMetadata_MyARNVEK.h"
#include "service/model/Room_EncoderMetadata_RENDER.h"
#include "service/model/Room_EncoderMetadata_SDM.h"

using namespace org::openapitools::client::model;
using model_test::fixture;
using model_test::parse;
using web::json::value;

// The fixture is a full room reply. Reading it must succeed, and writing it back must give the
// same JSON.
TEST (Room, FullRecordReadsAndWritesBackUnchanged)
{
    const value reply = fixture ("room.json");
    Room room;
    EXPECT_TRUE (room.fromJson (reply));

    const auto info = room.getInfo();
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->getId(), 1042);
    EXPECT_EQ (info->getName(), "Studio North");
    // Here the info's category is a list, while a playback system's category below is a single
    // object.
    EXPECT_EQ (info->getCategory().at (0)->getCid(), 1);

    const value written = room.toJson();
    EXPECT_EQ (written.at ("playbacksystems").size(), 2u);
    EXPECT_EQ (written.at ("playbacksystems").at (1).at ("DSPData").at ("Nspeak").as_integer(), 2);
    EXPECT_EQ (written.at ("playbacksystems").at (0).at ("category").at ("cid").as_integer(), 1);
    EXPECT_EQ (written.at ("encoderMetadata").at ("CONTROL").at ("Date").as_string(), "2024-03-11T14:02:33Z");
    // Nested arrays come back intact, including an empty inner array.
    EXPECT_EQ (written.at ("encoderMetadata").at ("MIC").at ("ArrayAngle").serialize(), "[[0,90],[120,90],[240,90],[]]");
    EXPECT_EQ (written.at ("defaultPlaybackSystem").as_integer(), 88001);

    // Every key of the record is known: the written record is the reply itself, key for key.
    EXPECT_EQ (written.serialize(), reply.serialize());
}

TEST (Room_EncoderMetadata, MetadataReplyOnItsOwn)
{
    const value reply = fixture ("roomEncoderMetadata.json");
    // The pointer starts empty. This fromJson overload creates the object it fills.
    std::shared_ptr<Room_EncoderMetadata> metadata; // as the reply parser passes it
    EXPECT_TRUE (ModelBase::fromJson (reply, metadata));
    ASSERT_NE (metadata, nullptr);
    EXPECT_EQ (metadata->toJson().serialize(), reply.serialize());
    EXPECT_EQ (metadata->toJson().at ("SWEEP").at ("SweepResponseNames").size(), 6u);
    EXPECT_DOUBLE_EQ (metadata->toJson().at ("SDM").at ("DSonsetThreshold").as_double(), 0.75);
}

// Each read of an "info" object puts a new object in the room, so pointers taken earlier keep
// their old contents.
TEST (Room, NestedObjectsAreNewOnEveryRead)
{
    Room room;
    ASSERT_TRUE (room.fromJson (fixture ("room.json")));
    const auto info = room.getInfo();

    ASSERT_TRUE (room.fromJson (parse (R"({"info":{"name":"Renamed"}})")));
    EXPECT_NE (room.getInfo(), info);
    EXPECT_EQ (info->getName(), "Studio North");
    EXPECT_EQ (room.getInfo()->getName(), "Renamed");

    const auto second = room.getInfo();
    // When "info" is absent or null, the existing object is kept and not reset.
    ASSERT_TRUE (room.fromJson (parse (R"({"id":1})")));
    EXPECT_EQ (room.getInfo(), second);
    ASSERT_TRUE (room.fromJson (parse (R"({"info":null})")));
    EXPECT_EQ (room.getInfo(), second);
}

// Each case lists the input, the value fromJson should return, and what toJson writes afterwards.
// Only keys that were read appear in the output. A nested object of the wrong type, such as info 5
// or an array for encoderMetadata, becomes an empty object without failing. A list given as an
// object fails and leaves an empty list. A null element is written as {}. An element of the wrong
// type fails and leaves the default for its type in that slot: "" for a text, 0 for a number.
TEST (Room, FieldEdgeCases)
{
    const struct
    {
        const char* json;
        bool ok;
        const char* written;
    } cases[] = {
        { R"({"info":5,"encoderMetadata":[]})", true, R"({"encoderMetadata":{},"info":{}})" },
        { R"({"playbacksystems":{"id":7}})", false, R"({"playbacksystems":[]})" },
        { R"({"playbacksystems":[null,{"id":7}]})", true, R"({"playbacksystems":[{},{"id":7}]})" },
        { R"({"photoUrls":["a.jpg",1]})", false, R"({"photoUrls":["a.jpg",""]})" },
        { R"({"processed_at":"today","defaultPlaybackSystem":1.5})", false,
          R"({"defaultPlaybackSystem":0,"processed_at":0})" },
        // A failure inside a nested object fails the room.
        { R"({"playbacksystems":[{"DSPData":{"Fs":48000.0}}]})", false, R"({"playbacksystems":[{"DSPData":{"Fs":0}}]})" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        Room room;
        EXPECT_EQ (room.fromJson (parse (c.json)), c.ok);
        EXPECT_EQ (room.toJson().serialize(), c.written);
    }

    // Nulls set through setters are written as JSON null, unlike a null read from JSON, which
    // becomes {}.
    Room nulls;
    nulls.setInfo (nullptr);
    nulls.setPlaybacksystems ({ nullptr });
    EXPECT_EQ (nulls.toJson().serialize(), R"({"info":null,"playbacksystems":[null]})");
}

// Fractional numbers are cut toward zero, so 12.9 becomes 12. Texts given for numbers or booleans
// become 0 or false, and a number given for a text becomes "". Each of these makes the read fail.
TEST (Playbacksystem, FieldEdgeCases)
{
    const struct
    {
        const char* json;
        bool ok;
        const char* written;
    } cases[] = {
        // "category" is one object: an array of categories gives one empty category, no failure.
        { R"({"category":[{"cid":1}]})", true, R"({"category":{}})" },
        { R"({"room":12.9,"created":"x"})", false, R"({"created":0,"room":12})" },
        { R"({"DSPData":{"RenderingDevice":"x","renderingDevice":"y"}})", true, R"({"DSPData":{"renderingDevice":"y"}})" },
        { R"({"DSPData":{"CommonLate":"true","id":12.9}})", false, R"({"DSPData":{"CommonLate":false,"id":12}})" },
        { R"({"DSPData":{"FilterCoefficientUID":5}})", false, R"({"DSPData":{"FilterCoefficientUID":""}})" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        Playbacksystem system;
        EXPECT_EQ (system.fromJson (parse (c.json)), c.ok);
        EXPECT_EQ (system.toJson().serialize(), c.written);
    }
}

// A block read from JSON is a new object. A null entry keeps the block already held, and a
// non-object entry replaces a null block with an empty one.
TEST (Room_EncoderMetadata, BlocksAreReplacedNeverRefilled)
{
    auto control = std::make_shared<Room_EncoderMetadata_CONTROL>();
    control->setCapturingName ("old");
    auto render = std::make_shared<Room_EncoderMetadata_RENDER>();
    render->setRenderingDevice ("kept");
    Room_EncoderMetadata metadata;
    metadata.setCONTROL (control);
    metadata.setRENDER (render);
    metadata.setSDM (nullptr);

    EXPECT_TRUE (metadata.fromJson (parse (R"({"CONTROL":{"ChannelNumber":2},"RENDER":null,"SDM":7})")));
    // The block held before is untouched; the record holds a new one.
    EXPECT_EQ (control->toJson().serialize(), R"({"CapturingName":"old"})");
    EXPECT_EQ (metadata.toJson().serialize(),
               R"({"CONTROL":{"ChannelNumber":2},"RENDER":{"RenderingDevice":"kept"},"SDM":{}})");
}

// A non-text Date throws json_exception instead of returning false, and the outer fromJson passes
// it on. The fields read before the throw keep their values.
TEST (Room_EncoderMetadata, DateThatIsNotATextStopsTheReading)
{
    Room_EncoderMetadata metadata;
    const value record = parse (R"({"parent_id":1,"date":"d","MyARNVEK":{"AutoAlign":true},)"
                                R"("CONTROL":{"CapturingName":"c","Date":5},"RENDER":{"AutoAlign":true}})");
    try
    {
        metadata.fromJson (record);
        ADD_FAILURE() << "no exception";
    }
    catch (const web::json::json_exception& e)
    {
        EXPECT_STREQ (e.what(), "not a string");
    }
    // What was read before stays; the control block and the blocks after it are not there.
    EXPECT_EQ (metadata.toJson().serialize(), R"({"MyARNVEK":{"AutoAlign":true},"date":"d","parent_id":1})");

    // On its own, the control block returns false for a text ChannelNumber; it does not throw.
    Room_EncoderMetadata_CONTROL control;
    EXPECT_FALSE (control.fromJson (parse (R"({"Date":"11.03.2024","ChannelNumber":"2"})")));
}

// A block set to null is written as JSON null.
TEST (Room_EncoderMetadata, NullBlockWrittenAsNull)
{
    Room_EncoderMetadata metadata;
    metadata.setMIC (nullptr);
    EXPECT_EQ (metadata.toJson().serialize(), R"({"MIC":null})");
}

// Parts are named as the prefix, a dot and the field name. Nested objects go as application/json
// parts, and the list part has no content type.
TEST (Room, MultipartCarriesNestedModelsAsJsonParts)
{
    Room room;
    ASSERT_TRUE (room.fromJson (fixture ("room.json")));
    auto body = std::make_shared<MultipartFormData> ("b");
    room.toMultipart (body, "room");
    EXPECT_EQ (body->getContent ("room.info")->getContentType(), "application/json");
    EXPECT_EQ (body->getContent ("room.encoderMetadata")->getContentType(), "application/json");
    EXPECT_EQ (body->getContent ("room.playbacksystems")->getContentType(), "");

    Room read;
    // Reading back restores info and encoderMetadata as new objects, but the playback systems come
    // back as an empty list.
    EXPECT_TRUE (read.fromMultipart (body, "room"));
    const value original = room.toJson();
    const value back = read.toJson();
    EXPECT_EQ (back.at ("encoderMetadata").serialize(), original.at ("encoderMetadata").serialize());
    EXPECT_EQ (back.at ("info").serialize(), original.at ("info").serialize());
    EXPECT_EQ (back.at ("playbacksystems").serialize(), "[]");
    EXPECT_NE (read.getInfo(), room.getInfo());
}

// Both prefixes give the same part names, so a dot is added only when the prefix lacks one. Each
// part is form-data with no content type, and the list is written as JSON text.
TEST (Room_EncoderMetadata_SDM, PartsNamedWithThePrefix)
{
    Room_EncoderMetadata_SDM sdm;
    sdm.setUpmixType ("SDM");
    sdm.setDenoising (true);
    sdm.setAllpassRT ({ 0.5 });
    for (const char* prefix : { "SDM", "SDM." })
    {
        SCOPED_TRACE (prefix);
        auto body = std::make_shared<MultipartFormData> ("b");
        sdm.toMultipart (body, prefix);
        for (const char* name : { "SDM.UpmixType", "SDM.Denoising", "SDM.Allpass_RT" })
        {
            ASSERT_TRUE (body->hasContent (name)) << name;
            EXPECT_EQ (body->getContent (name)->getContentDisposition(), "form-data");
            EXPECT_EQ (body->getContent (name)->getContentType(), "");
        }
        EXPECT_EQ (model_test::partText (body->getContent ("SDM.Allpass_RT")), "[0.5]");
    }
}

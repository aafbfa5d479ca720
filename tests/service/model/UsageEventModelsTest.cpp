// Usage events: the bodies the four senders post, and the reply.

#include <gtest/gtest.h>

#include "ModelTestSupport.h"

#include "service/model/JsonBody.h"
#include "service/model/TrackEvent.h"
#include "service/model/TrackEvent_event_attributes_inner.h"
#include "service/model/TrackResponse.h"

#include <sstream>

using namespace org::openapitools::client::model;
using model_test::fixture;
using model_test::parse;
using web::json::value;

namespace
{

// Produces the posted body text by passing the event's JSON through JsonBody::writeTo, so the
// expectations compare exactly what would be sent.
std::string body (const TrackEvent& event)
{
    JsonBody json (event.toJson());
    std::ostringstream out;
    json.writeTo (out);
    return out.str();
}

// Expected text, built here in the key order and with the value types the message schema gives.
std::string ordered (const std::vector<std::pair<const char*, value>>& fields)
{
    // value::object(true) keeps keys in the order they are inserted, so the expected text follows
    // the order of the list passed in, which the tests give alphabetically.
    value object = value::object (true);
    for (const auto& f : fields)
        object[f.first] = f.second;
    return object.serialize();
}

// Builds one name/value attribute; the value is always text, even where it holds a number.
std::shared_ptr<TrackEvent_event_attributes_inner> attribute (const char* name, const char* text)
{
    auto a = std::make_shared<TrackEvent_event_attributes_inner>();
    a->setName (name);
    a->setValue (text);
    return a;
}

} // namespace

// Only event_type and user_id are written; fields that were never set stay out of the body.
TEST (TrackEvent, LoginAndLogoutEventsCarryTypeAndUser)
{
    for (const char* type : { "login", "logout" })
    {
        SCOPED_TRACE (type);
        TrackEvent event;
        event.setEventType (type);
        event.setUserId (48213);
        EXPECT_EQ (body (event), ordered ({ { "event_type", value::string (type) }, { "user_id", value::number (48213) } }));
    }
}

TEST (TrackEvent, SelectContentEvent)
{
    TrackEvent event;
    event.setEventType ("select_content");
    event.setUserId (48213);
    event.setContentType ("room");
    // Non-ASCII UTF-8 bytes in the name; the expectation goes through the same serializer, so both
    // sides escape it in the same way.
    event.setContentName ("Concert Hall \xc3\x85rhus");
    event.setContentId (1077);
    EXPECT_EQ (body (event), ordered ({ { "content_id", value::number (1077) }, { "content_name", value::string ("Concert Hall \xc3\x85rhus") }, { "content_type", value::string ("room") }, { "event_type", value::string ("select_content") }, { "user_id", value::number (48213) } }));
}

TEST (TrackEvent, SessionLengthEventWithAttributesAsText)
{
    TrackEvent event;
    event.setEventType ("timer");
    event.setUserId (48213);
    event.setContentType ("application");
    // Durations are given as text ("5400", "120") and must stay JSON strings in the body.
    event.setEventAttributes ({ attribute ("session_duration", "5400"), attribute ("bypass_duration", "120") });

    value first = value::object (true);
    first["name"] = value::string ("session_duration");
    first["value"] = value::string ("5400");
    value second = value::object (true);
    second["name"] = value::string ("bypass_duration");
    second["value"] = value::string ("120");
    EXPECT_EQ (body (event), ordered ({ { "content_type", value::string ("application") }, { "event_attributes", value::array ({ first, second }) }, { "event_type", value::string ("timer") }, { "user_id", value::number (48213) } }));
}

TEST (TrackEvent, SetterCopiesTheAttributeList)
{
    std::vector<std::shared_ptr<TrackEvent_event_attributes_inner>> attributes { attribute ("a", "1") };
    TrackEvent event;
    event.setEventAttributes (attributes);
    // The element added after the setter does not show up in the written JSON, so the event keeps
    // its own copy of the list.
    attributes.push_back (attribute ("b", "2"));
    EXPECT_EQ (event.toJson().serialize(), R"({"event_attributes":[{"name":"a","value":"1"}]})");
}

// An object in place of the array fails the read and leaves an empty list. Null or number elements
// become empty attributes while the read still succeeds. A numeric value fails but keeps its
// entry, with "" as the value. A user_id given as text fails and is written as 0.
TEST (TrackEvent, ReadingAttributes)
{
    const struct
    {
        const char* json;
        bool ok;
        const char* written;
    } cases[] = {
        { R"({"event_attributes":{"name":"a"}})", false, R"({"event_attributes":[]})" },
        { R"({"event_attributes":[]})", true, R"({"event_attributes":[]})" },
        { R"({"event_attributes":[null,5,{"name":"a","value":"1"}]})", true,
          R"({"event_attributes":[{},{},{"name":"a","value":"1"}]})" },
        { R"({"event_attributes":[{"name":"a","value":1}]})", false, R"({"event_attributes":[{"name":"a","value":""}]})" },
        { R"({"user_id":"48213","event_type":"login"})", false, R"({"event_type":"login","user_id":0})" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        TrackEvent event;
        EXPECT_EQ (event.fromJson (parse (c.json)), c.ok);
        EXPECT_EQ (event.toJson().serialize(), c.written);
    }
}

TEST (TrackResponse, ReplyAndItsEdges)
{
    TrackResponse reply;
    EXPECT_TRUE (reply.fromJson (fixture ("trackResponse.json")));
    EXPECT_EQ (reply.toJson().serialize(), R"({"cookie":"trk_5f2a9c","message":"event stored"})");

    // Every one of these succeeds and writes "{}": an empty object, a null message, and even JSON
    // that is not an object at all.
    for (const char* json : { "{}", R"({"message":null})", "[]", "\"ok\"" })
    {
        SCOPED_TRACE (json);
        TrackResponse other;
        EXPECT_TRUE (other.fromJson (parse (json)));
        EXPECT_EQ (other.toJson().serialize(), "{}");
    }
}

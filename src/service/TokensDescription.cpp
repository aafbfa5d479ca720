/*
 * Turns the signed-in session into a juce::var object for storage and reads such an object back
 * field by field. It also judges the session's age from its saved ISO 8601 stamp against the
 * platform clock.
 */
#include "service/TokensDescription.h"

#include "platform/PlatformServices.h"
#include "processor/foundation/ServiceKeys.h"

namespace
{
constexpr double kFreshForHours = 672.0;
}

juce::var TokensDescription::toVar() const
{
    // The var takes the reference-counted object over, so nothing here deletes it.
    auto* object = new juce::DynamicObject();
    object->setProperty (LoginRecordKeys::kLoginSuccessful, loginSuccessful);
    object->setProperty (LoginRecordKeys::kToken, token);
    object->setProperty (LoginRecordKeys::kLogoutToken, logout_token);
    object->setProperty (LoginRecordKeys::kUsername, username);
    object->setProperty (LoginRecordKeys::kUserId, user_id);
    object->setProperty (LoginRecordKeys::kHrttfTrainingLink, hrttfTrainingLink);
    object->setProperty (LoginRecordKeys::kTimeStamp, timeStamp);
    return juce::var (object);
}

TokensDescription TokensDescription::fromVar (const juce::var& value)
{
    TokensDescription record;
    // Any var that is not an object (void, a string, an array) gives the default record: nobody
    // signed in.
    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return record;

    // Each field takes the stored var through its conversion to the field's type; an absent key
    // leaves the default untouched.
    const auto read = [object] (const juce::Identifier& key, auto& field) {
        if (object->hasProperty (key))
            field = object->getProperty (key);
    };
    read (LoginRecordKeys::kLoginSuccessful, record.loginSuccessful);
    read (LoginRecordKeys::kToken, record.token);
    read (LoginRecordKeys::kLogoutToken, record.logout_token);
    read (LoginRecordKeys::kUsername, record.username);
    read (LoginRecordKeys::kUserId, record.user_id);
    read (LoginRecordKeys::kHrttfTrainingLink, record.hrttfTrainingLink);
    read (LoginRecordKeys::kTimeStamp, record.timeStamp);
    return record;
}

bool TokensDescription::isFresh() const
{
    if (! hasToken())
        return false;
    // An unparsable stamp yields time zero, so the age is decades and the record is not fresh.
    const auto saved = juce::Time::fromISO8601 (timeStamp).toMilliseconds();
    const auto now = PlatformServices::currentTimeMillis();
    // Milliseconds to hours: exactly 28 days is 2,419,200,000 ms, which is 672.0 hours and not
    // below the limit, so not fresh. A stamp in the future gives a negative age and counts as
    // fresh.
    return (double) (now - saved) * 0.001 / 3600.0 < kFreshForHours;
}

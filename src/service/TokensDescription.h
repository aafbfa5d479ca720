#pragma once

#include <juce_core/juce_core.h>

/**
    The record of the signed-in user: what the service gave at log-in, the name the user typed,
    and when the record was last saved. A default record is nobody signed in.

    Thread contract: a plain value without shared state; the facade hands out copies.
*/
struct TokensDescription
{
    bool loginSuccessful = false;
    juce::String token;
    juce::String logout_token;
    juce::String username;
    int user_id = 0;
    juce::String hrttfTrainingLink;
    /** Local time of the last save as ISO 8601 with milliseconds and UTC offset. */
    juce::String timeStamp;

    /** A session may be sent along only when it carries an access token. */
    bool hasToken() const noexcept { return token.isNotEmpty(); }

    /** A JSON object with the seven keys of LoginRecordKeys. */
    juce::var toVar() const;

    /** Each key that is present sets its field; anything else keeps the default. */
    static TokensDescription fromVar (const juce::var& value);

    /** Saved less than 672 hours (28 days) before the platform clock's "now", judged by the
        stamp's own UTC offset. Without a token, or with a stamp that does not parse (which
        counts as 1970), never fresh. */
    bool isFresh() const;
};

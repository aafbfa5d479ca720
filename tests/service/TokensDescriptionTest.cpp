// The session record: its JSON form in "Tokens.json" and its age on the platform's clock.

#include "service/TokensDescription.h"

#include "platform/PlatformServices.h"

#include <gtest/gtest.h>

namespace
{

/// Pins the platform clock for one test.
struct PinnedClock
{
    // Pins the platform clock to one millisecond value for the object's lifetime. The destructor
    // restores the real clock even when an expectation fails.
    explicit PinnedClock (juce::int64 now)
    {
        PlatformServices::setClockForTesting ([now] { return now; });
    }
    ~PinnedClock() { PlatformServices::setClockForTesting ({}); }
};

// One hour in milliseconds, 3,600,000.
constexpr juce::int64 kHour = 3600 * 1000;

} // namespace

TEST (TokensDescription, FreshMeansAnAccessTokenSavedLessThan672HoursAgo)
{
    // 2026-03-01T12:00:00.000Z
    const juce::int64 saved = juce::Time (2026, 2, 1, 12, 0, 0, 0, false).toMilliseconds();
    ASSERT_EQ (juce::Time::fromISO8601 ("2026-03-01T12:00:00.000Z").toMilliseconds(), saved);

    struct Case
    {
        const char* name;
        const char* token;
        const char* timeStamp;
        juce::int64 now;
        bool fresh;
    };
    // A record is fresh only when it has a token, a stamp that parses, and an age under 672 hours.
    // 672 × 3,600,000 = 2,419,200,000 ms, and an age of exactly that value is already stale. Any
    // offset in the stamp is applied before the age is taken.
    const Case cases[] = {
        { "just saved", "T1", "2026-03-01T12:00:00.000Z", saved, true },
        { "671 h 59 min old", "T1", "2026-03-01T12:00:00.000Z", saved + 672 * kHour - 60 * 1000, true },
        { "one millisecond short of 672 h", "T1", "2026-03-01T12:00:00.000Z", saved + 672 * kHour - 1, true },
        { "672 h old to the millisecond", "T1", "2026-03-01T12:00:00.000Z", saved + 672 * kHour, false },
        { "a year old", "T1", "2026-03-01T12:00:00.000Z", saved + 8760 * kHour, false },
        { "no token", "", "2026-03-01T12:00:00.000Z", saved, false },
        { "empty stamp", "T1", "", saved, false },
        { "garbage stamp", "T1", "yesterday", saved, false },
        // 21:00 at +09:00 is 12:00 UTC: as old as the first case, not nine hours younger.
        { "stamp with an offset, 671 h 59 min old", "T1", "2026-03-01T21:00:00.000+09:00", saved + 672 * kHour - 60 * 1000, true },
        { "stamp with an offset, 672 h old", "T1", "2026-03-01T21:00:00.000+09:00", saved + 672 * kHour, false },
        { "stamp with a negative offset, 672 h old", "T1", "2026-03-01T07:00:00.000-05:00", saved + 672 * kHour, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const PinnedClock clock (c.now);
        TokensDescription record;
        record.token = c.token;
        record.timeStamp = c.timeStamp;
        EXPECT_EQ (record.isFresh(), c.fresh);
    }
}

TEST (TokensDescription, StampWrittenByTheFrameworkIsReadBack)
{
    // The time is built in local time and written as text by juce::Time::toISO8601. Read back 100
    // hours later, it still counts as fresh.
    const juce::Time savedAt (2026, 5, 17, 8, 30, 15, 250, true);
    TokensDescription record;
    record.token = "T1";
    record.timeStamp = savedAt.toISO8601 (true);
    const PinnedClock clock (savedAt.toMilliseconds() + 100 * kHour);
    EXPECT_TRUE (record.isFresh());
}

TEST (TokensDescription, VarFormRoundTripsAndToleratesMissingKeysAndNonObjects)
{
    // The defaults survive a round trip through toVar and fromVar.
    const auto defaults = TokensDescription::fromVar (TokensDescription().toVar());
    EXPECT_FALSE (defaults.loginSuccessful);
    EXPECT_TRUE (defaults.token.isEmpty());
    EXPECT_TRUE (defaults.logout_token.isEmpty());
    EXPECT_TRUE (defaults.username.isEmpty());
    EXPECT_EQ (defaults.user_id, 0);
    EXPECT_TRUE (defaults.hrttfTrainingLink.isEmpty());
    EXPECT_TRUE (defaults.timeStamp.isEmpty());

    TokensDescription full;
    full.loginSuccessful = true;
    full.token = "T1";
    full.logout_token = "L1";
    full.username = "listener@example.test";
    full.user_id = 42;
    full.hrttfTrainingLink = "https://www.example.test/hrtf/training";
    full.timeStamp = "2026-03-01T21:00:00.000+09:00";

    // The stored text: the seven keys as the file holds them.
    const auto stored = juce::JSON::parse (juce::JSON::toString (full.toVar()));
    EXPECT_EQ (stored.getDynamicObject()->getProperties().size(), 7);
    EXPECT_TRUE (stored["loginSuccessful"].isBool());
    EXPECT_EQ (stored["token"].toString(), "T1");
    EXPECT_EQ (stored["logout_token"].toString(), "L1");
    EXPECT_EQ (stored["username"].toString(), "listener@example.test");
    EXPECT_EQ ((int) stored["user_id"], 42);
    EXPECT_EQ (stored["hrttfTrainingLink"].toString(), "https://www.example.test/hrtf/training");
    EXPECT_EQ (stored["timeStamp"].toString(), "2026-03-01T21:00:00.000+09:00");

    const auto back = TokensDescription::fromVar (stored);
    EXPECT_TRUE (back.loginSuccessful);
    EXPECT_EQ (back.token, full.token);
    EXPECT_EQ (back.logout_token, full.logout_token);
    EXPECT_EQ (back.username, full.username);
    EXPECT_EQ (back.user_id, full.user_id);
    EXPECT_EQ (back.hrttfTrainingLink, full.hrttfTrainingLink);
    EXPECT_EQ (back.timeStamp, full.timeStamp);

    // Missing keys fall back to the defaults.
    const auto partial = TokensDescription::fromVar (juce::JSON::parse (R"({"token":"T7","user_id":7})"));
    EXPECT_EQ (partial.token, "T7");
    EXPECT_EQ (partial.user_id, 7);
    EXPECT_FALSE (partial.loginSuccessful);
    EXPECT_TRUE (partial.username.isEmpty());

    // An empty var, a plain string and an array are not objects. For each one, fromVar returns a
    // record with an empty token instead of failing.
    for (const auto& notAnObject : { juce::var(), juce::var ("T1"), juce::JSON::parse ("[1,2]") })
        EXPECT_TRUE (TokensDescription::fromVar (notAnObject).token.isEmpty());
}

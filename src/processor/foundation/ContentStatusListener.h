#pragma once

#include <juce_core/juce_core.h>

struct TokensDescription;
struct SoftwareUpdateDescription;

/**
    How the online status handler reports to the processor. It lives below both, so that the
    service never links the processor; the two records are only declared here, and whoever
    implements or calls a slot includes their headers.

    The handler calls a slot only while its listener is set, and holds its listener lock for the
    whole call: a slot must return without waiting for the message thread or for the handler's
    own threads (it may start them). Slots 0 to 5 run on the start-up routine's or the login
    thread, slot 6 on the HTTP library's worker thread, serviceNotReached on the thread whose
    request found no reply.

    No destructor slot: nobody deletes a listener through this interface.
*/
class ContentStatusListener
{
public:
    /** After every log-in attempt and when the start-up routine drops the session; the
        facade's session as it now is (the default record when nobody is signed in). */
    virtual void loginDataChanged (TokensDescription tokens) = 0;
    /** The item folders just stored or refreshed, and the IDs of every item the service offers. */
    virtual void spacesPreviewsReceived (const juce::StringArray& folders, const juce::Array<juce::int64>& offeredIds) = 0;
    virtual void headphonesPreviewsReceived (const juce::StringArray& folders, const juce::Array<juce::int64>& offeredIds) = 0;
    virtual void newsUpdated() = 0;
    virtual void startUpRoutineStarted() = 0;
    /** At every end of a start-up pass. */
    virtual void startUpRoutineFinished() = 0;
    /** Every answer of the update check, newer or not. */
    virtual void softwareUpdateAvailable (SoftwareUpdateDescription update) = 0;

    /** The requests whose silence the user is told of. */
    enum class SilentRequest
    {
        logIn,
        updateCheck,
        /** The start-up pass's first request, the check of the stored session. */
        startUpPass,
    };
    /** The request got no reply at all (no connection to the service, no address for it, a
        time-out), as opposed to a refusal; for a log-in, before its loginDataChanged. Runs on
        the thread that made the request. */
    virtual void serviceNotReached (SilentRequest request) { juce::ignoreUnused (request); }

protected:
    ~ContentStatusListener() = default;
};

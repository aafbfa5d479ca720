#pragma once

#include "content/BinauralProfileDescription.h"
#include "content/ContentDescriptionVariant.h"
#include "content/HeadphoneCompensationBundleDescription.h"
#include "content/HeadphonesContentDescription.h"
#include "content/NewsDescription.h"
#include "content/SpaceContentDescription.h"
#include "service/ClientDescription.h"
#include "service/ReachabilityProbe.h"
#include "service/ServiceConfiguration.h"
#include "service/SoftwareUpdateDescription.h"
#include "service/TokensDescription.h"
#include "service/api/ApiClient.h"
#include "service/api/ApiConfiguration.h"
#include "service/api/BinauralprofilesApi.h"
#include "service/api/CompensationsApi.h"
#include "service/api/CompensationsbundleApi.h"
#include "service/api/HeadphonesApi.h"
#include "service/api/NewsApi.h"
#include "service/api/RoomsApi.h"
#include "service/api/TrackApi.h"
#include "service/api/UpdateApi.h"
#include "service/api/UserApi.h"

#include <juce_core/juce_core.h>

#include <pplx/pplxcancellation_token.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/**
    The program's only door to the content service. Each method sends one request through the
    generated client and blocks until the reply has become the program's own record; nothing
    ever throws to the caller, and a failure gives the method's failure result (false, a
    default record, an empty link, a callback with an empty list, or no callback). Nothing is
    logged or retried.

    The facade keeps the signed-in user's session and puts its access token into every later
    request as "Authorization: Bearer <token>"; without a token no request carries the header.

    Thread contract: every method may be called from any thread except the audio thread, also
    several at once; each REST method and isInternetAvailable block their caller for a whole
    request (within the configured time limits). The session and the header change together
    under one lock, and getTokens hands out a copy. The callbacks of getBinauralProfiles,
    getHeadphoneCompensationsBundle, getLatestNews and checkSoftwareUpdate run on one of the
    HTTP library's worker threads while the caller waits; those of getRoomPreviews and
    getHeadphonesPreviews on the calling thread. shutdown() ends every running request and
    reachability test; from then on every method that would send a request or test the
    reachability gives its failure result at once. The destructor calls it and returns once no
    such method is running any more (callbacks included).

    Ending a request never waits for the network. A service host given by name is looked up
    first on a thread of NameLookup's, and only a name that resolves is handed to the client's
    transport, whose own lookup nobody could stop; a caller waiting for the lookup or the reply
    simply stops waiting at shutdown(), which also cancels the exchanges under way. What is left
    behind (the lookup's thread, the library's continuation) holds only shared state: the
    continuation runs a caller's work only while that caller still waits, and drops the reply
    otherwise.
*/
class AKAPIWrapper
{
public:
    using SpacesCallback = std::function<void (const std::vector<SpaceContentDescription>&)>;
    using HeadphonesCallback = std::function<void (const std::vector<HeadphonesContentDescription>&)>;
    using BinauralProfilesCallback = std::function<void (const std::vector<BinauralProfileDescription>&)>;
    using CompensationBundleCallback = std::function<void (const HeadphoneCompensationBundleDescription&)>;
    using NewsCallback = std::function<void (NewsDescription)>;
    using SoftwareUpdateCallback = std::function<void (SoftwareUpdateDescription)>;

    /** The process's service configuration and this system's client description. */
    explicit AKAPIWrapper (const juce::String& pluginFormatName);
    AKAPIWrapper (const juce::String& pluginFormatName, const ServiceConfiguration& serviceConfiguration, const ClientDescription& clientDescription);
    ~AKAPIWrapper();

    AKAPIWrapper (const AKAPIWrapper&) = delete;
    AKAPIWrapper& operator= (const AKAPIWrapper&) = delete;

    /** "<application>/1.0.1 (<format>; <host>; <system>; <processor>; <language>)", with "en"
        for an empty language. */
    static juce::String buildUserAgent (const juce::String& applicationIdentifier, const juce::String& pluginFormatName, const ClientDescription& clientDescription);

    /** UTF-8 text as the HTTP library's text; text that is not valid UTF-8 gives an empty text. */
    static utility::string_t toUtilityString (const std::string& utf8);

    // ---- Reachability ----

    /** Whether a TCP connection to the configured target succeeds within its time limit; the
        result is also kept for isOnline. */
    bool isInternetAvailable();
    /** The result of the last isInternetAvailable; false before the first. */
    bool isOnline() const;

    /** Whether the last call that the calling thread made into a facade found the service
        silent: its request failed before any reply came (no connection, no address for the
        host, a time-out), or the facade was shut down. False after a reply of any status, and
        after a call that found it needed no request (no session to check, no link for the kind). Tells "cannot reach
        the service" from "the service said no" for a call that returned its failure result. */
    static bool lastCallGotNoReply();

    // ---- Session ----

    TokensDescription getTokens() const;
    bool hasAccessToken() const;
    /** The session holds a token and was saved less than 28 days ago. */
    bool hasFreshTokens() const;
    /** Makes the record the session and sends its token with every later request; a record
        without a token removes the header. */
    void setAuthorizationHeader (const TokensDescription& tokens);
    /** Gives the session the time at which it was saved, when it still holds that token (a
        session replaced meanwhile keeps its own stamp). */
    bool stampSession (const juce::String& token, const juce::String& timeStamp);
    /** Nobody signed in: the default session, and no request carries a token any more. */
    void clearTokens();

    // ---- Requests ----

    /** The session of a successful log-in (with the user name as typed), else the default
        record. Either way the result becomes the facade's session. */
    TokensDescription userLogin (const juce::String& userName, const juce::String& password);
    /** True when the service confirmed the log-out; the session is left to the caller. */
    bool userLogout() const;
    /** True when the service knows the session; false without a token (no request). */
    bool checkLoginStatus() const;
    /** Replaces the session's access token by a new one; false without a token (no request),
        on failure, or when the session changed while the request ran. */
    bool refreshTokens();

    /** Calls back once, on the calling thread, with the catalogue as far as it was read; true
        only when the request and every conversion succeeded, so that an empty catalogue can be
        told from a failed request. */
    bool getRoomPreviews (const SpacesCallback& callback) const;
    bool getHeadphonesPreviews (const HeadphonesCallback& callback) const;

    /** The profiles that are the default or the user's own; no callback on failure. */
    void getBinauralProfiles (const BinauralProfilesCallback& callback) const;
    /** The first bundle of the reply; no callback for an empty reply or on failure. */
    void getHeadphoneCompensationsBundle (const CompensationBundleCallback& callback);
    /** The archive's link for a space (eDCSpace) or headphone emulation (eDCHeadphones), and
        its checksum when asked for; an empty URL for other kinds (no request) and on failure. */
    juce::URL getFullFileDownloadLink (long long itemId, eDCType kind, juce::String* zipFileMD5 = nullptr);
    void getLatestNews (const NewsCallback& callback) const;
    /** The service's latest version; comparing it with the running one is the caller's. */
    void checkSoftwareUpdate (const SoftwareUpdateCallback& callback) const;

    // ---- Usage events (replies are ignored, failures lose the event) ----

    void sendLogInTrackEventSync (int userId);
    void sendLogOutTrackEventSync (int userId);
    /** Spaces, playback systems, headphone emulations, compensations and binaural profiles;
        other kinds send nothing. */
    void sendSelectContentTrackEventSync (ContentDescriptionVariant item, int userId);
    void sendSessionLegnthEventSync (int userId, int sessionSeconds, int bypassSeconds);

    // ---- Shutting down ----

    /** Ends every running request and reachability test; every call from now on fails at once
        without a request. */
    void shutdown();

    const ServiceConfiguration& getServiceConfiguration() const noexcept { return serviceConfiguration; }

private:
    class CallScope;
    class PendingCall;

    /** Within an admitted call: starts the operation, runs `work` on its reply in one
        continuation and waits; true when the request, the reply's parsing and `work` all
        succeeded. */
    template <class Reply, class Start, class Work>
    bool callAndWait (const CallScope& call, Start&& start, Work&& work) const;
    /** True once the service's host name resolves (at once for a numeric host); false when it
        does not, when the request's time limit passes first, or at shutdown(). */
    bool waitForServiceName (const std::shared_ptr<PendingCall>& pending) const;
    /** What a failed call tells its calling thread (lastCallGotNoReply) and the log. */
    static void reportFailure (int failure, const std::string& refusal);

    /** The shared body of the catalogue requests: converts each preview of the reply, calls
        back once with what was read and reports whether request, conversions and callback all
        succeeded. */
    template <class Preview, class Description, class Start, class Convert>
    bool fetchPreviews (Start&& start, Convert&& convert, const std::function<void (const std::vector<Description>&)>& callback) const;

    utility::string_t userAgent() const;
    /** Call with sessionLock held. */
    void applyAuthorizationHeader();
    void sendTrackEvent (std::shared_ptr<org::openapitools::client::model::TrackEvent> event);

    std::shared_ptr<org::openapitools::client::api::ApiConfiguration> configuration;
    std::shared_ptr<org::openapitools::client::api::ApiClient> client;
    std::shared_ptr<org::openapitools::client::api::RoomsApi> rooms;
    std::shared_ptr<org::openapitools::client::api::HeadphonesApi> headphones;
    std::shared_ptr<org::openapitools::client::api::UserApi> user;
    std::shared_ptr<org::openapitools::client::api::CompensationsApi> compensations;
    std::shared_ptr<org::openapitools::client::api::CompensationsbundleApi> compensationBundle;
    std::shared_ptr<org::openapitools::client::api::BinauralprofilesApi> binauralProfiles;
    std::shared_ptr<org::openapitools::client::api::NewsApi> news;
    std::shared_ptr<org::openapitools::client::api::UpdateApi> update;
    std::shared_ptr<org::openapitools::client::api::TrackApi> track;
    TokensDescription session;
    std::atomic<bool> online { false };
    juce::String pluginFormatName;

    const ServiceConfiguration serviceConfiguration;
    mutable std::mutex sessionLock;

    pplx::cancellation_token_source cancellation;
    ReachabilityProbe reachability;
    mutable std::mutex callsLock;
    mutable std::condition_variable callsChanged;
    mutable int runningCalls = 0;
    bool shutDown = false;
    /** The calls waiting for a lookup or a reply, which shutdown() tells to stop waiting. */
    mutable std::vector<std::shared_ptr<PendingCall>> pendingCalls;

    /** The base URL's host and port as the lookup takes them; no host to look up when it is
        numeric or the URL names none. */
    std::string serviceHost;
    std::string servicePort;
};

#include "service/AKAPIWrapper.h"

#include "processor/foundation/LogList.h"
#include "processor/foundation/UTF8Text.h"
#include "service/NameLookup.h"
#include "service/ServiceReplyConversions.h"
#include "service/api/ApiClient.h"
#include "service/model/ApiException.h"
#include "service/model/TrackEvent.h"
#include "service/model/TrackEvent_event_attributes_inner.h"
#include "service/model/UserLoginInfo.h"

#include <algorithm>
#include <exception>
#include <type_traits>

namespace api = org::openapitools::client::api;
namespace model = org::openapitools::client::model;
using namespace ServiceReplyConversions;

namespace
{
const utility::string_t kAuthorization = "Authorization";

/** Per thread, since the facade's calls block the thread that makes them: whether that
    thread's last call found the service silent (see AKAPIWrapper::lastCallGotNoReply). */
thread_local bool lastCallOnThisThreadGotNoReply = false;

utility::string_t utilityText (const juce::String& text)
{
    return AKAPIWrapper::toUtilityString (text.toStdString());
}

/** Overwrites the text's bytes in place; the writes are volatile so that they stay even though
    the text is freed right after. */
void wipe (std::string& text)
{
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = 0;
}

int lowBits (juce::int64 value)
{
    return (int) (uint32_t) (uint64_t) value;
}

/** The select-content event's fields for an item of a kind the service tracks. */
struct SelectedContent
{
    const char* type = nullptr;
    juce::String name;
    juce::int64 id = 0;
};

SelectedContent selectedContentOf (const ContentDescriptionVariant& item)
{
    return std::visit ([] (const auto& record) -> SelectedContent {
        using Record = std::decay_t<decltype (record)>;
        if constexpr (std::is_same_v<Record, SpaceContentDescription>)
            return { "room", record.Name, record.ID };
        else if constexpr (std::is_same_v<Record, PlaybackSystemDescription>)
            return { "speaker", record.Name, record.ID };
        else if constexpr (std::is_same_v<Record, HeadphonesContentDescription>)
            return { "headphone", record.Name, record.ID };
        else if constexpr (std::is_same_v<Record, HeadphoneCompensationDescription>)
            return { "compensation", record.Name, record.ID };
        else if constexpr (std::is_same_v<Record, BinauralProfileDescription>)
            return { "binauralprofile", record.Name, record.binauralId };
        else
            return {};
    },
                       item);
}

std::shared_ptr<model::TrackEvent> eventOfType (const char* type, int userId)
{
    auto event = std::make_shared<model::TrackEvent>();
    event->setEventType (type);
    event->setUserId (userId);
    return event;
}

std::shared_ptr<model::TrackEvent_event_attributes_inner> attribute (const char* name, int value)
{
    auto result = std::make_shared<model::TrackEvent_event_attributes_inner>();
    result->setName (name);
    result->setValue (std::to_string (value));
    return result;
}
}

/** Admits a call unless the facade is shutting down, and counts it while it runs, so that the
    destructor can wait for the last one. A method that may block holds one from its first to
    its last use of a member; a call that is not admitted touches nothing. */
class AKAPIWrapper::CallScope
{
public:
    explicit CallScope (const AKAPIWrapper& wrapperToUse) : wrapper (wrapperToUse)
    {
        const std::lock_guard<std::mutex> lock (wrapper.callsLock);
        admitted = ! wrapper.shutDown;
        if (admitted)
            ++wrapper.runningCalls;
        lastCallOnThisThreadGotNoReply = ! admitted;
    }

    ~CallScope()
    {
        if (! admitted)
            return;
        const std::lock_guard<std::mutex> lock (wrapper.callsLock);
        --wrapper.runningCalls;
        wrapper.callsChanged.notify_all();
    }

    bool isAdmitted() const noexcept { return admitted; }

private:
    const AKAPIWrapper& wrapper;
    bool admitted = false;
};

/** One request's meeting point. The caller waits on it; the name lookup's thread, the HTTP
    library's continuation and shutdown() report to it. Each holds it by a shared pointer (the
    lookup weakly), so whoever comes last still finds it. Once the caller has left, it is
    marked abandoned and nothing of the caller's is touched any more. */
class AKAPIWrapper::PendingCall final : public NameLookup::Waiter
{
public:
    void nameLookupEnded (bool resolved) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        nameDone = true;
        nameResolved = resolved;
        changed.notify_all();
    }

    void stop()
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopped = true;
        changed.notify_all();
    }

    /** How a call failed, as far as its caller tells failures apart. */
    enum Failure
    {
        none,
        answered, ///< a reply with an error status, or a failure of our own before or after it
        noReply, ///< the HTTP library's own error (no connection, no address, a time-out) or a cancel
        refused, ///< a reply too large to read, which we refused
        other
    };

    static Failure failureOf (const std::exception_ptr& failure, std::string& refusal)
    {
        try
        {
            std::rethrow_exception (failure);
        }
        catch (const api::ReplyTooLargeException& tooLarge)
        {
            refusal = tooLarge.what();
            return refused;
        }
        catch (const api::ApiException&)
        {
            return answered;
        }
        catch (const web::http::http_exception&)
        {
            return noReply;
        }
        catch (const pplx::task_canceled&)
        {
            return noReply;
        }
        catch (...)
        {
            return other;
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    bool stopped = false;
    bool nameDone = false;
    bool nameResolved = false;
    bool replyDone = false;
    bool succeeded = false;
    bool abandoned = false;
    Failure failure = none;
    std::string refusal;
};

AKAPIWrapper::AKAPIWrapper (const juce::String& formatName)
    : AKAPIWrapper (formatName, ServiceConfiguration::forThisProcess(), ClientDescription::ofThisSystem())
{
}

AKAPIWrapper::AKAPIWrapper (const juce::String& formatName, const ServiceConfiguration& serviceConfigurationToUse, const ClientDescription& clientDescription)
    : pluginFormatName (formatName), serviceConfiguration (serviceConfigurationToUse)
{
    configuration = std::make_shared<api::ApiConfiguration>();
    configuration->setBaseUrl (utilityText (serviceConfiguration.baseUrl));
    configuration->setUserAgent (utilityText (buildUserAgent (serviceConfiguration.applicationIdentifier, pluginFormatName, clientDescription)));
    configuration->setRequestTimeout (serviceConfiguration.requestTimeLimit);
    configuration->setCancellationToken (cancellation.get_token());

    client = std::make_shared<api::ApiClient> (configuration);

    rooms = std::make_shared<api::RoomsApi> (client);
    headphones = std::make_shared<api::HeadphonesApi> (client);
    user = std::make_shared<api::UserApi> (client);
    compensations = std::make_shared<api::CompensationsApi> (client);
    compensationBundle = std::make_shared<api::CompensationsbundleApi> (client);
    binauralProfiles = std::make_shared<api::BinauralprofilesApi> (client);
    news = std::make_shared<api::NewsApi> (client);
    update = std::make_shared<api::UpdateApi> (client);
    track = std::make_shared<api::TrackApi> (client);

    try
    {
        const web::uri base (configuration->getBaseUrl());
        auto host = base.host();
        if (host.size() > 2 && host.front() == '[' && host.back() == ']')
            host = host.substr (1, host.size() - 2);
        if (! host.empty() && ! NameLookup::isNumericHost (host))
        {
            serviceHost = host;
            servicePort = std::to_string (base.port() > 0 ? base.port() : (base.scheme() == "https" ? 443 : 80));
        }
    }
    catch (const std::exception&)
    {
        // A base URL that does not parse sends nothing; there is no name to look up.
    }
}

AKAPIWrapper::~AKAPIWrapper()
{
    shutdown();
    std::unique_lock<std::mutex> lock (callsLock);
    callsChanged.wait (lock, [this] { return runningCalls == 0; });
}

juce::String AKAPIWrapper::buildUserAgent (const juce::String& applicationIdentifier, const juce::String& formatName, const ClientDescription& clientDescription)
{
    const auto language = clientDescription.language.isEmpty() ? juce::String ("en") : clientDescription.language;
    return applicationIdentifier + "/" + ServiceConfiguration::kRunningVersion
        + " (" + formatName
        + "; " + clientDescription.hostDescription
        + "; " + clientDescription.operatingSystemName
        + "; " + clientDescription.cpuModel
        + "; " + language
        + ")";
}

utility::string_t AKAPIWrapper::toUtilityString (const std::string& utf8)
{
    // The HTTP library's text is UTF-8 here already; what is checked is that it is valid.
    if (! juce::CharPointer_UTF8::isValidString (utf8.data(), (int) utf8.size()))
        return {};
    return utf8;
}

// ---- The one blocking call pattern ----

template <class Reply, class Start, class Work>
bool AKAPIWrapper::callAndWait (const CallScope& call, Start&& start, Work&& work) const
{
    if (! call.isAdmitted())
        return false;

    const auto pending = std::make_shared<PendingCall>();
    {
        const std::lock_guard<std::mutex> lock (callsLock);
        if (shutDown)
        {
            lastCallOnThisThreadGotNoReply = true;
            return false;
        }
        pendingCalls.push_back (pending);
    }
    struct Unregister
    {
        const AKAPIWrapper& facade;
        const PendingCall* call;
        ~Unregister()
        {
            const std::lock_guard<std::mutex> lock (facade.callsLock);
            auto& calls = facade.pendingCalls;
            calls.erase (std::remove_if (calls.begin(), calls.end(), [this] (const auto& p) { return p.get() == call; }), calls.end());
        }
    } const unregister { *this, pending.get() };

    if (! waitForServiceName (pending))
        return false;

    // What the caller made so far is published to the continuation through the call's lock.
    {
        const std::lock_guard<std::mutex> guard (pending->lock);
        if (pending->stopped)
        {
            lastCallOnThisThreadGotNoReply = true;
            return false;
        }
    }

    auto* const workToDo = &work;
    try
    {
        // Task-based, so that a failed request is observed here too (the library treats an
        // unobserved failure as fatal), whether or not anybody still waits for it.
        start().then ([pending, workToDo] (pplx::task<Reply> reply) {
            const std::lock_guard<std::mutex> guard (pending->lock);
            try
            {
                if constexpr (std::is_void_v<Reply>)
                {
                    // get(), not wait(): a cancelled request must count as failed, and wait()
                    // reports a cancellation only through its return value.
                    reply.get();
                    if (! pending->abandoned)
                        (*workToDo)();
                }
                else
                {
                    const Reply value = reply.get();
                    if (! pending->abandoned)
                        (*workToDo) (value);
                }
                pending->succeeded = ! pending->abandoned;
            }
            catch (...)
            {
                pending->failure = PendingCall::failureOf (std::current_exception(), pending->refusal);
            }
            pending->replyDone = true;
            pending->changed.notify_all();
        });
    }
    catch (...)
    {
        std::string refusal;
        reportFailure (PendingCall::failureOf (std::current_exception(), refusal), refusal);
        return false;
    }

    std::unique_lock<std::mutex> lock (pending->lock);
    pending->changed.wait (lock, [&] { return pending->replyDone || pending->stopped; });
    if (! pending->replyDone)
    {
        // The reply may still come; the continuation then drops it.
        pending->abandoned = true;
        lastCallOnThisThreadGotNoReply = true;
        return false;
    }
    reportFailure (pending->failure, pending->refusal);
    return pending->succeeded;
}

void AKAPIWrapper::reportFailure (int failure, const std::string& refusal)
{
    // On the calling thread: the flag is the caller's, and the log line is its call's.
    if (failure == PendingCall::noReply)
        lastCallOnThisThreadGotNoReply = true;
    else if (failure == PendingCall::refused)
        // Our own refusal, not the service's answer (whose texts may carry what a log must not).
        addLogMessage ("Content service: " + juce::String::fromUTF8 (refusal.c_str()));
}

bool AKAPIWrapper::waitForServiceName (const std::shared_ptr<PendingCall>& pending) const
{
    if (serviceHost.empty())
        return true;

    NameLookup::lookUp (serviceHost, servicePort, pending);
    std::unique_lock<std::mutex> lock (pending->lock);
    pending->changed.wait_for (lock, serviceConfiguration.requestTimeLimit, [&] { return pending->nameDone || pending->stopped; });
    const bool resolved = pending->nameDone && pending->nameResolved && ! pending->stopped;
    // No address for the name, no answer in time, or shut down: the service was not reached.
    if (! resolved)
        lastCallOnThisThreadGotNoReply = true;
    return resolved;
}

bool AKAPIWrapper::lastCallGotNoReply()
{
    return lastCallOnThisThreadGotNoReply;
}

utility::string_t AKAPIWrapper::userAgent() const
{
    return configuration->getUserAgent();
}

// ---- Reachability ----

bool AKAPIWrapper::isInternetAvailable()
{
    const CallScope call (*this);
    if (! call.isAdmitted())
        return false;
    const bool reachable = reachability.connect (serviceConfiguration.reachabilityHost.toStdString(),
                                                 serviceConfiguration.reachabilityPort,
                                                 serviceConfiguration.reachabilityTimeLimit);
    online.store (reachable);
    return reachable;
}

bool AKAPIWrapper::isOnline() const
{
    return online.load();
}

// ---- Session ----

TokensDescription AKAPIWrapper::getTokens() const
{
    const std::lock_guard<std::mutex> lock (sessionLock);
    return session;
}

bool AKAPIWrapper::hasAccessToken() const
{
    const std::lock_guard<std::mutex> lock (sessionLock);
    return session.hasToken();
}

bool AKAPIWrapper::hasFreshTokens() const
{
    return getTokens().isFresh();
}

void AKAPIWrapper::setAuthorizationHeader (const TokensDescription& tokens)
{
    const std::lock_guard<std::mutex> lock (sessionLock);
    session = tokens;
    applyAuthorizationHeader();
}

bool AKAPIWrapper::stampSession (const juce::String& token, const juce::String& timeStamp)
{
    const std::lock_guard<std::mutex> lock (sessionLock);
    if (! session.hasToken() || session.token != token)
        return false;
    session.timeStamp = timeStamp;
    return true;
}

void AKAPIWrapper::clearTokens()
{
    setAuthorizationHeader (TokensDescription());
}

void AKAPIWrapper::applyAuthorizationHeader()
{
    // "Bearer " alone, or the previous user's token, must never go out once nobody is
    // signed in: no token, no header.
    const auto token = utilityText (session.token);
    if (token.empty())
        configuration->removeDefaultHeader (kAuthorization);
    else
        configuration->setDefaultHeader (kAuthorization, "Bearer " + token);
}

// ---- Requests ----

TokensDescription AKAPIWrapper::userLogin (const juce::String& userName, const juce::String& password)
{
    const CallScope call (*this);
    if (! call.isAdmitted())
        return {};

    std::string passwordBytes = password.toStdString();
    utility::string_t passwordText = toUtilityString (passwordBytes);

    auto loginInfo = std::make_shared<model::UserLoginInfo>();
    loginInfo->setUsername (utilityText (userName));
    loginInfo->setPassword (passwordText);

    TokensDescription result;
    callAndWait<std::shared_ptr<model::User>> (
        call, [&] { return user->userLogin (userAgent(), loginInfo); },
        [&] (const std::shared_ptr<model::User>& reply) { result = tokensFromUser (reply, userName); });

    // Our own copies of the password go now: the model's is overwritten in its own buffer,
    // which an assignment of the same length reuses.
    wipe (passwordBytes);
    wipe (passwordText);
    loginInfo->setPassword (passwordText);

    setAuthorizationHeader (result);
    return result;
}

bool AKAPIWrapper::userLogout() const
{
    const CallScope call (*this);
    bool loggedOut = false;
    callAndWait<void> (
        call, [&] { return user->userLogout (userAgent()); },
        [&] { loggedOut = true; });
    return loggedOut;
}

bool AKAPIWrapper::checkLoginStatus() const
{
    const CallScope call (*this);
    if (! call.isAdmitted() || ! hasAccessToken())
        return false;

    bool known = false;
    callAndWait<std::shared_ptr<model::UserLoginStatus>> (
        call, [&] { return user->userLoginstatus (userAgent()); },
        [&] (const std::shared_ptr<model::UserLoginStatus>& reply) { known = reply != nullptr && reply->getStatus() != 0; });
    return known;
}

bool AKAPIWrapper::refreshTokens()
{
    const CallScope call (*this);
    if (! call.isAdmitted())
        return false;

    juce::String refreshedToken;
    {
        const std::lock_guard<std::mutex> lock (sessionLock);
        if (! session.hasToken())
            return false;
        refreshedToken = session.token;
    }

    bool refreshed = false;
    callAndWait<std::shared_ptr<model::RefreshResponse>> (
        call, [&] { return user->userRefresh (userAgent()); },
        [&] (const std::shared_ptr<model::RefreshResponse>& reply) {
            const auto token = reply != nullptr ? UTF8Text::checked (reply->getToken()).value_or (juce::String()) : juce::String();
            // A reply without a token would sign the user out unasked.
            if (token.isEmpty())
                return;
            const std::lock_guard<std::mutex> lock (sessionLock);
            // A log-out or log-in while the request ran wins over its answer.
            if (session.token != refreshedToken)
                return;
            session.token = token;
            applyAuthorizationHeader();
            refreshed = true;
        });
    return refreshed;
}

template <class Preview, class Description, class Start, class Convert>
bool AKAPIWrapper::fetchPreviews (Start&& start, Convert&& convert, const std::function<void (const std::vector<Description>&)>& callback) const
{
    const CallScope call (*this);
    std::vector<Description> previews;
    bool succeeded = callAndWait<std::vector<std::shared_ptr<Preview>>> (
        call,
        start,
        [&] (const std::vector<std::shared_ptr<Preview>>& reply) {
            for (const auto& preview : reply)
                previews.push_back (convert (preview));
        });

    try
    {
        if (callback)
            callback (previews);
    }
    catch (...)
    {
        succeeded = false;
    }
    return succeeded;
}

bool AKAPIWrapper::getRoomPreviews (const SpacesCallback& callback) const
{
    return fetchPreviews<model::RoomPreview, SpaceContentDescription> (
        [&] { return rooms->findAllRooms (userAgent()); },
        [] (const auto& preview) { return spaceDescriptionFromRoomPreview (preview); },
        callback);
}

bool AKAPIWrapper::getHeadphonesPreviews (const HeadphonesCallback& callback) const
{
    return fetchPreviews<model::HeadphoneEmulationPreview, HeadphonesContentDescription> (
        [&] { return headphones->findAllHeadphoneEmulations (userAgent()); },
        [] (const auto& preview) { return headphonesDescriptionFromPreview (preview); },
        callback);
}

void AKAPIWrapper::getBinauralProfiles (const BinauralProfilesCallback& callback) const
{
    const CallScope call (*this);
    callAndWait<std::vector<std::shared_ptr<model::BinauralProfile>>> (
        call,
        [&] { return binauralProfiles->findAllBinauralProfiles (userAgent()); },
        [&] (const std::vector<std::shared_ptr<model::BinauralProfile>>& reply) {
            std::vector<BinauralProfileDescription> profiles;
            for (const auto& profile : reply)
            {
                auto record = binauralProfileDescriptionFromModel (profile);
                if (record.isDefaultProfile || record.isUserProfile)
                    profiles.push_back (std::move (record));
            }
            if (callback)
                callback (profiles);
        });
}

void AKAPIWrapper::getHeadphoneCompensationsBundle (const CompensationBundleCallback& callback)
{
    const CallScope call (*this);
    callAndWait<std::vector<std::shared_ptr<model::HeadphoneCompensationsBundle>>> (
        call,
        [&] { return compensationBundle->findCompensationsBundle (userAgent()); },
        [&] (const std::vector<std::shared_ptr<model::HeadphoneCompensationsBundle>>& reply) {
            if (! reply.empty() && callback)
                callback (compensationBundleDescriptionFromModel (reply.front()));
        });
}

juce::URL AKAPIWrapper::getFullFileDownloadLink (long long itemId, eDCType kind, juce::String* zipFileMD5)
{
    if (zipFileMD5 != nullptr)
        *zipFileMD5 = {};
    const CallScope call (*this);
    if (kind != eDCSpace && kind != eDCHeadphones)
        return {};

    juce::URL link;
    juce::String checksum;
    const bool succeeded = callAndWait<std::shared_ptr<model::ContentDownloadLink>> (
        call,
        [&] {
            return kind == eDCSpace ? rooms->downloadRoomData (itemId, userAgent())
                                    : headphones->downloadHeadphoneEmulationData (itemId);
        },
        [&] (const std::shared_ptr<model::ContentDownloadLink>& reply) {
            link = downloadLinkToUrl (reply);
            checksum = UTF8Text::checked (reply->getZipFileMD5()).value_or (juce::String());
        });

    if (! succeeded)
        return {};
    if (zipFileMD5 != nullptr)
        *zipFileMD5 = checksum;
    return link;
}

void AKAPIWrapper::getLatestNews (const NewsCallback& callback) const
{
    const CallScope call (*this);
    callAndWait<std::shared_ptr<model::News>> (
        call, [&] { return news->getNews (userAgent()); },
        [&] (const std::shared_ptr<model::News>& reply) {
            auto record = newsDescriptionFromModel (reply);
            if (callback)
                callback (std::move (record));
        });
}

void AKAPIWrapper::checkSoftwareUpdate (const SoftwareUpdateCallback& callback) const
{
    const CallScope call (*this);
    callAndWait<std::shared_ptr<model::SoftwareUpdate>> (
        call, [&] { return update->getUpdate (userAgent()); },
        [&] (const std::shared_ptr<model::SoftwareUpdate>& reply) {
            auto record = softwareUpdateDescriptionFromModel (reply);
            if (callback)
                callback (std::move (record));
        });
}

// ---- Usage events ----

void AKAPIWrapper::sendTrackEvent (std::shared_ptr<model::TrackEvent> event)
{
    const CallScope call (*this);
    callAndWait<std::shared_ptr<model::TrackResponse>> (
        call, [&] { return track->trackEvent (userAgent(), event); },
        [] (const std::shared_ptr<model::TrackResponse>&) {});
}

void AKAPIWrapper::sendLogInTrackEventSync (int userId)
{
    sendTrackEvent (eventOfType ("login", userId));
}

void AKAPIWrapper::sendLogOutTrackEventSync (int userId)
{
    sendTrackEvent (eventOfType ("logout", userId));
}

void AKAPIWrapper::sendSelectContentTrackEventSync (ContentDescriptionVariant item, int userId)
{
    const auto content = selectedContentOf (item);
    if (content.type == nullptr)
        return;

    auto event = eventOfType ("select_content", userId);
    event->setContentType (content.type);
    event->setContentName (utilityText (content.name));
    event->setContentId (lowBits (content.id));
    sendTrackEvent (event);
}

void AKAPIWrapper::sendSessionLegnthEventSync (int userId, int sessionSeconds, int bypassSeconds)
{
    auto event = eventOfType ("timer", userId);
    event->setContentType ("application");
    event->setEventAttributes ({ attribute ("session_duration", sessionSeconds), attribute ("bypass_duration", bypassSeconds) });
    sendTrackEvent (event);
}

// ---- Shutting down ----

void AKAPIWrapper::shutdown()
{
    std::vector<std::shared_ptr<PendingCall>> waiting;
    {
        const std::lock_guard<std::mutex> lock (callsLock);
        shutDown = true;
        waiting = pendingCalls;
    }
    // Outside the facade's lock: a continuation may be inside a call's work, which may make a
    // call of its own.
    for (const auto& call : waiting)
        call->stop();
    cancellation.cancel();
    reachability.stop();
}

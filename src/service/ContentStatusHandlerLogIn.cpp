#include "service/ContentStatusHandler.h"

#include "content/CompensationFiles.h"
#include "content/VeldhallDCParserDownloader.h"
#include "platform/PlatformServices.h"
#include "processor/foundation/InterfaceTexts.h"
#include "processor/foundation/JSONFileStore.h"
#include "service/ContentStatusHandlerInternals.h"

#include <algorithm>

#if ! JUCE_WINDOWS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace ContentStatusHandlerInternals;

namespace
{
const char* const kAccountFolderName = "Account";
const char* const kTokensFileName = "Tokens.json";

/** Overwrites the bytes so that the password does not linger in freed memory. */
void wipe (std::vector<char>& bytes)
{
    volatile char* data = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i)
        data[i] = 0;
}

/** Makes sure the file exists and is owner-only before anything is written into it (the store
    keeps the permissions of the file it replaces, its temporary included). True when it had to
    be created. */
bool prepareOwnerOnlyFile (const juce::File& file)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (file);
    return false;
#else
    const auto path = file.getFullPathName().toRawUTF8();
    const int fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
    {
        ::close (fd);
        return true;
    }
    struct stat status
    {
    };
    if (::lstat (path, &status) == 0 && S_ISREG (status.st_mode) && (status.st_mode & 0077) != 0)
        ::chmod (path, 0600);
    return false;
#endif
}
} // namespace

// ---- Session ---------------------------------------------------------------------------------

juce::File ContentStatusHandler::getTokensFile()
{
    const auto root = PlatformServices::getUserLibraryRoot();
    if (root == juce::File())
        return {};
    return root.getChildFile (kAccountFolderName).getChildFile (kTokensFileName);
}

TokensDescription ContentStatusHandler::loadTokens (bool& loaded)
{
    TokensDescription tokens;
    {
        const std::lock_guard<std::mutex> guard (tokensFileLock);
        const auto file = getTokensFile();
        if (file != juce::File() && file.exists())
        {
            juce::var value;
            if (readEncryptedJSONFile (file, value, wrapper->getServiceConfiguration().tokensFileKey).wasOk())
            {
                tokens = TokensDescription::fromVar (value);
                loaded = true;
            }
        }
    }

    wrapper->setAuthorizationHeader (tokens);
    if (tracker != nullptr)
        tracker->setUserId (tokens.user_id);
    return wrapper->getTokens();
}

juce::String ContentStatusHandler::saveTokens (const TokensDescription& tokens)
{
    const std::lock_guard<std::mutex> guard (tokensFileLock);
    const auto file = getTokensFile();
    if (file == juce::File())
        return "No documents folder";

    juce::String error;
    if (! file.getParentDirectory().isDirectory())
        error = createOwnerOnlyFolder (file.getParentDirectory());
    if (error.isNotEmpty())
        return error;

    auto stamped = tokens;
    stamped.timeStamp = juce::Time (PlatformServices::currentTimeMillis()).toISO8601 (true);

    const bool created = prepareOwnerOnlyFile (file);
    const auto result = writeEncryptedJSONFile (file, stamped.toVar(), wrapper->getServiceConfiguration().tokensFileKey);
    if (result.failed())
    {
        if (created)
            file.deleteFile();
        return result.getErrorMessage();
    }

    // Without this the session in memory would keep the stamp of the file it was loaded from
    // (or none after a log-in), and an offline pass soon after would drop a session just saved.
    wrapper->stampSession (stamped.token, stamped.timeStamp);
    return {};
}

TokensDescription ContentStatusHandler::getTokens() const
{
    return wrapper->getTokens();
}

bool ContentStatusHandler::refreshAndSaveTokens()
{
    const bool refreshed = wrapper->refreshTokens();
    if (refreshed)
        saveTokens (wrapper->getTokens());
    return refreshed;
}

bool ContentStatusHandler::logOut()
{
    wrapper->userLogout();
    if (tracker != nullptr)
    {
        tracker->sendLogOutEvent();
        tracker->setUserId (0);
    }
    wrapper->clearTokens();

    const std::lock_guard<std::mutex> guard (tokensFileLock);
    const auto file = getTokensFile();
    if (file != juce::File())
        file.deleteFile();
    return true;
}

void ContentStatusHandler::logOutAsync (std::function<void()> onDone)
{
    loginThread->startLogOut (std::move (onDone));
}

bool ContentStatusHandler::logInAsync (const juce::String& userName, const juce::String& password)
{
    return loginThread->startLogIn (userName, password);
}

TokensDescription ContentStatusHandler::logIn (const juce::String& userName, const juce::String& password)
{
    finishLogIn (wrapper->userLogin (userName, password));
    return wrapper->getTokens();
}

void ContentStatusHandler::finishLogIn (const TokensDescription& result)
{
    if (result.loginSuccessful)
        saveTokens (result);
    const auto session = wrapper->getTokens();
    notifyListener ([&] (ContentStatusListener& l) { l.loginDataChanged (session); });
}

void ContentStatusHandler::reportClearedSession()
{
    wrapper->clearTokens();
    const auto session = wrapper->getTokens();
    notifyListener ([&] (ContentStatusListener& l) { l.loginDataChanged (session); });
}

std::vector<char> ContentStatusHandler::copyOfPasswordBufferForTesting() const
{
    return loginThread->copyOfPasswordBuffer();
}

// ---- Downloads -------------------------------------------------------------------------------

int ContentStatusHandler::startItemDownload (juce::int64 itemId, eDCType kind, const juce::URL& link, const juce::String& md5,
                                             juce::StringArray& errors, ContentDescriptionVariant item)
{
    if (downloader == nullptr)
    {
        errors.add ("Could not start downloading, task problem");
        return -1;
    }
    return downloader->startDownload (itemId, kind, link, errors, std::move (item), md5);
}

int ContentStatusHandler::downloadContentItem (juce::int64 itemId, eDCType kind, juce::StringArray& errors, ContentDescriptionVariant item)
{
    juce::String md5;
    const auto link = wrapper->getFullFileDownloadLink (itemId, kind, &md5);
    return startItemDownload (itemId, kind, link, md5, errors, std::move (item));
}

void ContentStatusHandler::downloadContentItemAsync (juce::int64 itemId, eDCType kind, ContentDescriptionVariant item,
                                                     DownloadFailedCallback onFailed)
{
    downloadThread->add (itemId, kind, std::move (item), std::move (onFailed));
}

void ContentStatusHandler::cancelContentItemDownload (juce::int64 itemId)
{
    downloadThread->cancel (itemId);
    if (downloader != nullptr)
        downloader->cancelDownload (itemId);
}

void ContentStatusHandler::updateBinauralProfiles()
{
    wrapper->getBinauralProfiles ([this] (const std::vector<BinauralProfileDescription>& profiles) {
        for (const auto& profile : profiles)
        {
            juce::StringArray errors;
            startItemDownload (profile.ID, eDCBinauralProfile, juce::URL (profile.zipFileLink), profile.zipFileMD5, errors, profile);
        }
    });
}

void ContentStatusHandler::updateHeadphoneCompensations()
{
    wrapper->getHeadphoneCompensationsBundle ([this] (const HeadphoneCompensationBundleDescription& bundle) { updateCompensationsBundle (bundle); });
}

void ContentStatusHandler::updateCompensationsBundle (const HeadphoneCompensationBundleDescription& offered)
{
    const auto root = PlatformServices::getUserLibraryRoot();
    if (root == juce::File())
        return;
    const auto folder = root.getChildFile ("Compensations");
    if (! folder.isDirectory())
        folder.createDirectory();

    const auto file = folder.getChildFile ("CompensationsBundle.json");
    if (file.exists())
    {
        juce::var value;
        HeadphoneCompensationBundleDescription stored;
        if (readJSONFile (file, value).wasOk())
            stored = compensationBundleFromVar (value);
        if (stored.Version >= offered.Version)
            return;
    }

    juce::StringArray errors;
    startItemDownload (offered.ID, eDCCompensationBundle, juce::URL (offered.zipFileLink), offered.zipFileMD5, errors, offered);
}

// ---- Login thread ----------------------------------------------------------------------------

ContentStatusHandler::LoginThread::LoginThread (ContentStatusHandler& owner, AKAPIWrapper& facade)
    : juce::Thread (handlerThreadName ("login")), handler (owner), wrapper (facade)
{
}

ContentStatusHandler::LoginThread::~LoginThread()
{
    stopThread (-1);
    const std::lock_guard<std::mutex> guard (jobsLock);
    wipePasswordLocked();
}

void ContentStatusHandler::LoginThread::wipePasswordLocked()
{
    wipe (pendingPassword);
}

void ContentStatusHandler::LoginThread::setCredentials (const juce::String& userName, const juce::String& password)
{
    const std::lock_guard<std::mutex> guard (jobsLock);
    setCredentialsLocked (userName, password);
}

void ContentStatusHandler::LoginThread::setCredentialsLocked (const juce::String& userName, const juce::String& password)
{
    wipePasswordLocked();
    pendingUserName = userName;
    const auto bytes = password.toRawUTF8();
    pendingPassword.assign (bytes, bytes + password.getNumBytesAsUTF8());
}

void ContentStatusHandler::LoginThread::startLocked (std::unique_lock<std::mutex>& lock)
{
    startUnlessBusy (*this, busy, lock);
}

bool ContentStatusHandler::LoginThread::startLogIn (const juce::String& userName, const juce::String& password)
{
    std::unique_lock<std::mutex> lock (jobsLock);
    if (busy)
        return false;
    setCredentialsLocked (userName, password);
    logInPending = true;
    startLocked (lock);
    return true;
}

void ContentStatusHandler::LoginThread::startLogOut (std::function<void()> onDone)
{
    std::unique_lock<std::mutex> lock (jobsLock);
    logOutsPending.push_back (std::move (onDone));
    startLocked (lock);
}

void ContentStatusHandler::LoginThread::attemptLogIn()
{
    juce::String userName;
    juce::String password;
    {
        const std::lock_guard<std::mutex> guard (jobsLock);
        userName = pendingUserName;
        password = juce::String::fromUTF8 (pendingPassword.data(), static_cast<int> (pendingPassword.size()));
    }
    const auto result = wrapper.userLogin (userName, password);
    const bool notReached = AKAPIWrapper::lastCallGotNoReply();
    {
        const std::lock_guard<std::mutex> guard (jobsLock);
        wipePasswordLocked();
    }
    password = {};
    if (notReached)
        handler.notifyListener ([] (ContentStatusListener& l) { l.serviceNotReached (ContentStatusListener::SilentRequest::logIn); });
    handler.finishLogIn (result);
}

void ContentStatusHandler::LoginThread::run()
{
    for (;;)
    {
        bool logIn = false;
        std::vector<std::function<void()>> logOuts;
        {
            const std::lock_guard<std::mutex> guard (jobsLock);
            logIn = logInPending && ! threadShouldExit();
            logInPending = false;
            logOuts.swap (logOutsPending);
            if (! logIn && logOuts.empty())
            {
                busy = false;
                return;
            }
        }

        if (logIn)
            attemptLogIn();

        // A log-out asked for is done also while shutting down: the local session must go.
        for (auto& onDone : logOuts)
        {
            handler.logOut();
            if (onDone)
                onDone();
        }
    }
}

std::vector<char> ContentStatusHandler::LoginThread::copyOfPasswordBuffer() const
{
    const std::lock_guard<std::mutex> guard (jobsLock);
    return pendingPassword;
}

// ---- Download request thread -----------------------------------------------------------------

ContentStatusHandler::DownloadRequestThread::DownloadRequestThread (ContentStatusHandler& owner, AKAPIWrapper& facade)
    : juce::Thread (handlerThreadName ("download requests")), handler (owner), wrapper (facade)
{
}

ContentStatusHandler::DownloadRequestThread::~DownloadRequestThread()
{
    stopThread (-1);
}

void ContentStatusHandler::DownloadRequestThread::add (juce::int64 itemId, eDCType kind, ContentDescriptionVariant item,
                                                       DownloadFailedCallback onFailed)
{
    std::unique_lock<std::mutex> lock (requestsLock);
    waiting.push_back ({ itemId, kind, std::move (item), std::move (onFailed) });
    startUnlessBusy (*this, busy, lock);
}

void ContentStatusHandler::DownloadRequestThread::cancel (juce::int64 itemId)
{
    const std::lock_guard<std::mutex> guard (requestsLock);
    waiting.erase (std::remove_if (waiting.begin(), waiting.end(), [itemId] (const Request& r) { return r.itemId == itemId; }), waiting.end());
    if (current == itemId)
        currentCancelled = true;
}

void ContentStatusHandler::DownloadRequestThread::run()
{
    for (;;)
    {
        Request request;
        {
            const std::lock_guard<std::mutex> guard (requestsLock);
            if (waiting.empty() || threadShouldExit())
            {
                waiting.clear();
                busy = false;
                return;
            }
            request = std::move (waiting.front());
            waiting.pop_front();
            current = request.itemId;
            currentCancelled = false;
        }

        juce::String md5;
        const auto link = wrapper.getFullFileDownloadLink (request.itemId, request.kind, &md5);
        // An empty link from a service that answered is the service's fault, and the download
        // manager says so; without an answer the user is to hear that the service is out of reach.
        const bool notReached = link.isEmpty() && AKAPIWrapper::lastCallGotNoReply();

        juce::StringArray errors;
        int result = 0;
        {
            // Held across the start, so that a cancel either comes first and is seen here, or
            // comes after and finds the download to cancel.
            const std::lock_guard<std::mutex> guard (requestsLock);
            const bool dropped = currentCancelled || threadShouldExit();
            current = 0;
            if (! dropped && notReached)
            {
                errors.add (kNoServiceConnectionText);
                result = -1;
            }
            else if (! dropped)
            {
                result = handler.startItemDownload (request.itemId, request.kind, link, md5, errors, std::move (request.item));
            }
        }
        if (result != 0 && request.onFailed)
            request.onFailed (request.itemId, errors);
    }
}

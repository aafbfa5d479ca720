// The session: the tokens file (owner-only, encrypted), log-in and log-out, and the login thread.
#include "service/ContentStatusHandler.h"

#include "platform/PlatformServices.h"
#include "processor/foundation/JSONFileStore.h"
#include "service/ContentStatusHandlerInternals.h"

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
    // The volatile pointer stops the compiler from removing the stores as dead writes. Only the
    // contents are zeroed; the vector keeps its size.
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
    // O_EXCL makes this fail when the file exists, so an existing file is never truncated.
    // O_NOFOLLOW refuses a symbolic link as the last path element. Mode 0600 gives owner-only read
    // and write, and the umask can only remove bits from it.
    const int fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
    {
        ::close (fd);
        // Returning true tells saveTokens that this call created the file, so a failed write
        // should remove it.
        return true;
    }
    struct stat status
    {
    };
    // lstat does not follow links, so only a regular file with group or other bits set is
    // tightened. A file that is already owner-only is left as is, and a chmod failure is ignored.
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
    // Without a documents folder an empty File is returned, and the callers here check for it
    // before touching the disk.
    if (root == juce::File())
        return {};
    return root.getChildFile (kAccountFolderName).getChildFile (kTokensFileName);
}

TokensDescription ContentStatusHandler::loadTokens (bool& loaded)
{
    // A missing, unreadable or undecipherable file leaves this default record in place. loaded is
    // only ever set to true, so the caller must initialise it to false.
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

    // The facade receives whichever record results, so a failed load replaces any earlier session
    // with the default one.
    wrapper->setAuthorizationHeader (tokens);
    if (tracker != nullptr)
        tracker->setUserId (tokens.user_id);
    // The facade's copy is returned rather than tokens itself.
    return wrapper->getTokens();
}

juce::String ContentStatusHandler::saveTokens (const TokensDescription& tokens)
{
    // The lock is held across folder creation, permission setup and the write, so loadTokens and
    // logOut never run in between.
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
    // Only the copy carries the stamp, in ISO 8601 with dividers; the caller's record is left
    // unchanged.
    stamped.timeStamp = juce::Time (PlatformServices::currentTimeMillis()).toISO8601 (true);

    // The file is made owner-only before writing, so the encrypted store replaces a file whose
    // permissions are already restricted.
    const bool created = prepareOwnerOnlyFile (file);
    const auto result = writeEncryptedJSONFile (file, stamped.toVar(), wrapper->getServiceConfiguration().tokensFileKey);
    if (result.failed())
    {
        // Only a file created by this call is removed; a file that existed before is kept.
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
    // The save happens only after a successful refresh, and its error is ignored, so the return
    // value reflects the refresh alone.
    const bool refreshed = wrapper->refreshTokens();
    if (refreshed)
        saveTokens (wrapper->getTokens());
    return refreshed;
}

bool ContentStatusHandler::logOut()
{
    // The service log-out and the log-out event go out before the tracker id drops to 0 and the
    // session is cleared.
    wrapper->userLogout();
    if (tracker != nullptr)
    {
        tracker->sendLogOutEvent();
        tracker->setUserId (0);
    }
    wrapper->clearTokens();

    // Deleting under the file lock lets a save running on another thread finish first. A failed
    // delete is not reported.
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
    // The result is saved and reported on the calling thread before the session copy is returned.
    finishLogIn (wrapper->userLogin (userName, password));
    return wrapper->getTokens();
}

void ContentStatusHandler::finishLogIn (const TokensDescription& result)
{
    // A failed attempt is not saved, but the listener still receives the facade's current session.
    if (result.loginSuccessful)
        saveTokens (result);
    const auto session = wrapper->getTokens();
    notifyListener ([&] (ContentStatusListener& l) { l.loginDataChanged (session); });
}

void ContentStatusHandler::reportClearedSession()
{
    // The session is cleared before the copy is taken, so the listener receives the cleared state.
    wrapper->clearTokens();
    const auto session = wrapper->getTokens();
    notifyListener ([&] (ContentStatusListener& l) { l.loginDataChanged (session); });
}

std::vector<char> ContentStatusHandler::copyOfPasswordBufferForTesting() const
{
    return loginThread->copyOfPasswordBuffer();
}

// ---- Login thread ----------------------------------------------------------------------------

ContentStatusHandler::LoginThread::LoginThread (ContentStatusHandler& owner, AKAPIWrapper& facade)
    : juce::Thread (handlerThreadName ("login")), handler (owner), wrapper (facade)
{
}

ContentStatusHandler::LoginThread::~LoginThread()
{
    // The thread is joined before the wipe, so no attempt can be reading the buffer while it is
    // zeroed.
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
    // getNumBytesAsUTF8 excludes the terminator, so the buffer holds exactly the password's UTF-8
    // bytes. The old bytes were zeroed just above, before assign can reuse or reallocate the
    // storage.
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
    // While busy, the stored credentials are left alone, so a running attempt never has its
    // password swapped out.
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
    // Log-outs queue even while the thread is busy; each runs once, in order, with its own
    // callback.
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
        // The credentials are copied under the lock and the network call is made without it, so
        // setCredentials and startLogOut are not blocked meanwhile.
        password = juce::String::fromUTF8 (pendingPassword.data(), static_cast<int> (pendingPassword.size()));
    }
    const auto result = wrapper.userLogin (userName, password);
    // The flag is read immediately, before finishLogIn makes further facade calls.
    const bool notReached = AKAPIWrapper::lastCallGotNoReply();
    {
        const std::lock_guard<std::mutex> guard (jobsLock);
        // The buffer is wiped whether or not the attempt succeeded, and the local copy is cleared
        // right after.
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
            // While stopping, a pending log-in is skipped but its flag is still cleared. All
            // queued log-outs are taken at once by the swap.
            logIn = logInPending && ! threadShouldExit();
            logInPending = false;
            logOuts.swap (logOutsPending);
            if (! logIn && logOuts.empty())
            {
                // busy is cleared in the same locked step that finds both queues empty, so a later
                // start call sees the thread idle and starts it again.
                busy = false;
                return;
            }
        }

        // Within one round the log-in runs before the log-outs, so a log-out queued during an
        // attempt ends that attempt's session.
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
    // The copy is taken under the lock, so it never catches a wipe or assign halfway through.
    return pendingPassword;
}

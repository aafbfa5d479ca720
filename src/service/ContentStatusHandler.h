#pragma once

#include "content/ContentDescriptionVariant.h"
#include "content/HeadphoneCompensationBundleDescription.h"
#include "content/HeadphonesContentDescription.h"
#include "content/SpaceContentDescription.h"
#include "processor/foundation/ContentStatusListener.h"
#include "service/AKAPIWrapper.h"
#include "service/ServiceConfiguration.h"
#include "service/TokensDescription.h"
#include "service/UsageEventReporter.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class VeldhallDCParserDownloader;
class VeldhallDCLoader;

/**
    The plug-in's online session: owns the service facade, the usage-event tracker and the
    threads that talk to the service (the start-up pass, log-in and log-out, the update check
    and the editor's download requests), and reports what they learn through one
    ContentStatusListener.

    The session lives in the facade; Tokens.json (<documents>/ARNVEK/Aurelith/Account) keeps it
    across restarts, enciphered with the configuration's key text, owner-only (the folder too).

    Thread contract:
    - Entry calls come from the message thread (editor, processor timer), from the thread that
      builds and destroys the processor, and from the handler's own threads. None of the
      ...Async calls, checkForUpdates, runStartUpRoutine or cancelContentItemDownload waits for
      the network; logIn, logOut, refreshAndSaveTokens, downloadContentItem and
      stopStartUpRoutine do, so they never run on the message thread.
    - Every slot is called under the listener lock; clearStatusListener takes it, so it returns
      only after a slot running on another thread has returned, and no slot starts after it.
    - Reads and writes of Tokens.json are serialised by a lock of their own.
    - The destructor is bounded: it drops the listener, asks every thread to stop, gives usage
      events already running the configured grace, shuts the facade down (every request ends
      at once) and then joins its threads and the tracker's; it must not run on one of them.
*/
class ContentStatusHandler
{
public:
    /** Makes the tracker, given the handler's facade and the first user id. */
    using TrackerFactory = std::function<std::shared_ptr<UsageEventReporter> (AKAPIWrapper&, int initialUserId)>;
    /** Called on the handler's download worker when a requested download did not start. */
    using DownloadFailedCallback = std::function<void (juce::int64 itemId, const juce::StringArray& errors)>;

    /** The user id that usage events carry before a session is loaded. */
    static constexpr int kInitialTrackerUserId = 16252;

    /** The process's service configuration; no tracker when the factory is empty. */
    ContentStatusHandler (std::shared_ptr<VeldhallDCParserDownloader> downloader, std::shared_ptr<VeldhallDCLoader> loader,
                          const juce::String& pluginFormatName, TrackerFactory makeTracker = {});
    ContentStatusHandler (std::shared_ptr<VeldhallDCParserDownloader> downloader, std::shared_ptr<VeldhallDCLoader> loader,
                          const juce::String& pluginFormatName, const ServiceConfiguration& configuration,
                          const ClientDescription& clientDescription, TrackerFactory makeTracker = {});
    ~ContentStatusHandler();

    ContentStatusHandler (const ContentStatusHandler&) = delete;
    ContentStatusHandler& operator= (const ContentStatusHandler&) = delete;

    // ---- Listener ----
    void setStatusListener (ContentStatusListener* newListener);
    void clearStatusListener();

    // ---- Session ----
    /** Reads Tokens.json into the facade's session (the default one when it cannot be read)
        and gives the tracker its user id; returns a copy of the session. */
    TokensDescription loadTokens (bool& loaded);
    /** Writes the record, stamped with the current time, to Tokens.json; the facade's session
        takes the same stamp when it is still that record's. Empty on success, else the reason. */
    juce::String saveTokens (const TokensDescription& tokens);
    TokensDescription getTokens() const;
    bool refreshAndSaveTokens();
    /** The log-out sequence on the calling thread; always true. */
    bool logOut();
    /** The log-out sequence on the login thread, after an attempt that is running, then
        onDone there; returns at once. */
    void logOutAsync (std::function<void()> onDone = {});
    /** False, the stored credentials left alone, while the login thread is busy. */
    bool logInAsync (const juce::String& userName, const juce::String& password);
    /** One attempt on the calling thread; a copy of the session afterwards. */
    TokensDescription logIn (const juce::String& userName, const juce::String& password);

    // ---- Start-up pass and update check ----
    bool runStartUpRoutine();
    bool stopStartUpRoutine();
    bool isStartUpRoutineRunning() const;
    bool checkForUpdates();
    bool isUpdateCheckRunning() const;

    // ---- Downloads ----
    /** Asks for the item's link and starts its download, on the calling thread: 0 started, -1
        with a message appended to `errors`. */
    int downloadContentItem (juce::int64 itemId, eDCType kind, juce::StringArray& errors, ContentDescriptionVariant item);
    /** The same on the handler's download worker; onFailed there when the start fails. */
    void downloadContentItemAsync (juce::int64 itemId, eDCType kind, ContentDescriptionVariant item, DownloadFailedCallback onFailed);
    /** Drops a request that still waits for its link, then cancels the running download. */
    void cancelContentItemDownload (juce::int64 itemId);

    void updateBinauralProfiles();
    void updateHeadphoneCompensations();
    /** Starts the bundle's download unless Compensations/CompensationsBundle.json holds that
        version or a later one. */
    void updateCompensationsBundle (const HeadphoneCompensationBundleDescription& offered);

    std::shared_ptr<AKAPIWrapper> getWrapper() const { return wrapper; }
    std::shared_ptr<UsageEventReporter> getUsageEvents() const { return tracker; }

    /** <documents>/ARNVEK/Aurelith/Account/Tokens.json; empty without a documents folder. */
    static juce::File getTokensFile();

    /** What the login thread's password buffer holds now (for the check that it is wiped). */
    std::vector<char> copyOfPasswordBufferForTesting() const;

    // ---- Threads ----

    /** The start-up pass: reachability, the session, then, online and signed in, profiles,
        previews, automatic downloads, news, compensation bundle and update check. */
    class StartUpRoutine : public juce::Thread
    {
    public:
        StartUpRoutine (ContentStatusHandler& owner, AKAPIWrapper& facade);
        ~StartUpRoutine() override;
        void run() override;

    private:
        /** Of one kind: the folders to (re)load, the offered IDs, and the items to download
            by ascending Sort (the first offered of equal Sort only). */
        template <class Record>
        struct PreviewPass
        {
            juce::StringArray folders;
            juce::Array<juce::int64> offeredIds;
            std::map<juce::int64, Record> autoDownloadQueue;
        };

        void storeSpacePreviews (const std::vector<SpaceContentDescription>& offered, PreviewPass<SpaceContentDescription>& pass);
        void storeHeadphonesPreviews (const std::vector<HeadphonesContentDescription>& offered, PreviewPass<HeadphonesContentDescription>& pass);
        template <class Record, class Store, class ToVar>
        void storePreviews (const std::vector<Record>& offered, PreviewPass<Record>& pass, eDCType kind, Store store, ToVar toVar);
        template <class Record>
        void runAutoDownloads (const PreviewPass<Record>& pass, eDCType kind);
        /** True (after the finishing slot) when the pass is to end here. */
        bool exitRequested();
        void finish();

        ContentStatusHandler& handler;
        AKAPIWrapper& wrapper;
        JUCE_DECLARE_NON_COPYABLE (StartUpRoutine)
    };

    /** Log-in attempts and log-out sequences, one after the other. The password waits in a
        buffer of its own, wiped as soon as the attempt has sent it and on destruction. */
    class LoginThread : public juce::Thread
    {
    public:
        LoginThread (ContentStatusHandler& owner, AKAPIWrapper& facade);
        ~LoginThread() override;

        /** Replaces the pending credentials (wiping the old password). */
        void setCredentials (const juce::String& userName, const juce::String& password);
        /** Stores the credentials and starts an attempt; false, nothing changed, while busy. */
        bool startLogIn (const juce::String& userName, const juce::String& password);
        /** Queues a log-out sequence after whatever runs. */
        void startLogOut (std::function<void()> onDone);
        /** One attempt with the stored credentials, on the calling thread. */
        void attemptLogIn();
        void run() override;

        std::vector<char> copyOfPasswordBuffer() const;

    private:
        /** Call with jobsLock held: marks the thread busy and starts it unless it runs. */
        void startLocked (std::unique_lock<std::mutex>& lock);
        void setCredentialsLocked (const juce::String& userName, const juce::String& password);
        void wipePasswordLocked();

        ContentStatusHandler& handler;
        AKAPIWrapper& wrapper;
        mutable std::mutex jobsLock;
        juce::String pendingUserName;
        std::vector<char> pendingPassword;
        bool logInPending = false;
        std::vector<std::function<void()>> logOutsPending;
        bool busy = false;
        JUCE_DECLARE_NON_COPYABLE (LoginThread)
    };

    class CheckForUpdatesThread : public juce::Thread
    {
    public:
        CheckForUpdatesThread (ContentStatusHandler& owner, AKAPIWrapper& facade);
        ~CheckForUpdatesThread() override;
        void run() override;

    private:
        ContentStatusHandler& handler;
        AKAPIWrapper& wrapper;
        JUCE_DECLARE_NON_COPYABLE (CheckForUpdatesThread)
    };

    /** The editor's download requests, in order: link, then start. */
    class DownloadRequestThread : public juce::Thread
    {
    public:
        DownloadRequestThread (ContentStatusHandler& owner, AKAPIWrapper& facade);
        ~DownloadRequestThread() override;

        void add (juce::int64 itemId, eDCType kind, ContentDescriptionVariant item, DownloadFailedCallback onFailed);
        void cancel (juce::int64 itemId);
        void run() override;

    private:
        struct Request
        {
            juce::int64 itemId = 0;
            eDCType kind = eDCNone;
            ContentDescriptionVariant item;
            DownloadFailedCallback onFailed;
        };

        ContentStatusHandler& handler;
        AKAPIWrapper& wrapper;
        std::mutex requestsLock;
        std::deque<Request> waiting;
        juce::int64 current = 0;
        bool currentCancelled = false;
        bool busy = false;
        JUCE_DECLARE_NON_COPYABLE (DownloadRequestThread)
    };

private:
    /** Calls the slot under the listener lock, when a listener is set. */
    template <class Slot>
    void notifyListener (Slot&& slot)
    {
        const std::lock_guard<std::recursive_mutex> guard (listenerLock);
        if (listener != nullptr)
            slot (*listener);
    }

    /** What the login thread does with an attempt's result. */
    void finishLogIn (const TokensDescription& result);
    /** Ends the pass with a cleared session, reported through slot 0. */
    void reportClearedSession();
    int startItemDownload (juce::int64 itemId, eDCType kind, const juce::URL& link, const juce::String& md5,
                           juce::StringArray& errors, ContentDescriptionVariant item);

    std::shared_ptr<VeldhallDCParserDownloader> downloader;
    std::shared_ptr<VeldhallDCLoader> loader;
    mutable std::recursive_mutex listenerLock;
    ContentStatusListener* listener = nullptr;
    std::shared_ptr<AKAPIWrapper> wrapper;
    std::shared_ptr<StartUpRoutine> startUpRoutine;
    std::shared_ptr<LoginThread> loginThread;
    std::shared_ptr<CheckForUpdatesThread> updateThread;
    std::shared_ptr<DownloadRequestThread> downloadThread;
    std::shared_ptr<UsageEventReporter> tracker;
    std::mutex tokensFileLock;
};

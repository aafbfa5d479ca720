/*
 * Provides the shared fixture for the status handler tests. Environment moves the documents, home,
 * cache, factory and temporary locations into a per-test folder and removes proxy variables.
 * servePictures gives the service the images its catalogues name. RecordingListener and
 * RecordingTracker capture what the handler reports, behind mutexes because reports arrive on the
 * handler's threads. HandlerRig wires a downloader, a loader, that tracker and that listener into
 * a ContentStatusHandler and destroys the handler first. configurationFor points the handler at
 * the running service or at an unused port, and serviceRoutes and countPath read the service's
 * request log.
 */
#pragma once

// What the status handler's tests share: a test's own folders, the stand-in service with the
// pictures its catalogues name, a listener and a tracker that record what reaches them, and a
// handler wired to all of them.

#include "content/VeldhallDCLoader.h"
#include "content/VeldhallDCParserDownloader.h"
#include "service/ContentStatusHandler.h"
#include "service/SoftwareUpdateDescription.h"

#include "support/ConnectionCountingPort.h"
#include "support/LoopbackPort.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/StandInContentService.h"
#include "support/TemporaryFolder.h"

#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace handler_test
{
using test_support::StandInContentService;
using Reply = StandInContentService::Reply;

/** The test's documents, home, cache, factory and temporary folders, and no proxy. */
struct Environment
{
    Environment()
    {
        // Proxy variables from the outer environment are removed so they cannot route the loopback
        // requests elsewhere.
        for (const char* name : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "no_proxy", "NO_PROXY" })
            ::unsetenv (name);
        // Members initialise before this body, so TMPDIR already names this folder; it is created
        // here.
        tempRoot.createDirectory();
        // Test timeouts for the downloader, reset to 0, 0 by the destructor.
        Downloader::setTimeoutsForTesting (20000, 60000);
    }
    ~Environment() { Downloader::setTimeoutsForTesting (0, 0); }

    // Declared first, so the paths below can be taken from it and it is destroyed after the
    // variables have restored the outer environment.
    testsupport::TemporaryFolder temp;
    const juce::File documents = temp.child ("home/Documents");
    const juce::File tempRoot = temp.child ("tmp");
    testsupport::ScopedEnvironmentVariable documentsVariable { "AURELITH_DOCUMENTS_DIR", documents.getFullPathName().toStdString() };
    testsupport::ScopedEnvironmentVariable factoryVariable { "AURELITH_FACTORY_CONTENT_DIR", temp.child ("factory").getFullPathName().toStdString() };
    testsupport::ScopedEnvironmentVariable homeVariable { "HOME", temp.child ("home").getFullPathName().toStdString() };
    testsupport::ScopedEnvironmentVariable cacheVariable { "XDG_CACHE_HOME", temp.child ("home/.cache").getFullPathName().toStdString() };
    testsupport::ScopedEnvironmentVariable tmpVariable { "TMPDIR", tempRoot.getFullPathName().toStdString() };

    // Every library folder the rig and the tests use sits under documents.
    juce::File userRoot() const { return documents.getChildFile ("ARNVEK/Aurelith"); }
    juce::File userKind (const char* name) const { return userRoot().getChildFile (name); }
};

// Encodes a solid orange RGB image of the given size as JPEG and returns the bytes as a string the
// service can serve.
inline std::string jpegBytes (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

/** Every picture the catalogue fixtures name, so that previews and news store. */
inline void servePictures (StandInContentService& service)
{
    // One small JPEG is served under every name, the .png tiles included.
    const auto picture = jpegBytes (8, 4);
    for (const char* name : { "rooms/1042/tile.png", "rooms/1042/large.jpg", "rooms/1077/tile.png", "rooms/1077/large.jpg", "hp/2001/tile.png",
                              "hp/2001/large.jpg", "hp/2002/tile.png", "hp/2002/large.jpg", "news/77/header.jpg" })
        service.setFile (name, picture);
}

/** Each slot as a short text, in order of arrival: "0:<token>", "1:<ids>|<folder count>",
    "2:...", "3", "4", "5", "6:<version>". */
class RecordingListener : public ContentStatusListener
{
public:
    void loginDataChanged (TokensDescription tokens) override { note ("0:" + tokens.token.toStdString(), tokens); }
    void spacesPreviewsReceived (const juce::StringArray& folders, const juce::Array<juce::int64>& ids) override
    {
        notePreviews ('1', folders, ids);
    }
    void headphonesPreviewsReceived (const juce::StringArray& folders, const juce::Array<juce::int64>& ids) override
    {
        notePreviews ('2', folders, ids);
    }
    void newsUpdated() override { note ("3"); }
    void startUpRoutineStarted() override { note ("4"); }
    void startUpRoutineFinished() override { note ("5"); }
    void softwareUpdateAvailable (SoftwareUpdateDescription update) override
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            // The thread id is stored before the slot, so it is already there when "6:" can be
            // seen.
            updateThreads.push_back (std::this_thread::get_id());
        }
        note ("6:" + update.getVersionString().toStdString());
    }
    /** Kept apart from the other slots, whose sequences the tests compare. */
    void serviceNotReached (SilentRequest request) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        silent.push_back (request);
    }

    std::vector<SilentRequest> silentRequests() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return silent;
    }

    std::vector<std::string> slots() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return received;
    }

    /** The slots' first characters joined by ",": "4,0,5". */
    std::string sequence() const
    {
        std::string result;
        for (const auto& slot : slots())
            result += (result.empty() ? "" : ",") + slot.substr (0, 1);
        return result;
    }

    // Counts the slots that start with prefix and waits until count of them have arrived or the
    // timeout has passed, returning false on timeout; counting every match lets runPass wait for
    // the n-th "5".
    bool waitFor (const std::string& prefix, int count = 1, std::chrono::milliseconds timeout = std::chrono::seconds (30)) const
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, timeout, [&] {
            int found = 0;
            for (const auto& slot : received)
                found += slot.rfind (prefix, 0) == 0 ? 1 : 0;
            return found >= count;
        });
    }

    TokensDescription lastTokens() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return tokens;
    }
    juce::StringArray spaceFolders() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return folders[0];
    }
    std::vector<std::thread::id> updateThreadIds() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return updateThreads;
    }

private:
    // Appends the slot and, for slot 0, keeps the session that came with it; waiters are notified
    // after the lock is released.
    void note (std::string slot, const TokensDescription& session = {})
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            received.push_back (std::move (slot));
            if (received.back()[0] == '0')
                tokens = session;
        }
        changed.notify_all();
    }

    // Formats ids joined by commas, then the folder count: ids 5 and 7 with two folders give
    // "1:5,7|2"; folders are kept per slot, with index 0 for spaces and 1 for headphones.
    void notePreviews (char slot, const juce::StringArray& itemFolders, const juce::Array<juce::int64>& ids)
    {
        std::string text (1, slot);
        text += ":";
        for (int i = 0; i < ids.size(); ++i)
            text += (i == 0 ? "" : ",") + std::to_string (ids[i]);
        text += "|" + std::to_string (itemFolders.size());
        {
            const std::lock_guard<std::mutex> guard (lock);
            folders[slot == '1' ? 0 : 1] = itemFolders;
        }
        note (text);
    }

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<std::string> received;
    TokensDescription tokens;
    juce::StringArray folders[2];
    std::vector<std::thread::id> updateThreads;
    std::vector<SilentRequest> silent;
};

/** Records the user id it is given and the user id of each log-out event. */
class RecordingTracker : public UsageEventReporter
{
public:
    void setUserId (int id) override { userId = id; }
    int getUserId() const override { return userId; }
    void sendLogOutEvent() override
    {
        const std::lock_guard<std::mutex> guard (lock);
        logOutUserIds.push_back (userId);
    }
    void finishRunningEvents (std::chrono::milliseconds grace) override { finishGrace = grace; }
    // waitedAfterGrace becomes true only if finishRunningEvents ran first, since finishGrace
    // starts at -1.
    void waitForEventThreads() override { waitedAfterGrace = finishGrace.count() >= 0; }

    std::vector<int> logOuts() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return logOutUserIds;
    }

    // Atomic because the handler's threads and the test both write and read it.
    std::atomic<int> userId { 0 };
    std::chrono::milliseconds finishGrace { -1 };
    bool waitedAfterGrace = false;

private:
    mutable std::mutex lock;
    std::vector<int> logOutUserIds;
};

/** "METHOD route" of each request below the service path, in order. */
inline std::vector<std::string> serviceRoutes (const StandInContentService& service)
{
    // Requests outside servicePath, such as file downloads, are left out.
    std::vector<std::string> routes;
    for (const auto& request : service.requests())
        if (request.path.rfind (StandInContentService::servicePath, 0) == 0)
            routes.push_back (request.method + " " + request.route());
    return routes;
}

// Counts requests whose path equals the given one exactly; a prefix is not a match.
inline int countPath (const StandInContentService& service, const std::string& path)
{
    int count = 0;
    for (const auto& request : service.requests())
        count += request.path == path ? 1 : 0;
    return count;
}

// A successful session for the service's known user, with the given token and the log-out token
// L1, which the session-file tests read back.
inline TokensDescription signedIn (const juce::String& token)
{
    TokensDescription session;
    session.loginSuccessful = true;
    session.token = token;
    session.logout_token = "L1";
    session.username = StandInContentService::knownUser;
    session.user_id = StandInContentService::knownUid;
    return session;
}

inline ClientDescription fixedClient()
{
    return { "Test Host", "Linux", "Test CPU", "en" };
}

/** A handler with its own downloader and library, the recording listener and tracker. */
struct HandlerRig
{
    /** spacesFolder: where the downloader puts space previews, the library's own by default. */
    HandlerRig (const Environment& environment, ServiceConfiguration configuration, juce::File spacesFolder = {})
        : downloader (std::make_shared<VeldhallDCParserDownloader> (
            (spacesFolder == juce::File() ? environment.userKind ("Spaces") : spacesFolder).getFullPathName(), environment.userKind ("Headphones").getFullPathName(),
            environment.userKind ("Compensations").getFullPathName(), environment.userKind ("BinauralProfiles").getFullPathName(),
            environment.userKind ("News").getFullPathName())),
          loader (std::make_shared<VeldhallDCLoader> (downloader))
    {
        // The library folders are created before the handler is built; a custom spaces folder is
        // created as well.
        for (const char* name : { "Spaces", "Headphones", "Compensations", "BinauralProfiles" })
            environment.userKind (name).createDirectory();
        spacesFolder.createDirectory();
        // The factory is how the handler gets its tracker: it sets the handler's initial user id
        // on the rig's shared tracker and returns it, so tests read the same object the handler
        // uses.
        handler = std::make_unique<ContentStatusHandler> (downloader, loader, "VST3", configuration, fixedClient(),
                                                          [this] (AKAPIWrapper&, int initialUserId) {
                                                              tracker->userId = initialUserId;
                                                              return tracker;
                                                          });
        handler->setStatusListener (&listener);
    }

    ~HandlerRig()
    {
        // The handler goes first because it was given the loader and the downloader, then the
        // loader that was built from the downloader, and the downloader last.
        handler.reset();
        loader.reset();
        downloader.reset();
    }

    /** One start-up pass, to its end. */
    void runPass()
    {
        // Counts the finished passes first, so waitFor expects one more "5" than before; it then
        // polls until the routine's worker has ended, not just reported.
        const auto finishedBefore = countOf ("5");
        ASSERT_TRUE (handler->runStartUpRoutine());
        ASSERT_TRUE (listener.waitFor ("5", finishedBefore + 1));
        while (handler->isStartUpRoutineRunning())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    int countOf (const std::string& prefix) const
    {
        int count = 0;
        for (const auto& slot : listener.slots())
            count += slot.rfind (prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    // Saves a session and loads it back, so the handler holds it as if it had been read at
    // start-up.
    void loadSession (const TokensDescription& session)
    {
        ASSERT_TRUE (handler->saveTokens (session).isEmpty());
        bool loaded = false;
        handler->loadTokens (loaded);
        ASSERT_TRUE (loaded);
    }

    // Declared before handler, so the listener and the tracker outlive it.
    RecordingListener listener;
    std::shared_ptr<RecordingTracker> tracker = std::make_shared<RecordingTracker>();
    std::shared_ptr<VeldhallDCParserDownloader> downloader;
    std::shared_ptr<VeldhallDCLoader> loader;
    std::unique_ptr<ContentStatusHandler> handler;
};

/** The service's configuration: its base URL (or a closed port) and a reachability target that
    answers (or a closed port). */
inline ServiceConfiguration configurationFor (const StandInContentService& service, int reachabilityPort, bool serviceUp = true)
{
    ServiceConfiguration configuration;
    // With serviceUp false, the base URL keeps the service path but uses an unused loopback port,
    // so every request fails to connect; the reachability target and its 5 s limit are the same
    // either way.
    configuration.baseUrl = serviceUp ? juce::String (service.baseUrl())
                                      : "http://127.0.0.1:" + juce::String (test_support::unusedLoopbackPort()) + StandInContentService::servicePath;
    configuration.reachabilityHost = "127.0.0.1";
    configuration.reachabilityPort = reachabilityPort;
    configuration.reachabilityTimeLimit = std::chrono::milliseconds (5000);
    return configuration;
}
} // namespace handler_test

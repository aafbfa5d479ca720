#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

#if ! JUCE_WINDOWS
#include <cerrno>
#include <sys/stat.h>
#endif

/** What several of the status handler's source files share and nothing else includes: the
    start of a request worker, the owner-only folder and the threads' names. Holds no state;
    each helper runs on the thread that calls it. */
namespace ContentStatusHandlerInternals
{
/** Starts a worker that takes requests from a list unless it runs already; `lock` guards the
    list and `busy`, and is released before the wait. A run that has just found nothing more to
    do may still be on its way out, so its end is awaited before the new start. */
inline void startUnlessBusy (juce::Thread& worker, bool& busy, std::unique_lock<std::mutex>& lock)
{
    if (busy)
        return;
    busy = true;
    lock.unlock();
    worker.waitForThreadToExit (-1);
    worker.startThread();
}

/** Makes the folder (and its parents); the last one readable by its owner only. */
inline juce::String createOwnerOnlyFolder (const juce::File& folder)
{
    const auto parentResult = folder.getParentDirectory().createDirectory();
    if (parentResult.failed())
        return parentResult.getErrorMessage();
#if JUCE_WINDOWS
    return folder.createDirectory().getErrorMessage();
#else
    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return juce::String ("Could not create ") + folder.getFileName();
    return folder.isDirectory() ? juce::String() : juce::String ("Could not create ") + folder.getFileName();
#endif
}

inline juce::String handlerThreadName (const char* role)
{
    return juce::String ("Content status handler: ") + role;
}
} // namespace ContentStatusHandlerInternals

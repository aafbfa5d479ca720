#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

/**
    The process-wide list of messages that the content loaders report while scanning and
    loading. It lives in memory only; each message is also written, as it is added, to the
    framework's log (the host's standard error unless a logger is installed), so a refused file
    leaves a line a user or a host test can read after the processor has emptied the list.

    Thread contract: every function may be called from any thread except the audio thread
    (appending takes a lock and may allocate); appends from different threads never overlap.
*/
class LogList
{
public:
    static void add (const juce::String& message);
    /** Empties the list and frees its storage. */
    static void clear();
    static juce::StringArray getMessages();
    static int size();

private:
    static std::mutex& mutex();
    static juce::StringArray& messages();
};

/** Appends a message to the process-wide log list. */
void addLogMessage (const juce::String& message);

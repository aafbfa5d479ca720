/*
 * Keeps one process-wide list of message strings behind one mutex, both made on first use as
 * function-local statics. Every read and write takes that lock, and add also sends each message,
 * prefixed, to juce::Logger.
 */
#include "processor/foundation/LogList.h"

std::mutex& LogList::mutex()
{
    static std::mutex m;
    return m;
}

juce::StringArray& LogList::messages()
{
    static juce::StringArray list;
    return list;
}

void LogList::add (const juce::String& message)
{
    {
        std::lock_guard<std::mutex> lock (mutex());
        messages().add (message);
    }
    // Outside the lock: a logger may take locks of its own.
    juce::Logger::writeToLog ("Aurelith: " + message);
}

void LogList::clear()
{
    std::lock_guard<std::mutex> lock (mutex());
    messages().clear();
    messages().minimiseStorageOverheads();
}

juce::StringArray LogList::getMessages()
{
    std::lock_guard<std::mutex> lock (mutex());
    // Returns a copy made under the lock, so the caller can go through it while other threads keep
    // appending.
    return messages();
}

int LogList::size()
{
    std::lock_guard<std::mutex> lock (mutex());
    return messages().size();
}

void addLogMessage (const juce::String& message)
{
    LogList::add (message);
}

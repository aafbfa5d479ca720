/*
 * Holds one process-wide state in a function-local static: a mutex, the installed sink and the
 * lines kept while no sink is set. Every call takes the mutex, so the sink runs under it.
 * Installing a sink does not replay lines already kept.
 */
#include "ContentLog.h"

#include <mutex>

namespace
{
    struct State
    {
        std::mutex mutex;
        ContentLog::Sink sink;
        juce::StringArray kept;
    };

    State& state()
    {
        static State s;
        return s;
    }
}

void ContentLog::add (const juce::String& line)
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.mutex);
    if (s.sink)
        s.sink (line);
    else
        s.kept.add (line);
}

void ContentLog::setSink (Sink sink)
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.mutex);
    s.sink = std::move (sink);
}

juce::StringArray ContentLog::getKeptLines()
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.mutex);
    return s.kept;
}

void ContentLog::clearKeptLines()
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.mutex);
    s.kept.clear();
}

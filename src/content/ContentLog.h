#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    Where the content loaders send their messages. It forwards every line to one sink, which
    the owner of the process-wide log list installs; until then lines are kept here, so nothing
    is lost and tests can read them.

    Thread contract: add, setSink and getKeptLines may be called from any thread except the
    audio thread; one lock serialises them, so lines from different threads never interleave.
*/
class ContentLog
{
public:
    using Sink = std::function<void (const juce::String&)>;

    static void add (const juce::String& line);

    /** Replaces the sink; an empty function returns to keeping lines here. */
    static void setSink (Sink sink);

    /** Lines added while no sink was installed. */
    static juce::StringArray getKeptLines();
    static void clearKeptLines();
};

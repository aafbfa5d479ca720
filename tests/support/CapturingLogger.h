#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace testsupport
{
/** Collects what JUCE writes to its log while it is installed (a thread ended by force says so).

    Thread contract: made and destroyed on the test's thread; JUCE's loggers may write from any. */
class CapturingLogger : public juce::Logger
{
public:
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::StringArray messages() const
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return written;
    }

protected:
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        written.add (message);
    }

private:
    mutable std::mutex mutex;
    juce::StringArray written;
};
} // namespace testsupport

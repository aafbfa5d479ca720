#include "platform/PlatformServices.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>

namespace
{
juce::File folderFromEnvironment (const char* name)
{
    if (const char* value = std::getenv (name); value != nullptr && *value != 0)
        return juce::File (juce::String::fromUTF8 (value));
    return {};
}

/** The user's own data folder for programs: $XDG_DATA_HOME when it is an absolute path, else
    ~/.local/share (the XDG base-directory rule); empty when neither can be told. */
juce::File userDataFolder()
{
    if (const char* value = std::getenv ("XDG_DATA_HOME"); value != nullptr && juce::File::isAbsolutePath (juce::String::fromUTF8 (value)))
        return juce::File (juce::String::fromUTF8 (value));
    if (const char* home = std::getenv ("HOME"); home != nullptr && juce::File::isAbsolutePath (juce::String::fromUTF8 (home)))
        return juce::File (juce::String::fromUTF8 (home)).getChildFile (".local").getChildFile ("share");
    return {};
}

std::mutex& clockMutex()
{
    static std::mutex m;
    return m;
}

std::function<int64_t()>& clockOverride()
{
    static std::function<int64_t()> clock;
    return clock;
}

std::atomic<bool> clockOverridden { false };
}

namespace PlatformServices
{
juce::File getUserDocumentsFolder()
{
    if (auto overridden = folderFromEnvironment ("AURELITH_DOCUMENTS_DIR"); overridden != juce::File())
        return overridden;
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

juce::File getFactoryContentFolder()
{
    if (auto overridden = folderFromEnvironment ("AURELITH_FACTORY_CONTENT_DIR"); overridden != juce::File())
        return overridden;

    // The README's install command puts the factory content here, so it needs no root rights.
    if (const auto data = userDataFolder(); data != juce::File())
        if (const auto installed = data.getChildFile ("ARNVEK").getChildFile ("Aurelith"); installed.isDirectory())
            return installed;

    const juce::File local ("/usr/local/share/ARNVEK/Aurelith");
    const juce::File system ("/usr/share/ARNVEK/Aurelith");
    return (! local.isDirectory() && system.isDirectory()) ? system : local;
}

juce::File getTemporaryFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

int64_t currentTimeMillis()
{
    if (clockOverridden.load (std::memory_order_acquire))
    {
        std::lock_guard<std::mutex> lock (clockMutex());
        if (clockOverride())
            return clockOverride()();
    }
    using namespace std::chrono;
    return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
}

void setClockForTesting (std::function<int64_t()> clock)
{
    std::lock_guard<std::mutex> lock (clockMutex());
    clockOverride() = std::move (clock);
    clockOverridden.store (static_cast<bool> (clockOverride()), std::memory_order_release);
}

juce::String pathSeparator()
{
    return juce::File::getSeparatorString();
}

int64_t leadingInteger64 (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (! p.isEmpty() && p.isWhitespace())
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = (*p == '-');
        ++p;
    }

    // Accumulate towards the sign's side so that the most negative value is reachable.
    constexpr auto maxValue = std::numeric_limits<int64_t>::max();
    constexpr auto minValue = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const int digit = (int) (*p - '0');
        if (! negative)
        {
            if (value > (maxValue - digit) / 10)
                return maxValue;
            value = value * 10 + digit;
        }
        else
        {
            if (value < (minValue + digit) / 10)
                return minValue;
            value = value * 10 - digit;
        }
    }
    return value;
}

int32_t leadingInteger32 (const juce::String& text)
{
    const auto value = leadingInteger64 (text);
    return (int32_t) juce::jlimit<int64_t> (std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), value);
}

bool isRegularFile (const juce::File& file)
{
    std::error_code error;
    return file.getFullPathName().isNotEmpty()
        && std::filesystem::is_regular_file (std::filesystem::u8path (file.getFullPathName().toStdString()), error);
}

juce::File childOf (const juce::File& folder, std::initializer_list<const char*> components)
{
    auto result = folder;
    for (auto* c : components)
        result = result.getChildFile (c);
    return result;
}
}

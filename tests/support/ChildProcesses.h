#pragma once

#include <juce_core/juce_core.h>

#include <unistd.h>
#include <vector>

namespace testsupport
{
/** The pids of the processes this process started that run now and whose name (as /proc shows
    it, at most 15 characters) contains `name`. Thread contract: any thread. */
inline std::vector<int> childrenNamed (const juce::String& name)
{
    std::vector<int> children;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().getIntValue();
        if (pid <= 0)
            continue;
        juce::StringArray lines;
        lines.addLines (entry.getFile().getChildFile ("status").loadFileAsString());
        bool ours = false, named = false;
        for (const auto& line : lines)
        {
            ours = ours || (line.startsWith ("PPid:") && line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue() == (int) ::getpid());
            named = named || (line.startsWith ("Name:") && line.contains (name));
        }
        if (ours && named)
            children.push_back (pid);
    }
    return children;
}
} // namespace testsupport

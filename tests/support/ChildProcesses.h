#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace testsupport
{
/** A file of /proc/PID ("status", "stat", "comm"), or nothing once the process is gone. A process
    that ends while its file is read makes the read fail (ESRCH), for which the standard streams
    throw. Thread contract: any thread. */
inline std::string procFileOf (int pid, const char* name)
{
    std::string text;
    const int fd = ::open (("/proc/" + std::to_string (pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (ssize_t count; (count = ::read (fd, buffer, sizeof (buffer))) > 0;)
        text.append (buffer, (size_t) count);
    ::close (fd);
    return text;
}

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
        lines.addLines (procFileOf (pid, "status"));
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

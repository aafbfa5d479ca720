#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/**
    Reads a file that is a regular file, judged on the opened descriptor.

    juce::FileInputStream opens whatever the path names: opening a pipe blocks until a writer
    comes (for ever, in a user's library), and a device such as /dev/zero never ends. Here the
    file is opened without blocking and its type taken from the descriptor, so a path swapped
    for a pipe between a check and the open cannot block either; anything but a regular file
    gives no stream. Symbolic links are followed unless the caller refuses them: a file of ours
    that someone could replace by a link (an entry of a cache) is read as Links::refuse, and a
    link there is then no regular file. The length is the file's size at opening.

    Thread contract: one object is used by one thread at a time; any thread but the audio thread.
*/
class RegularFileInputStream final : public juce::InputStream
{
public:
    /** Whether a symbolic link as the path's last component is followed. Links in the folders
        above it are always followed. */
    enum class Links
    {
        follow,
        refuse
    };

    /** A stream when the path names a regular file that could be opened; null otherwise. */
    static std::unique_ptr<RegularFileInputStream> open (const juce::File& file, Links links = Links::follow);

    /** Why readWhole gave no bytes. */
    enum class Outcome
    {
        ok,
        notRegular, ///< missing, a folder, a pipe, a device, a socket, a refused link, or not openable
        tooLarge, ///< more bytes than the caller's limit
        readFailed
    };

    /** The whole content of a regular file of at most maximumSize bytes. On failure `bytes` is
            unchanged. */
    static Outcome readWhole (const juce::File& file, juce::int64 maximumSize, juce::MemoryBlock& bytes,
                              Links links = Links::follow);

    ~RegularFileInputStream() override;

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destination, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    RegularFileInputStream (int descriptor, juce::int64 length);

    const int fd;
    const juce::int64 totalLength;
    juce::int64 position = 0;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE (RegularFileInputStream)
};

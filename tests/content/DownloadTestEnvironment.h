#pragma once

#include "LibraryTestEnvironment.h"

#include "support/LoopbackPort.h"
#include "support/StandInContentService.h"

#include "content/Downloader.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

/** What a download test needs: its own documents, home and temporary folders, no proxy between
    it and the stand-in service on 127.0.0.1, and time-outs of its own. Declare it before anything
    that downloads, so that the environment is restored only after every transfer has ended.

    Thread contract: made and destroyed while the test runs no other thread. */
struct DownloadTestEnvironment
{
    DownloadTestEnvironment()
    {
        for (const char* name : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "no_proxy", "NO_PROXY" })
            ::unsetenv (name);
        tempRoot.createDirectory();
        // Long enough for a loaded machine under a sanitiser; tests of the time-outs set their own.
        Downloader::setTimeoutsForTesting (20000, 60000);
    }

    ~DownloadTestEnvironment() { Downloader::setTimeoutsForTesting (0, 0); }

    LibraryTestEnvironment library;
    const juce::File tempRoot = library.temp.child ("tmp");
    testsupport::ScopedEnvironmentVariable tmpVariable { "TMPDIR", tempRoot.getFullPathName().toStdString() };
};

inline juce::URL urlOf (const test_support::StandInContentService& service, const std::string& name)
{
    return juce::URL (juce::String (service.fileUrl (name)));
}

inline std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

/** An address on 127.0.0.1 where nothing listens: the connection is refused. */
inline juce::URL closedPortUrl()
{
    return juce::URL ("http://127.0.0.1:" + juce::String (test_support::unusedLoopbackPort()) + "/files/x.zip");
}

/** Bytes that differ from position to position, so a shifted or repeated block shows. */
inline std::string patternBytes (size_t size)
{
    std::string bytes (size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char> ((i * 131 + i / 251) & 0xff);
    return bytes;
}

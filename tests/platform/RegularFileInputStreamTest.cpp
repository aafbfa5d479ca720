/*
 * Checks that RegularFileInputStream opens and reads only regular files, following or refusing
 * symbolic links as asked. It must never block on pipes or other special entries. Every call that
 * could block goes through returnsInTime, on a detached thread with a two-second bound. readWhole
 * is checked for its outcomes, its size limit and leaving the caller's buffer untouched when it
 * refuses.
 */
#include "platform/RegularFileInputStream.h"

#include "support/SpecialFiles.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <utility>
#include <thread>

namespace specialfiles = testsupport::specialfiles;

namespace
{
using Outcome = RegularFileInputStream::Outcome;

/** Runs the call on a thread of its own and says whether it came back within two seconds: a
    read that blocks on a pipe would otherwise hang the test program (the thread is left to end
    with it). */
template <typename Result>
bool returnsInTime (std::function<Result()> call, Result& result)
{
    // Shared ownership keeps the promise alive for a detached thread that outlives this function
    // after a timeout.
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    std::thread ([promise, call] { promise->set_value (call()); }).detach();
    // On a timeout result is left untouched and false is returned, while the thread keeps running.
    if (future.wait_for (std::chrono::seconds (2)) != std::future_status::ready)
        return false;
    result = future.get();
    return true;
}
}

TEST (RegularFileInputStream, OnlyRegularFilesOpenAndNoneBlocks)
{
    testsupport::TemporaryFolder temp;
    const auto regular = temp.child ("regular.bin");
    ASSERT_TRUE (regular.replaceWithText ("twelve bytes"));

    using Links = RegularFileInputStream::Links;
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        bool opens; ///< with links followed
        bool opensRefusingLinks;
    };
    // opens applies to Links::follow and opensRefusingLinks to Links::refuse. Only the plain file
    // and the link to it open, the link only when followed. The missing, folder, pipe, socket and
    // dangling entries fail both ways, and the missing case's make creates nothing.
    const Case cases[] = {
        { "regular file", [&] (const juce::File& f) { return regular.copyFileTo (f); }, true, true },
        { "link to a regular file", [&] (const juce::File& f) { return regular.createSymbolicLink (f, true); }, true, false },
        { "missing", [] (const juce::File&) { return true; }, false, false },
        { "folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); }, false, false },
        { "pipe", specialfiles::makeFifo, false, false },
        { "link to a pipe",
          [&] (const juce::File& f) { return specialfiles::makeFifo (temp.child ("target.fifo")) && temp.child ("target.fifo").createSymbolicLink (f, true); },
          false, false },
        { "socket", specialfiles::makeSocket, false, false },
        { "dangling link", [&] (const juce::File& f) { return temp.child ("nothing").createSymbolicLink (f, true); }, false, false },
    };

    for (const auto& c : cases)
    {
        // Spaces become dashes, so "link to a pipe" is read from case-link-to-a-pipe.
        const auto file = temp.child (juce::String ("case-") + juce::String (c.name).replaceCharacter (' ', '-'));
        ASSERT_TRUE (c.make (file)) << c.name;

        for (const auto links : { Links::follow, Links::refuse })
        {
            const auto opens = links == Links::follow ? c.opens : c.opensRefusingLinks;
            const auto mode = links == Links::follow ? " (links followed)" : " (links refused)";

            bool opened = false;
            ASSERT_TRUE (returnsInTime<bool> ([file, links] { return RegularFileInputStream::open (file, links) != nullptr; }, opened))
                << c.name << mode << " blocked";
            EXPECT_EQ (opened, opens) << c.name << mode;

            using Read = std::pair<Outcome, juce::String>;
            Read read;
            ASSERT_TRUE (returnsInTime<Read> ([file, links] {
                // The buffer starts as "kept", so a refused read can be seen to leave it as it
                // was.
                juce::MemoryBlock bytes ("kept", 4);
                const auto outcome = RegularFileInputStream::readWhole (file, 100, bytes, links);
                return Read { outcome, bytes.toString() };
            }, read)) << c.name << mode;
            // Every refusal here reports notRegular, including the missing and dangling entries.
            EXPECT_EQ (read.first, opens ? Outcome::ok : Outcome::notRegular) << c.name << mode;
            // A successful read replaces the buffer with the whole file rather than appending it
            // to "kept".
            EXPECT_EQ (read.second, opens ? juce::String ("twelve bytes") : juce::String ("kept")) << c.name << mode;
        }
    }
}

TEST (RegularFileInputStream, ADeviceGivesNoStream)
{
    testsupport::TemporaryFolder temp;
    const auto device = temp.child ("null");
    // Making a device node may need privileges, so the test is skipped, not failed, where one
    // cannot be made.
    if (! specialfiles::makeNullDevice (device))
        GTEST_SKIP() << "device nodes cannot be made here";
    EXPECT_EQ (RegularFileInputStream::open (device), nullptr);
    juce::MemoryBlock bytes;
    EXPECT_EQ (RegularFileInputStream::readWhole (device, 100, bytes), Outcome::notRegular);
}

TEST (RegularFileInputStream, ReadsSeeksAndKeepsItsLimit)
{
    testsupport::TemporaryFolder temp;
    const auto file = temp.child ("data.bin");
    ASSERT_TRUE (file.replaceWithText ("0123456789"));

    auto stream = RegularFileInputStream::open (file);
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->getTotalLength(), 10);
    // From position 6 of 10 bytes, an 8-byte read returns only the 4 bytes left; the stream is
    // then exhausted at position 10.
    ASSERT_TRUE (stream->setPosition (6));
    char buffer[8] {};
    EXPECT_EQ (stream->read (buffer, 8), 4);
    EXPECT_EQ (juce::String (buffer, 4), "6789");
    EXPECT_TRUE (stream->isExhausted());
    EXPECT_EQ (stream->getPosition(), 10);

    juce::MemoryBlock bytes;
    EXPECT_EQ (RegularFileInputStream::readWhole (file, 10, bytes), Outcome::ok);
    EXPECT_EQ (bytes.getSize(), 10u);
    // The limit is inclusive: 10 bytes pass with a limit of 10, but a limit of 9 gives tooLarge.
    EXPECT_EQ (RegularFileInputStream::readWhole (file, 9, bytes), Outcome::tooLarge);
    EXPECT_EQ (bytes.getSize(), 10u); // unchanged by the refused read

    const auto empty = temp.child ("empty.bin");
    ASSERT_TRUE (empty.create().wasOk());
    // A zero limit still accepts an empty file, and the buffer, 10 bytes before, is emptied.
    EXPECT_EQ (RegularFileInputStream::readWhole (empty, 0, bytes), Outcome::ok);
    EXPECT_EQ (bytes.getSize(), 0u);
}

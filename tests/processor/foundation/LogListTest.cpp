/*
 * Tests for the process-wide log list. Messages appended through addLogMessage come back from
 * getMessages in order, and clear empties the list. Each message also goes to the framework's
 * logger with a prefix. Appends from four threads are all kept. Each test clears the shared list
 * first, because its contents outlast a single test.
 */
#include "processor/foundation/LogList.h"
#include "support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST (LogList, AppendsInOrderAndClears)
{
    LogList::clear();
    addLogMessage ("first");
    addLogMessage ("second");
    EXPECT_EQ (LogList::getMessages(), juce::StringArray ({ "first", "second" }));

    LogList::clear();
    EXPECT_EQ (LogList::size(), 0);
}

TEST (LogList, EveryMessageAlsoReachesTheFrameworksLogAfterTheListIsEmptied)
{
    const testsupport::CapturingLogger logger;
    LogList::clear();
    addLogMessage ("Not a regular file, not read: /somewhere/TileImage.jpg");
    LogList::clear();
    // The captured line carries the "Aurelith: " prefix, and it is still there after the list was
    // cleared, so the framework log is separate from the list.
    EXPECT_EQ (logger.messages(), juce::StringArray ({ "Aurelith: Not a regular file, not read: /somewhere/TileImage.jpg" }));
}

TEST (LogList, AppendsFromSeveralThreadsAreAllKept)
{
    LogList::clear();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t] {
            for (int i = 0; i < 500; ++i)
                addLogMessage (juce::String (t) + ":" + juce::String (i));
        });
    for (auto& t : threads)
        t.join();

    const auto messages = LogList::getMessages();
    // Four threads times 500 messages makes 2000, so a lost append fails here before the order
    // check runs.
    ASSERT_EQ (messages.size(), 2000);
    // Each thread's messages keep their own order.
    for (int t = 0; t < 4; ++t)
    {
        int next = 0;
        for (auto& m : messages)
        {
            if (m.upToFirstOccurrenceOf (":", false, false).getIntValue() == t)
            {
                EXPECT_EQ (m.fromFirstOccurrenceOf (":", false, false).getIntValue(), next++);
            }
        }
        EXPECT_EQ (next, 500);
    }
    LogList::clear();
}

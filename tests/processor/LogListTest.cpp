/*
 * Tests the shared message log: addLogMessage appends to one global list that LogList::getMessages
 * reads back and LogList::clear empties. Since that list outlives each test, every test clears it
 * before use, and the threaded test clears it again afterwards so that its 2000 messages do not
 * reach later tests.
 */
#include "processor/LogList.h"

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
    // Four threads of 500 appends each give 2000 messages, so any lost append shows up here as a
    // smaller count.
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

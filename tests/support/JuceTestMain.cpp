// GoogleTest main for tests that use JUCE: the message manager must exist before any
// component, timer or value-tree listener is made.
#include "support/CaseLedger.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The desktop asks a child process for the theme when it is made, and the framework's child
    // allocates between fork and exec. Under AddressSanitizer and ThreadSanitizer that allocation
    // can spin for ever on a lock of the sanitizer's stack records that another thread held at the
    // fork, leaving a copy of the test busy after the test has ended. Made here, the process still
    // has one thread.
    juce::Desktop::getInstance();
#endif
    ::testing::InitGoogleTest (&argc, argv);
    testsupport::CaseLedger::install (argv[0]);
    return RUN_ALL_TESTS();
}

// GoogleTest main for the test programs without JUCE: GoogleTest's own, with the case ledger.
#include "support/CaseLedger.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    testsupport::CaseLedger::install (argv[0]);
    return RUN_ALL_TESTS();
}

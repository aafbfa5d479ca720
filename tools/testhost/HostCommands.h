#pragma once

#include <juce_core/juce_core.h>

/**
    The test host's commands. Each prints its findings as plain "key=value" or tab-separated
    lines on standard output, so that tests and people can read them alike, and returns the
    process exit code (0 success, 1 failure, 2 bad arguments).

    Thread contract: message thread only.
*/
namespace HostCommands
{
int run (const juce::StringArray& args);

juce::String usage();
}

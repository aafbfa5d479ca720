#pragma once

#include <juce_core/juce_core.h>

/**
    The test host's `lifecycle` command: instances made, played and removed one after the other
    as a DAW's user adds and removes a track's plug-in, each removal timed as the host's message
    thread waits for it; then, when asked, the module unloaded at once, as a host does that
    closes its last instance of it, and the process kept alive a while before it ends.

    Options: --instances N (10), --play SECONDS (0.3, paced as a live host plays, with the
    message loop running), --hold SECONDS (0: how long each instance is kept after its release
    before it is removed, the message loop running), --session USER (a stored session first),
    --unload, --linger-ms N (500, after the unload), --release-while-loading REST,A,B (state
    files from save-state: after playing, the instance plays REST for 0.3 s, in which the room
    it played rests, then a host thread releases it while the message thread restores A, B,
    A, ... one after the other, each selecting a room to load, until the release has returned).

    Prints one row per instance ("instance", "create_ms", "destroy_ms" and, with
    --release-while-loading, "release_ms"), then create_median_ms, destroy_median_ms,
    destroy_max_ms, with --release-while-loading release_median_ms and release_max_ms, and,
    with --unload, unloaded=1 and module_mapped (1 while the module's file is still mapped into
    the process).

    Thread contract: the message thread (VST3 instances are made and removed there; the timed
    release runs on a host thread of its own).
*/
namespace InstanceLifecycle
{
int run (const juce::String& bundlePath, const juce::StringPairArray& options);

/** This process's peak resident memory so far (VmHWM), in MiB; any thread. */
double peakResidentMiB();
}

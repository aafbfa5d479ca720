#pragma once

#include <juce_core/juce_core.h>

/**
    Folders below the user's documents folder. Each is worked out when asked, so a documents
    folder redirected after the module has loaded (AURELITH_DOCUMENTS_DIR) still applies.

    Thread contract: any thread.
*/

/** The user's documents folder; empty when the system cannot name it. */
juce::File getUserDocumentsFolder();

/** Where the presets manager keeps its files: <documents>/ARNVEK/Aurelith/Presets. */
juce::File presetsFolderLocation();

#pragma once

#include <juce_core/juce_core.h>

#include <array>

/**
    What the processor's persistent state is addressed by: the parameter IDs of both trees,
    the keys and type codes of the non-parameter values, and the keys of the state tree, the
    presets and the settings file.

    Built while the module loads and only read afterwards: any thread may read them without a
    lock.
*/

// ---- Parameters ---------------------------------------------------------------------------
inline const std::array<juce::String, 3> kPublicParameterIDs { "PluginState", "Volume", "InternalState" };
inline const std::array<juce::String, 3> kPrivateParameterIDs { "SelectedView", "SafeHeadroom", "AutoBypassRender" };

// ---- Non-parameter values (row number = value index) --------------------------------------
struct NonParameterKey
{
    juce::Identifier key;
    int typeCode;
};

inline const std::array<NonParameterKey, 11> kNonParameterKeys { {
    { "kSelectedEnvironment", 1 },
    { "kSelectedSpacePlaybackSystem", 1 },
    { "kHeadphoneCompensation", 1 },
    { "kSelectedBinauralprofile", 1 },
    { "kHeadtrackerOnOff", 2 },
    { "kSelectedSpacesFilter", 0 },
    { "kSelectedSpacesOrder", 0 },
    { "kSelectedSpacesOrderDirection", 2 },
    { "kSelectedHeadphonesFilter", 0 },
    { "kSelectedHeadphonesOrder", 0 },
    { "kSelectedHeadphonesOrderDirection", 2 },
} };

/** Row numbers of kNonParameterKeys, for getNonParameterValue and setNonParameterValue. */
namespace NonParameterIndex
{
enum : unsigned int
{
    selectedEnvironment = 0,
    selectedPlaybackSystem = 1,
    headphoneCompensationIndex = 2,
    selectedBinauralProfile = 3,
    headtrackerOnOff = 4,
    spacesFilter = 5,
    spacesOrder = 6,
    spacesOrderDirection = 7,
    headphonesFilter = 8,
    headphonesOrder = 9,
    headphonesOrderDirection = 10,
};
}

// ---- State tree, presets and settings file ------------------------------------------------
namespace StateKeys
{
inline const juce::Identifier kPlugInState { "PlugInState" };
inline const juce::Identifier kProductName { "ProductName" };
inline const juce::Identifier kProductVersion { "ProductVersion" };
inline const juce::Identifier kNonParData { "NonParData" };
inline const juce::Identifier kLastPresetInfo { "LastPresetInfo" };
inline const juce::Identifier kName { "Name" };
inline const juce::Identifier kEdited { "Edited" };
}

namespace PresetKeys
{
inline const juce::Identifier kPlugInPreset { "PlugInPreset" };
inline const juce::Identifier kBuiltIn { "BuiltIn" };
}

namespace SettingsKeys
{
inline const juce::Identifier kTooltipsEnabled { "tooltips_enabled" };
inline const juce::Identifier kOnboardShown { "onboard_shown" };
inline const juce::Identifier kNewUpdateVersion { "new_update_version" };
inline const juce::Identifier kNewUpdateLink { "new_update_link" };
inline const juce::Identifier kNewUpdateSkipThisVersion { "new_update_skip_this_version" };
inline const juce::Identifier kUserHeadphoneCompensation { "user_headphone_compensation" };
inline const juce::Identifier kUserBinauralProfile { "user_binaural_profile" };
}

/*
 * Holds the program's fixed data: browser labels, web links built on one host, content file names
 * and per-rate suffixes, JSON keys grouped by the record they are read from, parameter ids, the
 * non-parameter table, an HTML entity table, a menu colour and the presets folder. Each value is
 * an inline variable, so every translation unit that includes the header shares one object rather
 * than a copy. Identifier keys match file text exactly and by case, so a key's spelling must
 * follow the files it reads. The two tables are indexed by row, so their row order is part of
 * their meaning.
 */
#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>

/**
    The program's fixed texts and objects. Each is built once while the module loads and only
    read afterwards, so any thread may read them without a lock.

    Identifiers of equal text compare equal, so the same key appearing in two groups may be
    taken from either.
*/

// ---- Browser lists (item number n of a browser box stands for entry n - 1) ----------------
inline const juce::StringArray kSpacesFilterNames { "All spaces", "Favourites", "Studios", "Consumer", "Live venues", "Other" };
// These are the same three entries as kHeadphonesSortNames; with item n standing for entry n - 1,
// item 2 picks "Name" in either box.
inline const juce::StringArray kSpacesSortNames { "Default", "Name", "Type" };
// Four entries against the spaces filter's six, so spaces filter values 4 and 5 have no headphone
// counterpart.
inline const juce::StringArray kHeadphonesFilterNames { "All", "Favourites", "Over-ear", "In-ear" };
inline const juce::StringArray kHeadphonesSortNames { "Default", "Name", "Type" };
/** Entries 1 to 4 name the category codes 1, 2, 4 and 8; entry 0 every other code. */
inline const juce::StringArray kCategoryNames { "None", "Studios", "Consumer", "Live venues", "Other" };

/** The name of a content item's category code. */
juce::String categoryNameForCode (int code);

// ---- Web links ----------------------------------------------------------------------------
/** The maker's link-shortening host. */
inline const juce::String kLinkHost { "https://go.arnvek.com" };
// kLinkHost is defined earlier in this header, so as an inline variable it is initialized before
// these links are built from it. Each path starts with a slash because the host text ends without
// one.
inline const juce::URL kFeedbackLink { kLinkHost + "/al-bug" };
inline const juce::URL kBinauralProfileLink { kLinkHost + "/al-binaural-profile" };
inline const juce::URL kCreateAccountLink { kLinkHost + "/al-register" };
inline const juce::URL kForgotPasswordLink { kLinkHost + "/al-pwd" };

// ---- Content file names -------------------------------------------------------------------
inline const juce::Identifier kDescriptionFileName { "Description.json" };
// Identifier comparison is case-sensitive, so this lower-case name is a different key from the
// capitalised "CompensationsBundle.json" below.
inline const juce::Identifier kCompensationsJsonFileName { "compensations.json" };
inline const juce::Identifier kCompensationsBinFileName { "compensations.bin" };
inline const juce::Identifier kCompensationsBundleFileName { "CompensationsBundle.json" };

// ---- Rate suffixes ------------------------------------------------------------------------
inline const juce::String kImpulseSuffix44100 { "_44100.wav" };
inline const juce::String kImpulseSuffix48000 { "_48000.wav" };
inline const juce::String kRenderDataSuffix44100 { "_44100.bin" };
inline const juce::String kRenderDataSuffix48000 { "_48000.bin" };
/** Base file name of a headphone emulation made from a service preview. */
inline const juce::String kHeadphonesPreviewBinFileBaseName { "ENC_VST" };

// ---- Keys of the item description files ---------------------------------------------------
namespace ItemDescriptionKeys
{
inline const juce::Identifier kDescriptionType { "DescriptionType" };
inline const juce::Identifier kID { "ID" };
inline const juce::Identifier kVersion { "Version" };
inline const juce::Identifier kName { "Name" };
inline const juce::Identifier kTooltip { "Tooltip" };
inline const juce::Identifier kCategory { "Category" };
inline const juce::Identifier kTileImage { "TileImage" };
inline const juce::Identifier kPreviewDialogImage { "PreviewDialogImage" };
inline const juce::Identifier kPreviewDialogText { "PreviewDialogText" };
// Unlike its neighbours this key starts in lower case; lookups fail silently if the spelling
// changes.
inline const juce::Identifier kAutoDownload { "autoDownload" };
}

namespace HeadphoneCompensationKeys
{
// "Brand" here and "brand" in CompensationEntryKeys are different identifiers, so the two groups
// cannot stand in for each other.
inline const juce::Identifier kBrand { "Brand" };
inline const juce::Identifier kZipFileLink { "zipFileLink" };
inline const juce::Identifier kBinFileBaseName { "BinFileBaseName" };
}

namespace CompensationBundleKeys
{
inline const juce::Identifier kCompensations { "compensations" };
inline const juce::Identifier kZipFileLink { "zipFileLink" };
}

/** The entries of "compensations.json" use lower-case keys. */
namespace CompensationEntryKeys
{
// "id" and "ID" in ItemDescriptionKeys are different identifiers; a compensation entry read with
// the wrong group finds none of its fields.
inline const juce::Identifier kId { "id" };
inline const juce::Identifier kVersion { "version" };
inline const juce::Identifier kName { "name" };
inline const juce::Identifier kBrand { "brand" };
inline const juce::Identifier kBinFileBaseName { "binFileBaseName" };
}

namespace HeadphoneEmulationKeys
{
inline const juce::Identifier kBinFileBaseName { "BinFileBaseName" };
inline const juce::Identifier kBigImage { "BigImage" };
inline const juce::Identifier kSort { "Sort" };
inline const juce::Identifier kCapturedBy { "CapturedBy" };
}

namespace BinauralProfileKeys
{
inline const juce::Identifier kBinauralId { "binauralId" };
inline const juce::Identifier kBinFileBaseName { "BinFileBaseName" };
inline const juce::Identifier kZipFileLink { "zipFileLink" };
// Two separate flags, so a record can carry either, both or neither.
inline const juce::Identifier kIsDefaultProfile { "isDefaultProfile" };
inline const juce::Identifier kIsUserProfile { "isUserProfile" };
}

namespace PlaybackSystemKeys
{
inline const juce::Identifier kName { "Name" };
inline const juce::Identifier kImageName { "ImageName" };
inline const juce::Identifier kBinFileBaseName { "BinFileBaseName" };
}

namespace SpaceKeys
{
inline const juce::Identifier kReverbLength { "ReverbLength" };
inline const juce::Identifier kDefaultPlaybackSystem { "DefaultPlaybackSystem" };
inline const juce::Identifier kCapturedBy { "CapturedBy" };
inline const juce::Identifier kPlaybackSystemsJSONs { "PlaybackSystemsJSONs" };
inline const juce::Identifier kSort { "Sort" };
}

namespace NewsKeys
{
inline const juce::Identifier kTitle { "Title" };
inline const juce::Identifier kText { "Text" };
inline const juce::Identifier kSubtitle { "Subtitle" };
inline const juce::Identifier kImgName { "ImgName" };
inline const juce::Identifier kLink { "Link" };
inline const juce::Identifier kLinkText { "LinkText" };
inline const juce::Identifier kWasRead { "WasRead" };
}

namespace LoginRecordKeys
{
inline const juce::Identifier kLoginSuccessful { "loginSuccessful" };
inline const juce::Identifier kToken { "token" };
inline const juce::Identifier kLogoutToken { "logout_token" };
inline const juce::Identifier kUsername { "username" };
inline const juce::Identifier kUserId { "user_id" };
inline const juce::Identifier kHrttfTrainingLink { "hrttfTrainingLink" };
inline const juce::Identifier kTimeStamp { "timeStamp" };
}

namespace StateKeys
{
// The root and first-level tags of a saved state; changing their text means older saved states are
// no longer recognised by these keys.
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

// ---- Parameters ---------------------------------------------------------------------------
inline const std::array<juce::String, 3> kPublicParameterIDs { "PluginState", "Volume", "InternalState" };
// The processor reads AutoBypassRender through index 2 of this array, so reordering these entries
// makes it read a different parameter.
inline const std::array<juce::String, 3> kPrivateParameterIDs { "SelectedView", "SafeHeadroom", "AutoBypassRender" };

// ---- Non-parameter values (row number = value index) --------------------------------------
struct NonParameterKey
{
    // The value's key in the non-parameter store; its row number in kNonParameterKeys is the
    // value's index.
    juce::Identifier key;
    // The rows use only the codes 0, 1 and 2.
    int typeCode;
};

// The size 11 must match the row count; with fewer rows, std::array value-initializes the rest,
// leaving rows with a null identifier and code 0 and no compile error.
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

// ---- HTML entities: padded decimal, decimal, named, character -----------------------------
struct HtmlEntity
{
    // The padded form writes the code in three digits: 34 becomes "&#034;", while the decimal form
    // is "&#34;".
    const char* paddedDecimal;
    const char* decimal;
    const char* named;
    const char* character;
};

// constexpr with plain char pointers, so the table needs no construction when the module loads and
// can be read at compile time.
inline constexpr std::array<HtmlEntity, 5> kHtmlEntities { {
    { "&#034;", "&#34;", "&quot;", "\"" },
    { "&#039;", "&#39;", "&apos;", "'" },
    { "&#038;", "&#38;", "&amp;", "&" },
    { "&#060;", "&#60;", "&lt;", "<" },
    { "&#062;", "&#62;", "&gt;", ">" },
} };

// ---- User interface -----------------------------------------------------------------------
inline const juce::Colour kPopupMenuBackgroundColour { 0xfc161616 };

// ---- Folders ------------------------------------------------------------------------------
/** The user's documents folder; empty when the system cannot name it. */
juce::File getUserDocumentsFolder();

/** Where the presets manager keeps its files: <documents>/ARNVEK/Aurelith/Presets. */
extern const juce::File presetsFolderLocation;

#pragma once

#include <juce_core/juce_core.h>

/**
    Names the content library reads and writes: the keys of the item description files, the
    content file names, the rate suffixes of rate-dependent files and the category names.

    Identifiers of equal text compare equal, so the same key appearing in two groups may be
    taken from either. Built while the module loads and only read afterwards: any thread may
    read them without a lock.
*/

// ---- Categories ---------------------------------------------------------------------------
/** Entries 1 to 4 name the category codes 1, 2, 4 and 8; entry 0 every other code. */
inline const juce::StringArray kCategoryNames { "None", "Studios", "Consumer", "Live venues", "Other" };

/** The name of a content item's category code. */
juce::String categoryNameForCode (int code);

// ---- Content file names -------------------------------------------------------------------
inline const juce::Identifier kDescriptionFileName { "Description.json" };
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
inline const juce::Identifier kAutoDownload { "autoDownload" };
}

namespace HeadphoneCompensationKeys
{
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

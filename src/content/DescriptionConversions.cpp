#include "content/DescriptionConversions.h"

#include "content/JsonFieldAccess.h"
#include "content/OrderedJsonObject.h"
#include "processor/ContentKeys.h"

using namespace JsonFieldAccess;

namespace Keys
{
using namespace ItemDescriptionKeys;
inline const juce::Identifier& kSort = SpaceKeys::kSort;
inline const juce::Identifier& kCapturedBy = SpaceKeys::kCapturedBy;
inline const juce::Identifier& kBinFileBaseName = HeadphoneEmulationKeys::kBinFileBaseName;
}

SpaceContentDescription spaceDescriptionFromVar (const juce::var& value)
{
    SpaceContentDescription d;
    d.CapturedBy = asText (property (value, Keys::kCapturedBy));
    d.Category = asInt32 (property (value, Keys::kCategory));
    d.DefaultPlaybackSystem = asInt64 (property (value, SpaceKeys::kDefaultPlaybackSystem));
    d.DescriptionType = asInt32 (property (value, Keys::kDescriptionType));
    d.ID = asIdFromText (property (value, Keys::kID));
    d.Name = asText (property (value, Keys::kName));
    d.PreviewDialogImage = asText (property (value, Keys::kPreviewDialogImage));
    d.PreviewDialogText = asText (property (value, Keys::kPreviewDialogText));
    d.ReverbLength = asFloat (property (value, SpaceKeys::kReverbLength));
    d.Sort = asInt64 (property (value, Keys::kSort));
    d.TileImage = asText (property (value, Keys::kTileImage));
    d.Tooltip = asText (property (value, Keys::kTooltip));
    d.Version = asInt32 (property (value, Keys::kVersion));
    d.autoDownload = asFlag (property (value, Keys::kAutoDownload));
    d.selectedPlaybackSystem = d.DefaultPlaybackSystem;
    return d;
}

PlaybackSystemDescription playbackSystemDescriptionFromVar (const juce::var& value)
{
    PlaybackSystemDescription d;
    d.ID = asIdFromText (property (value, Keys::kID));
    d.Name = asText (property (value, PlaybackSystemKeys::kName));
    d.ImageName = asText (property (value, PlaybackSystemKeys::kImageName));
    d.BinFileBaseName = asText (property (value, PlaybackSystemKeys::kBinFileBaseName));
    return d;
}

HeadphonesContentDescription headphonesDescriptionFromVar (const juce::var& value)
{
    HeadphonesContentDescription d;
    d.BigImage = asText (property (value, HeadphoneEmulationKeys::kBigImage));
    d.BinFileBaseName = asText (property (value, HeadphoneEmulationKeys::kBinFileBaseName));
    d.CapturedBy = asText (property (value, HeadphoneEmulationKeys::kCapturedBy));
    d.Category = asInt32 (property (value, Keys::kCategory));
    d.DescriptionType = asInt32 (property (value, Keys::kDescriptionType));
    d.ID = asInt64 (property (value, Keys::kID));
    d.Name = asText (property (value, Keys::kName));
    d.PreviewDialogImage = asText (property (value, Keys::kPreviewDialogImage));
    d.PreviewDialogText = asText (property (value, Keys::kPreviewDialogText));
    d.Sort = asInt64 (property (value, HeadphoneEmulationKeys::kSort));
    d.TileImage = asText (property (value, Keys::kTileImage));
    d.Tooltip = asText (property (value, Keys::kTooltip));
    d.Version = asInt32 (property (value, Keys::kVersion));
    d.autoDownload = asFlag (property (value, Keys::kAutoDownload));
    return d;
}

BinauralProfileDescription binauralProfileDescriptionFromVar (const juce::var& value)
{
    BinauralProfileDescription d;
    d.BinFileBaseName = asText (property (value, BinauralProfileKeys::kBinFileBaseName));
    d.ID = asInt64 (property (value, Keys::kID));
    d.Name = asText (property (value, Keys::kName));
    d.Version = asInt64 (property (value, Keys::kVersion));
    d.binauralId = asInt64 (property (value, BinauralProfileKeys::kBinauralId));
    d.isDefaultProfile = asFlag (property (value, BinauralProfileKeys::kIsDefaultProfile));
    d.isUserProfile = asFlag (property (value, BinauralProfileKeys::kIsUserProfile));
    d.zipFileLink = asText (property (value, BinauralProfileKeys::kZipFileLink));
    return d;
}

HeadphoneCompensationDescription compensationDescriptionFromVar (const juce::var& value)
{
    HeadphoneCompensationDescription d;
    d.BinFileBaseName = asText (property (value, HeadphoneCompensationKeys::kBinFileBaseName));
    d.Brand = asText (property (value, HeadphoneCompensationKeys::kBrand));
    d.ID = asInt64 (property (value, Keys::kID));
    d.Name = asText (property (value, Keys::kName));
    d.Version = asInt64 (property (value, Keys::kVersion));
    d.zipFileLink = asText (property (value, HeadphoneCompensationKeys::kZipFileLink));
    return d;
}

NewsDescription newsDescriptionFromVar (const juce::var& value)
{
    NewsDescription d;
    d.ID = asInt64 (property (value, Keys::kID));
    d.ImgName = asText (property (value, NewsKeys::kImgName));
    d.Link = asText (property (value, NewsKeys::kLink));
    d.LinkText = asText (property (value, NewsKeys::kLinkText));
    d.Subtitle = asText (property (value, NewsKeys::kSubtitle));
    d.Text = asText (property (value, NewsKeys::kText));
    d.Title = asText (property (value, NewsKeys::kTitle));
    d.WasRead = asFlag (property (value, NewsKeys::kWasRead)); // a missing key reads as unread
    return d;
}

juce::var spaceDescriptionToVar (const SpaceContentDescription& d)
{
    return OrderedJsonObject()
        .set (Keys::kCapturedBy, d.CapturedBy)
        .set (Keys::kCategory, d.Category)
        .set (SpaceKeys::kDefaultPlaybackSystem, d.DefaultPlaybackSystem)
        .set (Keys::kDescriptionType, d.DescriptionType)
        .set (Keys::kID, d.ID)
        .set (Keys::kName, d.Name)
        .set (Keys::kPreviewDialogImage, d.PreviewDialogImage)
        .set (Keys::kPreviewDialogText, d.PreviewDialogText)
        .set (SpaceKeys::kReverbLength, (double) d.ReverbLength)
        .set (Keys::kSort, d.Sort)
        .set (Keys::kTileImage, d.TileImage)
        .set (Keys::kTooltip, d.Tooltip)
        .set (Keys::kVersion, d.Version)
        .set (Keys::kAutoDownload, d.autoDownload)
        .build();
}

juce::var headphonesDescriptionToVar (const HeadphonesContentDescription& d)
{
    return OrderedJsonObject()
        .set (HeadphoneEmulationKeys::kBigImage, d.BigImage)
        .set (HeadphoneEmulationKeys::kBinFileBaseName, d.BinFileBaseName)
        .set (HeadphoneEmulationKeys::kCapturedBy, d.CapturedBy)
        .set (Keys::kCategory, d.Category)
        .set (Keys::kDescriptionType, d.DescriptionType)
        .set (Keys::kID, d.ID)
        .set (Keys::kName, d.Name)
        .set (Keys::kPreviewDialogImage, d.PreviewDialogImage)
        .set (Keys::kPreviewDialogText, d.PreviewDialogText)
        .set (HeadphoneEmulationKeys::kSort, d.Sort)
        .set (Keys::kTileImage, d.TileImage)
        .set (Keys::kTooltip, d.Tooltip)
        .set (Keys::kVersion, d.Version)
        .set (Keys::kAutoDownload, d.autoDownload)
        .build();
}

juce::var binauralProfileDescriptionToVar (const BinauralProfileDescription& d)
{
    return OrderedJsonObject()
        .set (BinauralProfileKeys::kBinFileBaseName, d.BinFileBaseName)
        .set (Keys::kID, d.ID)
        .set (Keys::kName, d.Name)
        .set (Keys::kVersion, d.Version)
        .set (BinauralProfileKeys::kBinauralId, d.binauralId)
        .set (BinauralProfileKeys::kIsDefaultProfile, d.isDefaultProfile)
        .set (BinauralProfileKeys::kIsUserProfile, d.isUserProfile)
        .set (BinauralProfileKeys::kZipFileLink, d.zipFileLink)
        .build();
}

juce::var compensationDescriptionToVar (const HeadphoneCompensationDescription& d)
{
    return OrderedJsonObject()
        .set (HeadphoneCompensationKeys::kBinFileBaseName, d.BinFileBaseName)
        .set (HeadphoneCompensationKeys::kBrand, d.Brand)
        .set (Keys::kID, d.ID)
        .set (Keys::kName, d.Name)
        .set (Keys::kVersion, d.Version)
        .build();
}

juce::var newsDescriptionToVar (const NewsDescription& d)
{
    return OrderedJsonObject()
        .set (Keys::kID, d.ID)
        .set (NewsKeys::kImgName, d.ImgName)
        .set (NewsKeys::kLink, d.Link)
        .set (NewsKeys::kLinkText, d.LinkText)
        .set (NewsKeys::kSubtitle, d.Subtitle)
        .set (NewsKeys::kText, d.Text)
        .set (NewsKeys::kTitle, d.Title)
        .set (NewsKeys::kWasRead, d.WasRead)
        .build();
}

/*
 * Converts each description record to and from juce::var through one table per record type, each
 * entry pairing a key with a member. recordFromVar and recordToVar pass a table to
 * readDescriptionFields or writeDescriptionFields, and writing builds an OrderedJsonObject.
 * Reading and writing a record both go through its single table. Space descriptions get one extra
 * step after reading: the selected playback system starts at the default. Playback systems have a
 * reader only.
 */
#include "content/DescriptionConversions.h"

#include "content/DescriptionFields.h"
#include "processor/foundation/ContentKeys.h"

namespace
{
namespace Keys
{
using namespace ItemDescriptionKeys;
// Lets the tables name three keys from other key sets as Keys::, next to those of
// ItemDescriptionKeys.
inline const juce::Identifier& kSort = SpaceKeys::kSort;
inline const juce::Identifier& kCapturedBy = SpaceKeys::kCapturedBy;
inline const juce::Identifier& kBinFileBaseName = HeadphoneEmulationKeys::kBinFileBaseName;
}

// The tables list the keys in the order the writers put them: ascending code points.

using SpaceField = DescriptionField<SpaceContentDescription>;
// Its ID entry goes through IdentifierFromText, as the playback-system ID does. The headphones,
// profile, compensation and news tables map ID straight to a member.
const SpaceField spaceFields[] = {
    { &Keys::kCapturedBy, &SpaceContentDescription::CapturedBy },
    { &Keys::kCategory, &SpaceContentDescription::Category },
    { &SpaceKeys::kDefaultPlaybackSystem, &SpaceContentDescription::DefaultPlaybackSystem },
    { &Keys::kDescriptionType, &SpaceContentDescription::DescriptionType },
    { &Keys::kID, SpaceField::IdentifierFromText { &SpaceContentDescription::ID } },
    { &Keys::kName, &SpaceContentDescription::Name },
    { &Keys::kPreviewDialogImage, &SpaceContentDescription::PreviewDialogImage },
    { &Keys::kPreviewDialogText, &SpaceContentDescription::PreviewDialogText },
    { &SpaceKeys::kReverbLength, &SpaceContentDescription::ReverbLength },
    { &Keys::kSort, &SpaceContentDescription::Sort },
    { &Keys::kTileImage, &SpaceContentDescription::TileImage },
    { &Keys::kTooltip, &SpaceContentDescription::Tooltip },
    { &Keys::kVersion, &SpaceContentDescription::Version },
    { &Keys::kAutoDownload, &SpaceContentDescription::autoDownload },
};

/** Read only: the program never writes a playback system's file. */
using PlaybackSystemField = DescriptionField<PlaybackSystemDescription>;
const PlaybackSystemField playbackSystemFields[] = {
    { &Keys::kID, PlaybackSystemField::IdentifierFromText { &PlaybackSystemDescription::ID } },
    { &PlaybackSystemKeys::kName, &PlaybackSystemDescription::Name },
    { &PlaybackSystemKeys::kImageName, &PlaybackSystemDescription::ImageName },
    { &PlaybackSystemKeys::kBinFileBaseName, &PlaybackSystemDescription::BinFileBaseName },
};

using HeadphonesField = DescriptionField<HeadphonesContentDescription>;
// Big image, base name, captured-by and sort use HeadphoneEmulationKeys; the other entries use the
// shared item keys.
const HeadphonesField headphonesFields[] = {
    { &HeadphoneEmulationKeys::kBigImage, &HeadphonesContentDescription::BigImage },
    { &HeadphoneEmulationKeys::kBinFileBaseName, &HeadphonesContentDescription::BinFileBaseName },
    { &HeadphoneEmulationKeys::kCapturedBy, &HeadphonesContentDescription::CapturedBy },
    { &Keys::kCategory, &HeadphonesContentDescription::Category },
    { &Keys::kDescriptionType, &HeadphonesContentDescription::DescriptionType },
    { &Keys::kID, &HeadphonesContentDescription::ID },
    { &Keys::kName, &HeadphonesContentDescription::Name },
    { &Keys::kPreviewDialogImage, &HeadphonesContentDescription::PreviewDialogImage },
    { &Keys::kPreviewDialogText, &HeadphonesContentDescription::PreviewDialogText },
    { &HeadphoneEmulationKeys::kSort, &HeadphonesContentDescription::Sort },
    { &Keys::kTileImage, &HeadphonesContentDescription::TileImage },
    { &Keys::kTooltip, &HeadphonesContentDescription::Tooltip },
    { &Keys::kVersion, &HeadphonesContentDescription::Version },
    { &Keys::kAutoDownload, &HeadphonesContentDescription::autoDownload },
};

using BinauralProfileField = DescriptionField<BinauralProfileDescription>;
const BinauralProfileField binauralProfileFields[] = {
    { &BinauralProfileKeys::kBinFileBaseName, &BinauralProfileDescription::BinFileBaseName },
    { &Keys::kID, &BinauralProfileDescription::ID },
    { &Keys::kName, &BinauralProfileDescription::Name },
    { &Keys::kVersion, &BinauralProfileDescription::Version },
    { &BinauralProfileKeys::kBinauralId, &BinauralProfileDescription::binauralId },
    { &BinauralProfileKeys::kIsDefaultProfile, &BinauralProfileDescription::isDefaultProfile },
    { &BinauralProfileKeys::kIsUserProfile, &BinauralProfileDescription::isUserProfile },
    { &BinauralProfileKeys::kZipFileLink, &BinauralProfileDescription::zipFileLink },
};

using CompensationField = DescriptionField<HeadphoneCompensationDescription>;
// Its last entry is the only one in these tables marked Use::readOnly; the others use the default.
const CompensationField compensationFields[] = {
    { &HeadphoneCompensationKeys::kBinFileBaseName, &HeadphoneCompensationDescription::BinFileBaseName },
    { &HeadphoneCompensationKeys::kBrand, &HeadphoneCompensationDescription::Brand },
    { &Keys::kID, &HeadphoneCompensationDescription::ID },
    { &Keys::kName, &HeadphoneCompensationDescription::Name },
    { &Keys::kVersion, &HeadphoneCompensationDescription::Version },
    // Only the service supplies the link.
    { &HeadphoneCompensationKeys::kZipFileLink, &HeadphoneCompensationDescription::zipFileLink, CompensationField::Use::readOnly },
};

using NewsField = DescriptionField<NewsDescription>;
const NewsField newsFields[] = {
    { &Keys::kID, &NewsDescription::ID },
    { &NewsKeys::kImgName, &NewsDescription::ImgName },
    { &NewsKeys::kLink, &NewsDescription::Link },
    { &NewsKeys::kLinkText, &NewsDescription::LinkText },
    { &NewsKeys::kSubtitle, &NewsDescription::Subtitle },
    { &NewsKeys::kText, &NewsDescription::Text },
    { &NewsKeys::kTitle, &NewsDescription::Title },
    { &NewsKeys::kWasRead, &NewsDescription::WasRead }, // a missing key reads as unread
};

// Starts from a default-constructed record, so a member the reader does not set keeps its default.
template <typename Record, typename Table>
Record recordFromVar (const juce::var& value, const Table& table)
{
    Record record;
    readDescriptionFields (value, table, record);
    return record;
}

template <typename Record, typename Table>
juce::var recordToVar (const Record& record, const Table& table)
{
    OrderedJsonObject object;
    writeDescriptionFields (record, table, object);
    return object.build();
}
}

// selectedPlaybackSystem has no table entry. It is set from the default after reading, so it is
// also never written back by spaceDescriptionToVar.
SpaceContentDescription spaceDescriptionFromVar (const juce::var& value)
{
    auto d = recordFromVar<SpaceContentDescription> (value, spaceFields);
    d.selectedPlaybackSystem = d.DefaultPlaybackSystem;
    return d;
}

// Has no ToVar counterpart among the writers below.
PlaybackSystemDescription playbackSystemDescriptionFromVar (const juce::var& value)
{
    return recordFromVar<PlaybackSystemDescription> (value, playbackSystemFields);
}

HeadphonesContentDescription headphonesDescriptionFromVar (const juce::var& value)
{
    return recordFromVar<HeadphonesContentDescription> (value, headphonesFields);
}

BinauralProfileDescription binauralProfileDescriptionFromVar (const juce::var& value)
{
    return recordFromVar<BinauralProfileDescription> (value, binauralProfileFields);
}

HeadphoneCompensationDescription compensationDescriptionFromVar (const juce::var& value)
{
    return recordFromVar<HeadphoneCompensationDescription> (value, compensationFields);
}

NewsDescription newsDescriptionFromVar (const juce::var& value)
{
    return recordFromVar<NewsDescription> (value, newsFields);
}

juce::var spaceDescriptionToVar (const SpaceContentDescription& d) { return recordToVar (d, spaceFields); }
juce::var headphonesDescriptionToVar (const HeadphonesContentDescription& d) { return recordToVar (d, headphonesFields); }
juce::var binauralProfileDescriptionToVar (const BinauralProfileDescription& d) { return recordToVar (d, binauralProfileFields); }
juce::var compensationDescriptionToVar (const HeadphoneCompensationDescription& d) { return recordToVar (d, compensationFields); }
juce::var newsDescriptionToVar (const NewsDescription& d) { return recordToVar (d, newsFields); }

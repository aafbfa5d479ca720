#include "service/ServiceReplyConversions.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace ServiceReplyConversions
{
namespace
{
juce::String text (const utility::string_t& value)
{
    return juce::String::fromUTF8 (value.data(), (int) value.size());
}

template <class Model>
const Model& reply (const std::shared_ptr<Model>& model)
{
    if (model == nullptr)
        throw std::invalid_argument ("the service sent no reply");
    return *model;
}

int lowBits (int64_t value)
{
    return (int) (uint32_t) (uint64_t) value;
}
}

int categoryOf (const std::vector<std::shared_ptr<model::Category>>& categories)
{
    uint64_t sum = 0;
    for (const auto& category : categories)
        if (category != nullptr)
            sum += (uint64_t) (int64_t) category->getCid();
    return lowBits ((int64_t) sum);
}

float toFiniteFloat (double value)
{
    return (std::isfinite (value) && std::fabs (value) <= (double) FLT_MAX) ? (float) value : 0.0f;
}

SpaceContentDescription spaceDescriptionFromRoomPreview (const std::shared_ptr<model::RoomPreview>& preview)
{
    const auto& room = reply (preview);
    SpaceContentDescription record;
    record.ID = room.getId();
    record.Sort = (juce::int64) room.getSort();
    record.Version = lowBits (room.getVersion());
    record.DescriptionType = 1;
    record.autoDownload = room.getAutoDownload();
    record.Category = categoryOf (room.getCategory());
    record.Name = text (room.getName());
    record.Tooltip = text (room.getSummary());
    record.TileImage = text (room.getTileImage());
    record.ReverbLength = toFiniteFloat (room.getReverbLength());
    record.PreviewDialogImage = text (room.getPreviewImageLarge());
    record.PreviewDialogText = text (room.getDescription());
    record.CapturedBy = text (room.getAuthorName());
    return record;
}

HeadphonesContentDescription headphonesDescriptionFromPreview (const std::shared_ptr<model::HeadphoneEmulationPreview>& preview)
{
    const auto& headphones = reply (preview);
    HeadphonesContentDescription record;
    record.ID = headphones.getId();
    record.Version = lowBits (headphones.getVersion());
    record.DescriptionType = 1;
    record.Sort = (juce::int64) headphones.getSort();
    record.autoDownload = headphones.getAutoDownload();
    record.Category = categoryOf (headphones.getCategory());
    record.Name = text (headphones.getName());
    record.Tooltip = text (headphones.getSummary());
    record.TileImage = text (headphones.getTileImage());
    record.BigImage = {};
    record.CapturedBy = text (headphones.getAuthorName());
    record.PreviewDialogImage = text (headphones.getPreviewImageLarge());
    record.PreviewDialogText = text (headphones.getDescription());
    record.BinFileBaseName = kHeadphonesPreviewBinFileBaseName;
    return record;
}

BinauralProfileDescription binauralProfileDescriptionFromModel (const std::shared_ptr<model::BinauralProfile>& profile)
{
    const auto& source = reply (profile);
    BinauralProfileDescription record;
    record.ID = source.getId();
    record.binauralId = source.getBinauralId();
    record.Version = source.getVersion();
    record.Name = text (source.getName());
    record.BinFileBaseName = text (source.getBinFileBaseName());
    record.zipFileLink = text (source.getZipFileLink());
    record.isDefaultProfile = source.getIsDefaultProfile();
    record.isUserProfile = source.getIsUserProfile();
    record.zipFileMD5 = text (source.getZipFileMD5());
    return record;
}

HeadphoneCompensationBundleDescription compensationBundleDescriptionFromModel (const std::shared_ptr<model::HeadphoneCompensationsBundle>& bundle)
{
    const auto& source = reply (bundle);
    HeadphoneCompensationBundleDescription record;
    record.ID = source.getId();
    record.Version = source.getVersion();
    record.Name = text (source.getName());
    record.zipFileLink = text (source.getZipFileLink());
    record.zipFileMD5 = text (source.getZipFileMD5());
    return record;
}

NewsDescription newsDescriptionFromModel (const std::shared_ptr<model::News>& news)
{
    const auto& source = reply (news);
    NewsDescription record;
    record.ID = source.getId();
    record.Title = text (source.getTitle());
    record.Text = text (source.getText());
    record.Subtitle = text (source.getSubtitle());
    record.ImgName = text (source.getPhotoUrls());
    record.Link = text (source.getLink());
    record.LinkText = text (source.getLinkText());
    record.WasRead = true;
    return record;
}

SoftwareUpdateDescription softwareUpdateDescriptionFromModel (const std::shared_ptr<model::SoftwareUpdate>& update)
{
    const auto& source = reply (update);
    SoftwareUpdateDescription record;
    record.version.parse (text (source.getVersion()));
    record.link = text (source.getLink());
    return record;
}

juce::URL downloadLinkToUrl (const std::shared_ptr<model::ContentDownloadLink>& link)
{
    return juce::URL (text (reply (link).getZipFileLink()));
}

TokensDescription tokensFromUser (const std::shared_ptr<model::User>& user, const juce::String& typedUserName)
{
    TokensDescription record;
    if (user == nullptr || user->getCurrentUser() == nullptr)
        return record;
    record.loginSuccessful = true;
    record.username = typedUserName;
    record.user_id = user->getCurrentUser()->getUid();
    record.token = text (user->getToken());
    record.logout_token = text (user->getLogoutToken());
    record.hrttfTrainingLink = text (user->getHrtfTrainingLink());
    return record;
}
}

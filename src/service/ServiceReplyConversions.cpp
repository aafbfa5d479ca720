/*
 * Converts the content service's parsed reply models into the program's description records, one
 * function per reply type. Each function first passes the shared pointer through reply, so a null
 * reply throws before any field is read. Texts then go through shown or exact. The numbers go
 * through lowBits, categoryOf and toFiniteFloat, so that every 64-bit or double value fits the
 * record's narrower field.
 */
#include "service/ServiceReplyConversions.h"

#include "processor/foundation/UTF8Text.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace ServiceReplyConversions
{
namespace
{
/** A text shown to the user: ill-formed UTF-8 is replaced, never handed to the framework. */
juce::String shown (const utility::string_t& value)
{
    return UTF8Text::replacingInvalid (value);
}

/** A link, file name, version, checksum or token: taken whole or not at all, since a repaired
    one would name something else. Ill-formed UTF-8 gives an empty text, which every user of
    these fields treats as missing. */
juce::String exact (const utility::string_t& value)
{
    return UTF8Text::checked (value).value_or (juce::String());
}

// Shared null check: each conversion calls it first, so no record is ever half built from a
// missing reply.
template <class Model>
const Model& reply (const std::shared_ptr<Model>& model)
{
    if (model == nullptr)
        throw std::invalid_argument ("the service sent no reply");
    return *model;
}

// Keeps the low 32 bits of the two's-complement pattern, so a too-large value wraps instead of
// being clamped; for example 4294967301 (2^32 + 5) gives 5.
int lowBits (int64_t value)
{
    return (int) (uint32_t) (uint64_t) value;
}
}

int categoryOf (const std::vector<std::shared_ptr<model::Category>>& categories)
{
    // The sum is unsigned so that it wraps modulo 2^64 instead of overflowing a signed type; an
    // empty list gives 0.
    uint64_t sum = 0;
    // Null entries are skipped; cids 1, 4 and 16 give 21, which equals their bitwise OR because no
    // bits overlap.
    for (const auto& category : categories)
        if (category != nullptr)
            sum += (uint64_t) (int64_t) category->getCid();
    return lowBits ((int64_t) sum);
}

float toFiniteFloat (double value)
{
    // NaN, infinities and magnitudes beyond FLT_MAX (for example 1e39) give 0; 2.5 gives 2.5f.
    return (std::isfinite (value) && std::fabs (value) <= (double) FLT_MAX) ? (float) value : 0.0f;
}

SpaceContentDescription spaceDescriptionFromRoomPreview (const std::shared_ptr<model::RoomPreview>& preview)
{
    const auto& room = reply (preview);
    SpaceContentDescription record;
    record.ID = room.getId();
    record.Sort = (juce::int64) room.getSort();
    // The reply's 64-bit version is cut to the record's int through lowBits.
    record.Version = lowBits (room.getVersion());
    record.DescriptionType = 1;
    record.autoDownload = room.getAutoDownload();
    // Several categories fold into one int through categoryOf.
    record.Category = categoryOf (room.getCategory());
    record.Name = shown (room.getName());
    record.Tooltip = shown (room.getSummary());
    record.TileImage = exact (room.getTileImage());
    // A reverb length that no float can hold becomes 0 rather than an infinity or undefined
    // conversion.
    record.ReverbLength = toFiniteFloat (room.getReverbLength());
    record.PreviewDialogImage = exact (room.getPreviewImageLarge());
    record.PreviewDialogText = shown (room.getDescription());
    record.CapturedBy = shown (room.getAuthorName());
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
    record.Name = shown (headphones.getName());
    record.Tooltip = shown (headphones.getSummary());
    record.TileImage = exact (headphones.getTileImage());
    record.BigImage = {};
    record.CapturedBy = shown (headphones.getAuthorName());
    record.PreviewDialogImage = exact (headphones.getPreviewImageLarge());
    record.PreviewDialogText = shown (headphones.getDescription());
    // The base name is the same fixed constant for every headphone emulation and is not read from
    // the reply.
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
    record.Name = shown (source.getName());
    record.BinFileBaseName = exact (source.getBinFileBaseName());
    record.zipFileLink = exact (source.getZipFileLink());
    record.isDefaultProfile = source.getIsDefaultProfile();
    record.isUserProfile = source.getIsUserProfile();
    record.zipFileMD5 = exact (source.getZipFileMD5());
    return record;
}

HeadphoneCompensationBundleDescription compensationBundleDescriptionFromModel (const std::shared_ptr<model::HeadphoneCompensationsBundle>& bundle)
{
    const auto& source = reply (bundle);
    HeadphoneCompensationBundleDescription record;
    record.ID = source.getId();
    record.Version = source.getVersion();
    record.Name = shown (source.getName());
    record.zipFileLink = exact (source.getZipFileLink());
    record.zipFileMD5 = exact (source.getZipFileMD5());
    return record;
}

NewsDescription newsDescriptionFromModel (const std::shared_ptr<model::News>& news)
{
    const auto& source = reply (news);
    NewsDescription record;
    record.ID = source.getId();
    record.Title = shown (source.getTitle());
    record.Text = shown (source.getText());
    record.Subtitle = shown (source.getSubtitle());
    // The photo URLs field is taken as one exact text, so any ill-formed byte empties the whole
    // image name.
    record.ImgName = exact (source.getPhotoUrls());
    record.Link = exact (source.getLink());
    record.LinkText = shown (source.getLinkText());
    // Every converted news item is marked as read.
    record.WasRead = true;
    return record;
}

SoftwareUpdateDescription softwareUpdateDescriptionFromModel (const std::shared_ptr<model::SoftwareUpdate>& update)
{
    const auto& source = reply (update);
    SoftwareUpdateDescription record;
    // An ill-formed version text reaches parse as an empty string.
    record.version.parse (exact (source.getVersion()));
    record.link = exact (source.getLink());
    return record;
}

juce::URL downloadLinkToUrl (const std::shared_ptr<model::ContentDownloadLink>& link)
{
    // An ill-formed link gives a URL built from empty text.
    return juce::URL (exact (reply (link).getZipFileLink()));
}

TokensDescription tokensFromUser (const std::shared_ptr<model::User>& user, const juce::String& typedUserName)
{
    TokensDescription record;
    // Both a null user and a user without current_user return the default record, whose
    // loginSuccessful stays false.
    if (user == nullptr || user->getCurrentUser() == nullptr)
        return record;
    record.loginSuccessful = true;
    // The name comes from the caller's typed text, not from the reply.
    record.username = typedUserName;
    record.user_id = user->getCurrentUser()->getUid();
    record.token = exact (user->getToken());
    record.logout_token = exact (user->getLogoutToken());
    record.hrttfTrainingLink = exact (user->getHrtfTrainingLink());
    return record;
}
}

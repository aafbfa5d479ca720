#pragma once

#include "content/BinauralProfileDescription.h"
#include "content/HeadphoneCompensationBundleDescription.h"
#include "content/HeadphonesContentDescription.h"
#include "content/NewsDescription.h"
#include "content/SpaceContentDescription.h"
#include "service/SoftwareUpdateDescription.h"
#include "service/TokensDescription.h"
#include "service/model/BinauralProfile.h"
#include "service/model/ContentDownloadLink.h"
#include "service/model/HeadphoneCompensationsBundle.h"
#include "service/model/HeadphoneEmulationPreview.h"
#include "service/model/News.h"
#include "service/model/RoomPreview.h"
#include "service/model/SoftwareUpdate.h"
#include "service/model/User.h"

#include <juce_core/juce_core.h>

#include <memory>

/**
    The content service's parsed replies as the program's own records. Each conversion fills a
    default record from the reply's fields; a field the reply did not carry is copied as the
    model's default. Reply texts are checked as UTF-8 before they become juce::Strings: texts
    shown to the user have ill-formed parts replaced by U+FFFD; links, file names, versions,
    checksums and tokens that are not well-formed read as empty (a missing link, which fails
    the download it was meant for). A null reply throws std::invalid_argument, which the facade's waiting
    call treats like a failed request.

    Thread contract: free functions without shared state; the facade calls them on the HTTP
    library's worker threads.
*/
namespace ServiceReplyConversions
{
namespace model = org::openapitools::client::model;

/** Every headphone emulation's render data files start with this name. */
inline constexpr const char* kHeadphonesPreviewBinFileBaseName = "ENC_VST";

/** The sum of the categories' `cid` values, taken in 64 bits and kept to the low 32 (a bit
    set when the service sends distinct bits, as it does). */
int categoryOf (const std::vector<std::shared_ptr<model::Category>>& categories);

/** A double as float, or 0 when it lies outside the finite float range. */
float toFiniteFloat (double value);

SpaceContentDescription spaceDescriptionFromRoomPreview (const std::shared_ptr<model::RoomPreview>& preview);
HeadphonesContentDescription headphonesDescriptionFromPreview (const std::shared_ptr<model::HeadphoneEmulationPreview>& preview);
BinauralProfileDescription binauralProfileDescriptionFromModel (const std::shared_ptr<model::BinauralProfile>& profile);
HeadphoneCompensationBundleDescription compensationBundleDescriptionFromModel (const std::shared_ptr<model::HeadphoneCompensationsBundle>& bundle);
NewsDescription newsDescriptionFromModel (const std::shared_ptr<model::News>& news);
SoftwareUpdateDescription softwareUpdateDescriptionFromModel (const std::shared_ptr<model::SoftwareUpdate>& update);
juce::URL downloadLinkToUrl (const std::shared_ptr<model::ContentDownloadLink>& link);

/** The session of a log-in reply, with the user name as the user typed it; `timeStamp` stays
    empty. A reply without `current_user` (or no reply) is a failed log-in: the default record. */
TokensDescription tokensFromUser (const std::shared_ptr<model::User>& user, const juce::String& typedUserName);
}

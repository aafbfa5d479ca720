#pragma once

#include "content/BinauralProfileDescription.h"
#include "content/HeadphoneCompensationBundleDescription.h"
#include "content/HeadphoneCompensationDescription.h"
#include "content/HeadphonesContentDescription.h"
#include "content/NewsDescription.h"
#include "content/PlaybackSystemDescription.h"
#include "content/SpaceContentDescription.h"

#include <variant>

/** The kind of a content item; each value is also the alternative index of
    ContentDescriptionVariant that holds a record of that kind. */
enum eDCType
{
    eDCNone = 0,
    eDCSpace = 1,
    eDCPlaybackSystem = 2,
    eDCHeadphones = 3,
    eDCCompensation = 4,
    eDCCompensationBundle = 5,
    eDCBinauralProfile = 6,
    eDCNews = 7,
};

/**
    One content item of any kind; index 0 (a null pointer) is no item. Thread contract: a value;
    copies are handed between threads.
*/
using ContentDescriptionVariant = std::variant<void*,
                                               SpaceContentDescription,
                                               PlaybackSystemDescription,
                                               HeadphonesContentDescription,
                                               HeadphoneCompensationDescription,
                                               HeadphoneCompensationBundleDescription,
                                               BinauralProfileDescription,
                                               NewsDescription>;

static_assert (std::is_same_v<std::variant_alternative_t<eDCSpace, ContentDescriptionVariant>, SpaceContentDescription>);
static_assert (std::is_same_v<std::variant_alternative_t<eDCPlaybackSystem, ContentDescriptionVariant>, PlaybackSystemDescription>);
static_assert (std::is_same_v<std::variant_alternative_t<eDCHeadphones, ContentDescriptionVariant>, HeadphonesContentDescription>);
static_assert (std::is_same_v<std::variant_alternative_t<eDCCompensation, ContentDescriptionVariant>, HeadphoneCompensationDescription>);
static_assert (std::is_same_v<std::variant_alternative_t<eDCCompensationBundle, ContentDescriptionVariant>, HeadphoneCompensationBundleDescription>);
static_assert (std::is_same_v<std::variant_alternative_t<eDCBinauralProfile, ContentDescriptionVariant>, BinauralProfileDescription>);
static_assert (std::is_same_v<std::variant_alternative_t<eDCNews, ContentDescriptionVariant>, NewsDescription>);

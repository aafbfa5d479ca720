/*
 * Pins the processor foundation's shared constants to exact values: browser filter and sort
 * labels, category codes and their names, the identifier and file-name keys for descriptions,
 * state, presets and settings, file suffixes, links, a popup colour, the presets folder, parameter
 * IDs, and the non-parameter and HTML entity tables. Each test compares a constant with a literal
 * written out here, so a changed spelling, count or order in a header fails here. One test
 * redirects the documents folder through an environment variable and restores it before it asserts
 * anything.
 */
#include "processor/foundation/ContentKeys.h"
#include "processor/foundation/InterfaceColours.h"
#include "processor/foundation/InterfaceTexts.h"
#include "processor/foundation/ProcessorStateKeys.h"
#include "processor/foundation/ServiceKeys.h"
#include "processor/foundation/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Copies a juce::StringArray into std::strings so gtest can compare whole lists with EXPECT_EQ and
// print both sides on failure; order and duplicates are kept as they are in the array.
std::vector<std::string> toStd (const juce::StringArray& list)
{
    std::vector<std::string> out;
    for (auto& s : list)
        out.push_back (s.toStdString());
    return out;
}

using Texts = std::vector<std::string>;
}

TEST (SharedConstants, BrowserListsKeepTheirEntriesAndOrder)
{
    // Comparing whole vectors checks count and order as well as the texts, so an extra, missing or
    // swapped label fails this line.
    EXPECT_EQ (toStd (kSpacesFilterNames), (Texts { "All spaces", "Favourites", "Studios", "Consumer", "Live venues", "Other" }));
    EXPECT_EQ (toStd (kHeadphonesFilterNames), (Texts { "All", "Favourites", "Over-ear", "In-ear" }));
    EXPECT_EQ (toStd (kSpacesSortNames), (Texts { "Default", "Name", "Type" }));
    EXPECT_EQ (toStd (kHeadphonesSortNames), (Texts { "Default", "Name", "Type" }));
    // kCategoryNames starts with "None" and then lists the same four categories as the spaces
    // filter, in the same order.
    EXPECT_EQ (toStd (kCategoryNames), (Texts { "None", "Studios", "Consumer", "Live venues", "Other" }));
}

TEST (SharedConstants, CategoryCodesNameTheirEntryAndEverythingElseIsNone)
{
    // Codes are single bits: 1, 2, 4 and 8 each name one category. Every other value must come
    // back as "None" rather than a combined or partial name: 0, the combination 3 (1 | 2), a
    // higher bit such as 16, and a negative value.
    const std::vector<std::pair<int, const char*>> cases { { 1, "Studios" }, { 2, "Consumer" }, { 4, "Live venues" }, { 8, "Other" }, { 0, "None" }, { 3, "None" }, { 16, "None" }, { -1, "None" } };
    // The streamed code names the failing case, since every case goes through this one EXPECT
    // line.
    for (auto& [code, name] : cases)
        EXPECT_EQ (categoryNameForCode (code), juce::String (name)) << "code " << code;
}

TEST (SharedConstants, KeysAreSpelledExactly)
{
    // Each pair is a key and its exact spelling. Case and separators differ between groups, for
    // example "ID" beside "id", "BinFileBaseName" beside "binFileBaseName", and "user_id" and
    // "logout_token" with underscores. Each key is therefore listed on its own.
    const std::vector<std::pair<juce::Identifier, const char*>> keys {
        { ItemDescriptionKeys::kDescriptionType, "DescriptionType" },
        { ItemDescriptionKeys::kID, "ID" },
        { ItemDescriptionKeys::kVersion, "Version" },
        { ItemDescriptionKeys::kName, "Name" },
        { ItemDescriptionKeys::kTooltip, "Tooltip" },
        { ItemDescriptionKeys::kCategory, "Category" },
        { ItemDescriptionKeys::kTileImage, "TileImage" },
        { ItemDescriptionKeys::kPreviewDialogImage, "PreviewDialogImage" },
        { ItemDescriptionKeys::kPreviewDialogText, "PreviewDialogText" },
        { ItemDescriptionKeys::kAutoDownload, "autoDownload" },
        { HeadphoneCompensationKeys::kBrand, "Brand" },
        { HeadphoneCompensationKeys::kZipFileLink, "zipFileLink" },
        { HeadphoneCompensationKeys::kBinFileBaseName, "BinFileBaseName" },
        { CompensationBundleKeys::kCompensations, "compensations" },
        { CompensationBundleKeys::kZipFileLink, "zipFileLink" },
        { CompensationEntryKeys::kId, "id" },
        { CompensationEntryKeys::kVersion, "version" },
        { CompensationEntryKeys::kName, "name" },
        { CompensationEntryKeys::kBrand, "brand" },
        { CompensationEntryKeys::kBinFileBaseName, "binFileBaseName" },
        { HeadphoneEmulationKeys::kBinFileBaseName, "BinFileBaseName" },
        { HeadphoneEmulationKeys::kBigImage, "BigImage" },
        { HeadphoneEmulationKeys::kSort, "Sort" },
        { HeadphoneEmulationKeys::kCapturedBy, "CapturedBy" },
        { BinauralProfileKeys::kBinauralId, "binauralId" },
        { BinauralProfileKeys::kBinFileBaseName, "BinFileBaseName" },
        { BinauralProfileKeys::kZipFileLink, "zipFileLink" },
        { BinauralProfileKeys::kIsDefaultProfile, "isDefaultProfile" },
        { BinauralProfileKeys::kIsUserProfile, "isUserProfile" },
        { PlaybackSystemKeys::kName, "Name" },
        { PlaybackSystemKeys::kImageName, "ImageName" },
        { PlaybackSystemKeys::kBinFileBaseName, "BinFileBaseName" },
        { SpaceKeys::kReverbLength, "ReverbLength" },
        { SpaceKeys::kDefaultPlaybackSystem, "DefaultPlaybackSystem" },
        { SpaceKeys::kCapturedBy, "CapturedBy" },
        { SpaceKeys::kPlaybackSystemsJSONs, "PlaybackSystemsJSONs" },
        { SpaceKeys::kSort, "Sort" },
        { NewsKeys::kTitle, "Title" },
        { NewsKeys::kText, "Text" },
        { NewsKeys::kSubtitle, "Subtitle" },
        { NewsKeys::kImgName, "ImgName" },
        { NewsKeys::kLink, "Link" },
        { NewsKeys::kLinkText, "LinkText" },
        { NewsKeys::kWasRead, "WasRead" },
        { LoginRecordKeys::kLoginSuccessful, "loginSuccessful" },
        { LoginRecordKeys::kToken, "token" },
        { LoginRecordKeys::kLogoutToken, "logout_token" },
        { LoginRecordKeys::kUsername, "username" },
        { LoginRecordKeys::kUserId, "user_id" },
        { LoginRecordKeys::kHrttfTrainingLink, "hrttfTrainingLink" },
        { LoginRecordKeys::kTimeStamp, "timeStamp" },
        { StateKeys::kPlugInState, "PlugInState" },
        { StateKeys::kProductName, "ProductName" },
        { StateKeys::kProductVersion, "ProductVersion" },
        { StateKeys::kNonParData, "NonParData" },
        { StateKeys::kLastPresetInfo, "LastPresetInfo" },
        { StateKeys::kName, "Name" },
        { StateKeys::kEdited, "Edited" },
        { PresetKeys::kPlugInPreset, "PlugInPreset" },
        { PresetKeys::kBuiltIn, "BuiltIn" },
        { SettingsKeys::kTooltipsEnabled, "tooltips_enabled" },
        { SettingsKeys::kOnboardShown, "onboard_shown" },
        { SettingsKeys::kNewUpdateVersion, "new_update_version" },
        { SettingsKeys::kNewUpdateLink, "new_update_link" },
        { SettingsKeys::kNewUpdateSkipThisVersion, "new_update_skip_this_version" },
        { SettingsKeys::kUserHeadphoneCompensation, "user_headphone_compensation" },
        { SettingsKeys::kUserBinauralProfile, "user_binaural_profile" },
        { kDescriptionFileName, "Description.json" },
        { kCompensationsJsonFileName, "compensations.json" },
        { kCompensationsBinFileName, "compensations.bin" },
        { kCompensationsBundleFileName, "CompensationsBundle.json" },
    };
    // juce::Identifier::toString gives back the text the identifier was made from, so this checks
    // the exact spelling, case included.
    for (auto& [key, text] : keys)
        EXPECT_EQ (key.toString(), juce::String (text));

    // Equal texts in different groups are interchangeable.
    EXPECT_EQ (HeadphoneEmulationKeys::kSort, SpaceKeys::kSort);
    // "id" and "ID" differ only in case, and identifiers compare case-sensitively, so these two
    // keys are not interchangeable.
    EXPECT_NE (CompensationEntryKeys::kId, ItemDescriptionKeys::kID);
}

// Covers the fixed texts and objects that are not identifiers: sample-rate suffixes, links, a menu
// colour and where presets live.
TEST (SharedConstants, SuffixesLinksAndFixedObjects)
{
    // Suffixes carry the sample rate in the file name, with .wav and .bin variants for 44100 and
    // 48000 Hz only.
    EXPECT_EQ (kImpulseSuffix44100, "_44100.wav");
    EXPECT_EQ (kImpulseSuffix48000, "_48000.wav");
    EXPECT_EQ (kRenderDataSuffix44100, "_44100.bin");
    EXPECT_EQ (kRenderDataSuffix48000, "_48000.bin");
    EXPECT_EQ (kHeadphonesPreviewBinFileBaseName, "ENC_VST");

    // Only the path of each link is pinned; the host is checked just for its https scheme.
    const std::vector<std::pair<const juce::URL*, const char*>> links {
        { &kFeedbackLink, "/al-bug" }, { &kBinauralProfileLink, "/al-binaural-profile" }, { &kCreateAccountLink, "/al-register" }, { &kForgotPasswordLink, "/al-pwd" }
    };
    for (auto& [link, path] : links)
    {
        // toString (false) leaves out any parameters, so this looks only at scheme, host and path.
        EXPECT_TRUE (link->toString (false).startsWith ("https://"));
        // getSubPath has no leading slash, so one is added before comparing with the expected
        // path.
        EXPECT_EQ ("/" + link->getSubPath(), juce::String (path));
        // The links carry no query parameters.
        EXPECT_TRUE (link->getParameterNames().isEmpty());
    }

    // The popup background is a nearly opaque dark grey: alpha 252 of 255, and equal red, green
    // and blue of 22.
    EXPECT_EQ (kPopupMenuBackgroundColour.getAlpha(), 252);
    EXPECT_EQ (kPopupMenuBackgroundColour.getRed(), 22);
    EXPECT_EQ (kPopupMenuBackgroundColour.getGreen(), 22);
    EXPECT_EQ (kPopupMenuBackgroundColour.getBlue(), 22);

    // The presets folder sits three levels under the user's documents folder: two fixed folder
    // names, then Presets.
    EXPECT_EQ (presetsFolderLocation().getFileName(), "Presets");
    EXPECT_EQ (presetsFolderLocation().getParentDirectory().getFileName(), "Aurelith");
    EXPECT_EQ (presetsFolderLocation().getParentDirectory().getParentDirectory().getFileName(), "ARNVEK");
    // The root is compared with whatever getUserDocumentsFolder reports, so a redirected documents
    // folder moves the presets with it.
    EXPECT_EQ (presetsFolderLocation().getParentDirectory().getParentDirectory().getParentDirectory(), getUserDocumentsFolder());
}

// presetsFolderLocation must read the documents-folder override each time it is called, so a
// change made while the process runs is followed.
TEST (SharedConstants, PresetsFolderFollowsADocumentsFolderRedirectedAfterLoading)
{
    // Nothing is created there: the folder is only named.
    const auto redirected = juce::File::getCurrentWorkingDirectory().getChildFile ("redirected-documents");
    // The earlier value is saved so it can be put back; an empty earlier value is treated as unset
    // and removed afterwards.
    const juce::String previous (std::getenv ("AURELITH_DOCUMENTS_DIR"));
    ::setenv ("AURELITH_DOCUMENTS_DIR", redirected.getFullPathName().toRawUTF8(), 1);
    // The location is taken while the override is set. The variable is restored before any
    // assertion, so a failing check cannot leave the redirect in place for later tests.
    const auto folder = presetsFolderLocation();
    if (previous.isNotEmpty())
        ::setenv ("AURELITH_DOCUMENTS_DIR", previous.toRawUTF8(), 1);
    else
        ::unsetenv ("AURELITH_DOCUMENTS_DIR");

    // The same three trailing folders hang off the redirected root as off the real documents
    // folder.
    EXPECT_EQ (folder, redirected.getChildFile ("ARNVEK/Aurelith/Presets"));
    // Naming the location must not create it on disk.
    EXPECT_FALSE (redirected.exists());
}

// Pins parameter IDs by position, and the non-parameter key table row by row with each row's type
// code.
TEST (SharedConstants, ParameterIdsAndNonParameterTable)
{
    // Positions matter, not just membership: the public IDs in order, then the private ones.
    EXPECT_EQ (kPublicParameterIDs[0], "PluginState");
    EXPECT_EQ (kPublicParameterIDs[1], "Volume");
    EXPECT_EQ (kPublicParameterIDs[2], "InternalState");
    EXPECT_EQ (kPrivateParameterIDs[0], "SelectedView");
    EXPECT_EQ (kPrivateParameterIDs[1], "SafeHeadroom");
    EXPECT_EQ (kPrivateParameterIDs[2], "AutoBypassRender");

    // Rows are compared in order, so inserting a row anywhere but the end shifts every later row
    // and fails.
    const std::vector<std::pair<const char*, int>> expected {
        { "kSelectedEnvironment", 1 }, { "kSelectedSpacePlaybackSystem", 1 }, { "kHeadphoneCompensation", 1 }, { "kSelectedBinauralprofile", 1 }, { "kHeadtrackerOnOff", 2 }, { "kSelectedSpacesFilter", 0 }, { "kSelectedSpacesOrder", 0 }, { "kSelectedSpacesOrderDirection", 2 }, { "kSelectedHeadphonesFilter", 0 }, { "kSelectedHeadphonesOrder", 0 }, { "kSelectedHeadphonesOrderDirection", 2 }
    };
    // ASSERT rather than EXPECT: with a size mismatch, the indexed loop below would read past the
    // end of one of the tables.
    ASSERT_EQ (kNonParameterKeys.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        // The streamed row index names the failing row.
        EXPECT_EQ (kNonParameterKeys[i].key.toString(), juce::String (expected[i].first)) << "row " << i;
        EXPECT_EQ (kNonParameterKeys[i].typeCode, expected[i].second) << "row " << i;
    }
}

// Each entity row holds a zero-padded decimal form, a plain decimal form, a named form, and the
// character all three stand for. The rows are compared in order because the test ties that order
// to decoding.
TEST (SharedConstants, EntityTableRowsInDecodingOrder)
{
    // The ampersand row sits third, between the quote rows and the angle-bracket rows.
    const std::vector<std::array<const char*, 4>> expected {
        { "&#034;", "&#34;", "&quot;", "\"" }, { "&#039;", "&#39;", "&apos;", "'" }, { "&#038;", "&#38;", "&amp;", "&" }, { "&#060;", "&#60;", "&lt;", "<" }, { "&#062;", "&#62;", "&gt;", ">" }
    };
    // Stops before indexing when the table has a different number of rows.
    ASSERT_EQ (kHtmlEntities.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        // EXPECT_STREQ compares the contents of the C strings, not their addresses.
        EXPECT_STREQ (kHtmlEntities[i].paddedDecimal, expected[i][0]);
        EXPECT_STREQ (kHtmlEntities[i].decimal, expected[i][1]);
        EXPECT_STREQ (kHtmlEntities[i].named, expected[i][2]);
        EXPECT_STREQ (kHtmlEntities[i].character, expected[i][3]);
    }
}

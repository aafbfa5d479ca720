// The previews of spaces and headphones and the news item, as the status handler fetches them.
#include "content/VeldhallDCParserDownloader.h"

#include "content/DescriptionConversions.h"
#include "platform/PlatformServices.h"
#include "processor/foundation/ContentKeys.h"
#include "processor/foundation/JSONFileStore.h"

namespace
{
// Names of the files kept in each item folder and in the news folder; downloadItemImage may
// replace an image's name with the base name that writeBaseScaleImage returns.
const char* const kTileImageFileName = "TileImage.jpg";
const char* const kPreviewImageFileName = "PreviewImage.jpg";
const char* const kNewsFileName = "News.json";
const char* const kNewsImageFileName = "NewsImage.jpg";

/** Puts one preview on disk; `readStored` converts a stored description and `takeStored` copies
    what an item already on disk keeps (its type and picture names) into the record. */
template <typename Record, typename FromVar, typename TakeStored>
bool storePreview (VeldhallDCParserDownloader& manager, Record* record, const juce::File& kindFolder, int kind,
                   FromVar readStored, TakeStored takeStored, bool& alreadyStored, bool& sortUpdated)
{
    // A reply without "id" reads as 0, which would match every folder without leading digits.
    if (record == nullptr || record->DescriptionType != 1 || record->ID <= 0)
        return false;

    // The record gets the item folder's full path whether or not anything is then downloaded.
    const auto itemFolder = kindFolder.getChildFile (record->getItemFolderName());
    record->folder = itemFolder.getFullPathName();

    // An existing folder is reused only when its description is a regular file that parses and
    // carries the same Version; any other content is deleted and fetched again.
    if (itemFolder.exists())
    {
        const auto descriptionFile = itemFolder.getChildFile (kDescriptionFileName.toString());
        juce::var storedValue;
        if (PlatformServices::isRegularFile (descriptionFile) && readJSONFile (descriptionFile, storedValue).wasOk())
        {
            const auto stored = readStored (storedValue);
            if (stored.Version == record->Version)
            {
                // The record takes the picture names kept on disk in place of the addresses it
                // came with, so it names files that are already in the folder.
                takeStored (stored, *record);
                // When only the sort order changed, the description is rewritten without
                // downloading, and sortUpdated tells the caller.
                if (stored.Sort != record->Sort)
                {
                    manager.writeItemDescription (descriptionFile, *record);
                    sortUpdated = true;
                }
                alreadyStored = true;
                return true;
            }
        }
        itemFolder.deleteRecursively();
    }

    // Reached only when no matching version is on disk; the item's ID and new Version go to
    // deleteOlderItemVersions before the folder is created again.
    manager.deleteOlderItemVersions (kindFolder, kind, record->ID, record->Version);
    if (! itemFolder.createDirectory())
        return false;

    juce::String tileName (kTileImageFileName);
    juce::String previewName (kPreviewImageFileName);
    // Both downloads run even when the first one fails; unless both succeed the result is false
    // and the record's image fields keep their addresses.
    const bool tileStored = manager.downloadItemImage (itemFolder, record->TileImage, tileName);
    const bool previewStored = manager.downloadItemImage (itemFolder, record->PreviewDialogImage, previewName);
    if (! (tileStored && previewStored))
        return false;

    // From here the record names the local files instead of the remote addresses.
    record->TileImage = tileName;
    record->PreviewDialogImage = previewName;
    return true;
}
}

// Fails before any network access when the address is not a web URL, for example an empty one. The
// image is saved under fileName, treated as the 2.0-scale version, and fileName becomes the base
// name only when writeBaseScaleImage succeeds.
bool VeldhallDCParserDownloader::downloadItemImage (const juce::File& folder, const juce::String& imageAddress, juce::String& fileName)
{
    if (! juce::URL::isProbablyAWebsiteURL (imageAddress))
        return false;

    auto image = folder.getChildFile (fileName);
    {
        // The block ends the downloader's lifetime before the file is passed to images.
        Downloader downloader (juce::URL (imageAddress), 0, {});
        if (! downloader.downloadBlocking (image))
            return false;
    }

    images->addScaleSuffix (image, 2.0f);
    juce::String baseName;
    if (! images->writeBaseScaleImage (image, baseName))
        return false;
    fileName = baseName;
    return true;
}

bool VeldhallDCParserDownloader::storeSpacePreview (SpaceContentDescription* description, bool& alreadyStored, bool& sortUpdated)
{
    // A space keeps its stored DescriptionType and both picture names.
    return storePreview (
        *this, description, juce::File (spacesFolder), eDCSpace, [] (const juce::var& value) { return spaceDescriptionFromVar (value); },
        [] (const SpaceContentDescription& stored, SpaceContentDescription& record) {
            record.DescriptionType = stored.DescriptionType;
            record.TileImage = stored.TileImage;
            record.PreviewDialogImage = stored.PreviewDialogImage;
        },
        alreadyStored, sortUpdated);
}

bool VeldhallDCParserDownloader::storeHeadphonesPreview (HeadphonesContentDescription* description, bool& alreadyStored, bool& sortUpdated)
{
    // Headphones also keep BigImage and BinFileBaseName, which storePreview itself never
    // downloads.
    return storePreview (
        *this, description, juce::File (headphonesFolder), eDCHeadphones, [] (const juce::var& value) { return headphonesDescriptionFromVar (value); },
        [] (const HeadphonesContentDescription& stored, HeadphonesContentDescription& record) {
            record.DescriptionType = stored.DescriptionType;
            record.TileImage = stored.TileImage;
            record.PreviewDialogImage = stored.PreviewDialogImage;
            record.BigImage = stored.BigImage;
            record.BinFileBaseName = stored.BinFileBaseName;
        },
        alreadyStored, sortUpdated);
}

bool VeldhallDCParserDownloader::storeNewsItem (NewsDescription& news)
{
    // With no readable stored news, the default ID 0 means the new item counts as read only if its
    // own ID is 0. With stored ID 7 read and a new ID 7, it stays read; a new ID 8 is unread.
    NewsDescription previous;
    previous.ID = 0;
    previous.WasRead = true;

    const juce::File folder (newsFolder);
    if (folder.exists())
    {
        juce::var stored;
        if (readJSONFile (folder.getChildFile (kNewsFileName), stored).wasOk())
            previous = newsDescriptionFromVar (stored);
        // The whole folder is removed each time, so the news image is always downloaded again.
        folder.deleteRecursively();
    }
    if (! folder.createDirectory())
        return false;

    juce::String imageName (kNewsImageFileName);
    const bool imageStored = downloadItemImage (folder, news.ImgName, imageName);
    // ImgName and WasRead are set before the failure check, so the caller's news carries them
    // either way.
    news.ImgName = imageName;
    news.WasRead = previous.ID == news.ID && previous.WasRead;
    if (! imageStored)
        return false;

    // The description is written only after the image succeeded.
    writeJSONFile (folder.getChildFile (kNewsFileName), newsDescriptionToVar (news));
    return true;
}

void VeldhallDCParserDownloader::markNewsAsRead()
{
    // Does nothing when the stored news cannot be read; otherwise it rewrites the same description
    // with WasRead set.
    const auto file = juce::File (newsFolder).getChildFile (kNewsFileName);
    juce::var stored;
    if (readJSONFile (file, stored).failed())
        return;
    auto news = newsDescriptionFromVar (stored);
    news.WasRead = true;
    writeJSONFile (file, newsDescriptionToVar (news));
}

/*
 * Decides whether an unpacked item folder is whole by reading its files back with the same
 * description parsers, data readers and image container that the library uses. whyIncomplete
 * dispatches on the record's variant alternative to one check per kind. Each check parses the
 * description, matches its ID against the service record, then tests data files and pictures in a
 * fixed order. It returns the first failure as a sentence that names the file relative to the item
 * folder; an empty string means every step passed. Pictures are checked twice: first the needed
 * files must exist, then, after the record's own validation, the container reads every named
 * picture and only refusals of needed ones count.
 */
#include "content/UnpackedItemCheck.h"

#include "content/CompensationFiles.h"
#include "content/ContentRecordOperations.h"
#include "content/DescriptionFileReaders.h"
#include "content/JsonFieldAccess.h"
#include "dsp/RenderDataBlock.h"
#include "platform/PlatformServices.h"
#include "platform/RegularFileInputStream.h"
#include "processor/foundation/ContentKeys.h"
#include "processor/foundation/JSONFileStore.h"
#include "ui/toolkit/MRImagesContainer.h"

#include <map>
#include <vector>

namespace
{
using ContentRecordOperations::namesExistingFile;

/** The file's path below the item folder, as the reasons name it. */
juce::String shown (const juce::File& file, const juce::File& itemFolder)
{
    // Backslashes become "/" so a reason reads the same on every platform, for example
    // "Hall/Stereo_44100.bin". A file outside the folder is shown by its full path.
    return file.isAChildOf (itemFolder) ? file.getRelativePathFrom (itemFolder).replaceCharacter ('\\', '/') : file.getFullPathName();
}

/** Whether the folder is the item folder or lies below it. */
bool isWithin (const juce::String& folder, const juce::File& itemFolder)
{
    // Only an absolute path is compared; a relative folder from a description counts as outside
    // the item.
    if (! juce::File::isAbsolutePath (folder))
        return false;
    const juce::File file (folder);
    // The item folder itself counts as within, so a system whose file sits at the top level
    // passes.
    return file == itemFolder || file.isAChildOf (itemFolder);
}

/** Why a render data file would not serve the renderer; empty when it would. */
juce::String whyRenderDataFails (const juce::File& file, const juce::File& itemFolder, bool decoder)
{
    const auto name = shown (file, itemFolder);
    // Each later step runs only after the earlier ones pass, so the reason names the first fault:
    // a missing file, a stream that fails the format check or does not read, a checksum mismatch,
    // then the wrong form.
    if (! PlatformServices::isRegularFile (file))
        return "The archive lacks the render data " + name;

    const auto stream = RegularFileInputStream::open (file);
    // The format check runs on the open stream before readRenderDataBlock reads the whole file
    // into memory.
    if (stream == nullptr || ! ContentRecordOperations::isWithinRenderDataFormat (file, *stream))
        return "The archive's render data " + name + " does not read";

    juce::MemoryBlock bytes;
    // An empty block counts as unreadable, just as the library counts an empty block as not
    // loaded.
    if (! ContentRecordOperations::readRenderDataBlock (*stream, bytes) || bytes.getSize() == 0)
        return "The archive's render data " + name + " does not read";

    // block reads from bytes, which outlives it because both live until this function returns.
    const adsp::RenderDataBlock block (bytes.getData(), bytes.getSize());
    if (! adsp::RenderDataBlock::verifyChecksum (block))
        return "The archive's render data " + name + " is damaged (its CRC-32 differs)";

    adsp::RenderDataBlock::Counts counts;
    // The caller picks the form: decoder data for a binaural profile, encoder data for a space's
    // playback system. The counts must also pass checkRenderable.
    if ((decoder ? ! block.isDecoder() : ! block.isEncoder()) || ! block.readCounts (counts)
        || ! adsp::RenderDataBlock::checkRenderable (counts))
        return "The archive's render data " + name + " is no " + (decoder ? "decoder" : "encoder") + " data the renderer can use";
    return {};
}

juce::String whyRenderDataPairFails (const juce::String& folder, const juce::String& baseName, const juce::File& itemFolder, bool decoder)
{
    // The 44100 file is tested first, so a folder that lacks both rates is reported for
    // "<base>_44100.bin".
    for (const auto rate : { 44100u, 48000u })
    {
        const auto file = juce::File (folder).getChildFile (juce::String (adsp::RenderDataBlock::fileNameForRate (baseName.toStdString(), rate)));
        if (auto reason = whyRenderDataFails (file, itemFolder, decoder); reason.isNotEmpty())
            return reason;
    }
    return {};
}

/** Why an impulse-response pair would not load; empty when both rates load with samples. */
juce::String whyResponsePairFails (const juce::String& folder, const juce::String& baseName, const juce::File& itemFolder)
{
    // Tests the 44100 response first, like the render data, and stops at the first file that
    // fails.
    for (const auto& suffix : { kImpulseSuffix44100, kImpulseSuffix48000 })
    {
        const auto file = juce::File (folder).getChildFile (baseName + suffix);
        const auto name = shown (file, itemFolder);
        if (! PlatformServices::isRegularFile (file))
            return "The archive lacks the impulse response " + name;
        juce::AudioBuffer<float> response;
        // A file that the audio reader takes but that holds no samples also counts as not read.
        if (! loadAudioFileIntoBuffer (file, response) || response.getNumSamples() == 0)
            return "The archive's impulse response " + name + " does not read";
    }
    return {};
}

juce::String whyPictureIsMissing (const juce::String& folder, const juce::String& picture, const juce::File& itemFolder)
{
    // An empty name reaches the second test only when namesExistingFile rejects it. The reason
    // then says that the description names no picture, instead of naming a folder path.
    if (namesExistingFile (folder, picture))
        return {};
    if (picture.isEmpty())
        return "The archive's description names no picture it needs";
    return "The archive lacks the picture " + shown (juce::File (folder).getChildFile (picture), itemFolder);
}

/** A picture the item cannot do without: its key once the record is validated, and its
    name as the description gives it. */
struct NeededPicture
{
    // name is filled before validation, for the reason text; key is filled after it, since
    // validation rewrites the record's name into the key that the container uses.
    juce::String key, name;
};

/** Why a picture the item needs would not show: every picture the item names is read back as
    the library reads it (the same decoder and limits, the same order within the item's budget);
    empty when each needed one loads. */
juce::String whyPicturesFail (const juce::File& itemFolder, const juce::String& folder, const juce::StringArray& keys,
                              const std::vector<NeededPicture>& needed, const std::atomic<bool>* stop)
{
    // Nothing here asks for a picture, so one with text stays a checked tree, never laid out
    // on the installer's thread with the typefaces the editor draws with.
    MRImagesContainer pictures;
    pictures.bypassImageCache = true;
    pictures.stopReadsWhen = stop;
    // Maps each refused picture's key to the container's reason for refusing it.
    std::map<juce::String, juce::String> whyNot;
    pictures.loadItemPictures (juce::File (folder), keys, &whyNot);
    // Only needed pictures are looked up, so a refused playback-system picture passes. They are
    // looked up in tile, preview, big-picture order, and the first refusal found is reported.
    for (const auto& picture : needed)
        if (const auto refused = whyNot.find (picture.key); refused != whyNot.end())
            return "The archive's picture " + shown (juce::File (folder).getChildFile (picture.name), itemFolder) + " does not read: "
                   + refused->second;
    return {};
}

juce::String whyDescriptionIsOfAnotherItem (juce::int64 described, juce::int64 expected)
{
    if (described == expected)
        return {};
    return "The archive's description is of item " + juce::String (described) + ", not of item " + juce::String (expected);
}

/** The number of entries of the space description's "PlaybackSystemsJSONs". */
int listedPlaybackSystems (const juce::File& descriptionFile)
{
    juce::var json;
    readJSONFile (descriptionFile, json);
    // A file that fails to read leaves json empty, and a description without the array gives no
    // array; both give 0, which checkSpace reports as naming no playback system.
    const auto* list = JsonFieldAccess::property (json, SpaceKeys::kPlaybackSystemsJSONs).getArray();
    return list != nullptr ? list->size() : 0;
}

juce::String checkSpace (const juce::File& itemFolder, const SpaceContentDescription& expected, const std::atomic<bool>* stop)
{
    const auto descriptionFile = itemFolder.getChildFile (kDescriptionFileName.toString());
    SpaceContentDescription space;
    if (parseSpaceDescriptionFile (descriptionFile, space) != 0)
        return "The archive's description of the space does not read";
    if (auto reason = whyDescriptionIsOfAnotherItem (space.ID, expected.ID); reason.isNotEmpty())
        return reason;

    // The description is read again because the count of parsed systems is compared with the
    // listed count. For example, 3 listed and 2 parsed gives "lacks 1 of its 3 playback-system
    // files".
    const auto listed = listedPlaybackSystems (descriptionFile);
    if (listed == 0)
        return "The archive's space names no playback system";
    if ((int) space.playbackSystems.size() < listed)
        return "The archive's space lacks " + juce::String (listed - (int) space.playbackSystems.size()) + " of its "
               + juce::String (listed) + " playback-system files";

    for (const auto& [position, system] : space.playbackSystems)
    {
        // A system's folder comes from its description, so a folder elsewhere would be checked on
        // files that are not part of this item.
        if (! isWithin (system.folder, itemFolder))
            return "The archive's playback system " + system.Name.quoted() + " lies outside the item";
        // false asks for encoder render data.
        if (auto reason = whyRenderDataPairFails (system.folder, system.BinFileBaseName, itemFolder, false); reason.isNotEmpty())
            return reason;
    }

    // Existence is tested before validateAndPrefixImages so the reason can name the missing file;
    // validation only reports that it failed.
    for (const auto* picture : { &space.TileImage, &space.PreviewDialogImage })
        if (auto reason = whyPictureIsMissing (space.folder, *picture, itemFolder); reason.isNotEmpty())
            return reason;

    // Whatever else the library asks of a space before it takes it.
    std::vector<NeededPicture> needed { { {}, space.TileImage }, { {}, space.PreviewDialogImage } };
    if (! space.validateAndPrefixImages())
        return "The archive's description of the space does not validate";
    // Index 0 is the tile and index 1 the preview, in the order they were pushed. Their keys are
    // read here because validation has just rewritten those fields.
    needed[0].key = space.TileImage;
    needed[1].key = space.PreviewDialogImage;
    return whyPicturesFail (itemFolder, space.folder, space.pictureKeys(), needed, stop);
}

juce::String checkHeadphones (const juce::File& itemFolder, const HeadphonesContentDescription& expected, const std::atomic<bool>* stop)
{
    HeadphonesContentDescription headphones;
    if (parseHeadphonesDescriptionFile (itemFolder.getChildFile (kDescriptionFileName.toString()), headphones) != 0)
        return "The archive's description of the headphones does not read";
    if (auto reason = whyDescriptionIsOfAnotherItem (headphones.ID, expected.ID); reason.isNotEmpty())
        return reason;

    if (auto reason = whyResponsePairFails (headphones.folder, headphones.BinFileBaseName, itemFolder); reason.isNotEmpty())
        return reason;

    for (const auto* picture : { &headphones.TileImage, &headphones.PreviewDialogImage })
        if (auto reason = whyPictureIsMissing (headphones.folder, *picture, itemFolder); reason.isNotEmpty())
            return reason;
    // Only an installed emulation needs its big picture; a preview needs only its tile and preview
    // pictures.
    if (! headphones.isPreview())
        if (auto reason = whyPictureIsMissing (headphones.folder, headphones.BigImage, itemFolder); reason.isNotEmpty())
            return reason;

    std::vector<NeededPicture> needed { { {}, headphones.TileImage }, { {}, headphones.PreviewDialogImage } };
    if (! headphones.isPreview())
        needed.push_back ({ {}, headphones.BigImage });
    if (! headphones.validateAndPrefixImages())
        return "The archive's description of the headphones does not validate";
    needed[0].key = headphones.TileImage;
    needed[1].key = headphones.PreviewDialogImage;
    // needed has a third entry only when the big picture was pushed, so its key is filled only
    // then.
    if (needed.size() > 2)
        needed[2].key = headphones.BigImage;
    return whyPicturesFail (itemFolder, headphones.folder, headphones.pictureKeys(), needed, stop);
}

juce::String checkBinauralProfile (const juce::File& itemFolder, const BinauralProfileDescription& expected)
{
    BinauralProfileDescription profile;
    if (parseBinauralProfileDescriptionFile (itemFolder.getChildFile (kDescriptionFileName.toString()), profile) != 0)
        return "The description of the profile does not read back";
    if (auto reason = whyDescriptionIsOfAnotherItem (profile.ID, expected.ID); reason.isNotEmpty())
        return reason;
    // true asks for decoder render data. A profile carries no pictures, so nothing else is
    // checked.
    return whyRenderDataPairFails (profile.folder, profile.BinFileBaseName, itemFolder, true);
}

juce::String checkCompensation (const juce::File& itemFolder, const HeadphoneCompensationDescription& expected)
{
    HeadphoneCompensationDescription compensation;
    if (parseCompensationDescriptionFile (itemFolder.getChildFile (kDescriptionFileName.toString()), compensation) != 0)
        return "The description of the compensation does not read back";
    if (auto reason = whyDescriptionIsOfAnotherItem (compensation.ID, expected.ID); reason.isNotEmpty())
        return reason;
    // Both rates of the compensation's responses must load with samples, as with a headphone
    // emulation.
    return whyResponsePairFails (compensation.folder, compensation.BinFileBaseName, itemFolder);
}

juce::String checkBundle (const juce::File& itemFolder)
{
    if (! PlatformServices::isRegularFile (itemFolder.getChildFile ("compensations.bin")))
        return "The archive lacks compensations.bin";
    juce::var list;
    std::map<juce::int64, HeadphoneCompensationDescription> listed;
    // A list that fails to read leaves listed empty, so it gets the same reason as a list with no
    // entries.
    if (readJSONFile (itemFolder.getChildFile ("compensations.json"), list).wasOk())
        compensationListFromJson (list, listed);
    if (listed.empty())
        return "The archive's compensations.json lists no compensation";
    return {};
}
}

namespace UnpackedItemCheck
{
juce::String whyIncomplete (const juce::File& itemFolder, const ContentDescriptionVariant& record, const std::atomic<bool>* stop)
{
    // A missing path, or one that is not a folder, is reported before the kind is looked at.
    if (! itemFolder.isDirectory())
        return "The archive holds no folder of the item";

    if (const auto* space = std::get_if<eDCSpace> (&record))
        return checkSpace (itemFolder, *space, stop);
    if (const auto* headphones = std::get_if<eDCHeadphones> (&record))
        return checkHeadphones (itemFolder, *headphones, stop);
    if (const auto* profile = std::get_if<eDCBinauralProfile> (&record))
        return checkBinauralProfile (itemFolder, *profile);
    if (const auto* compensation = std::get_if<eDCCompensation> (&record))
        return checkCompensation (itemFolder, *compensation);
    if (std::holds_alternative<HeadphoneCompensationBundleDescription> (record))
        return checkBundle (itemFolder);
    // Any other alternative of the variant is refused, so a record of an unhandled kind never
    // passes.
    return "No item of this kind is installed from an archive";
}
}

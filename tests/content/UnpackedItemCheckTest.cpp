/*
 * Tests UnpackedItemCheck::whyIncomplete. It takes an unpacked item folder and the service's
 * record of that item, and returns an empty string when the item is complete or else a sentence
 * saying what is wrong. Each test writes a complete item with the fixture writer and damages or
 * changes one file or description property through a small lambda. It then compares the returned
 * reason word for word. The cases cover descriptions, playback systems, render data and impulse
 * responses at both rates, pictures with their decoders and pixel budget, and the compensation
 * bundle's two files.
 */
#include "content/UnpackedItemCheck.h"
#include "contentfixtures/ContentFixtureWriter.h"

#include "processor/foundation/LogList.h"
#include "support/ClaimingGif.h"
#include "support/PictureReaderLimits.h"
#include "support/PlainPng.h"
#include "support/TemporaryFolder.h"
#include "ui/toolkit/MRImagesContainer.h"

#include <gtest/gtest.h>

#include <functional>

using testsupport::TemporaryFolder;


namespace
{
/** The service's record of item 12 of the kind, as the installation passes it. */
ContentDescriptionVariant recordOf (int kind)
{
    // Only the ID is set, and it matches the item writeItem makes. Any other kind, the
    // compensation bundle included, gets an empty bundle record.
    switch (kind)
    {
        case eDCSpace:
        {
            SpaceContentDescription space;
            space.ID = 12;
            return space;
        }
        case eDCHeadphones:
        {
            HeadphonesContentDescription headphones;
            headphones.ID = 12;
            return headphones;
        }
        case eDCBinauralProfile:
        {
            BinauralProfileDescription profile;
            profile.ID = 12;
            return profile;
        }
        case eDCCompensation:
        {
            HeadphoneCompensationDescription compensation;
            compensation.ID = 12;
            return compensation;
        }
        default:
            return HeadphoneCompensationBundleDescription();
    }
}

/** Item 12 of the kind, complete, as the installation leaves it just before the copy. */
juce::File writeItem (const juce::File& kindFolder, int kind)
{
    switch (kind)
    {
        case eDCSpace:
            // Unlike the other kinds, the space keeps the fixture's default ID, and the
            // complete-item test passes against record 12 with it.
            return ContentFixtureWriter::writeSpace (kindFolder, ContentFixtureWriter::Space());
        case eDCHeadphones:
        {
            ContentFixtureWriter::Headphones headphones;
            headphones.id = 12;
            return ContentFixtureWriter::writeHeadphones (kindFolder, headphones);
        }
        case eDCBinauralProfile:
        {
            ContentFixtureWriter::BinauralProfile profile;
            profile.id = 12;
            return ContentFixtureWriter::writeBinauralProfile (kindFolder, profile);
        }
        case eDCCompensation:
        {
            ContentFixtureWriter::Compensation compensation;
            compensation.id = 12;
            return ContentFixtureWriter::writeCompensation (kindFolder, compensation);
        }
        default:
        {
            // A bundle is a folder with compensations.bin and compensations.json. The JSON lists
            // one entry, which lets the "lists no compensation" case empty it to "[]".
            const auto folder = kindFolder.getChildFile ("Bundle");
            folder.createDirectory();
            folder.getChildFile ("compensations.bin").replaceWithText ("read back by the installation");
            folder.getChildFile ("compensations.json").replaceWithText (R"([{"id":2,"version":1,"name":"M","brand":"B","binFileBaseName":"C"}])");
            return folder;
        }
    }
}

/** Sets a property of the folder's description. */
void setDescribed (const juce::File& folder, const char* key, const juce::var& value)
{
    // The file has to parse to a JSON object, because the property is set on its dynamic object.
    // The whole file is rewritten with the new value.
    const auto file = folder.getChildFile ("Description.json");
    auto description = juce::JSON::parse (file);
    description.getDynamicObject()->setProperty (key, value);
    file.replaceWithText (juce::JSON::toString (description));
}

void flipLastByte (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    // XOR with a nonzero constant always changes the byte, so the file's CRC-32 no longer matches.
    // The file must hold at least one byte.
    bytes[bytes.getSize() - 1] = char (bytes[bytes.getSize() - 1] ^ 0x5a);
    file.replaceWithData (bytes.getData(), bytes.getSize());
}
}

TEST (UnpackedItemCheck, ACompleteItemOfEveryKindPasses)
{
    TemporaryFolder temp;
    // Each kind is written into its own subfolder named by the kind's number, so the five items
    // never share a folder. An empty reason means complete.
    for (const int kind : { eDCSpace, eDCHeadphones, eDCBinauralProfile, eDCCompensation, eDCCompensationBundle })
        EXPECT_EQ (UnpackedItemCheck::whyIncomplete (writeItem (temp.child (juce::String (kind)), kind), recordOf (kind)), "") << kind;
}

TEST (UnpackedItemCheck, EachFileAnItemNeedsIsRequiredAndReadBack)
{
    struct Case
    {
        const char* what;
        int kind;
        std::function<void (const juce::File& item)> damage;
        juce::String reason;
    };
    // Each helper below takes a path inside the item and returns a damage step for the case table.
    // The captured paths are string literals, so they outlive the lambdas.
    const auto remove = [] (const char* path) { return [path] (const juce::File& item) { item.getChildFile (path).deleteFile(); }; };
    const auto flip = [] (const char* path) { return [path] (const juce::File& item) { flipLastByte (item.getChildFile (path)); }; };
    const auto replace = [] (const char* path, const char* with) {
        return [path, with] (const juce::File& item) { item.getChildFile (path).replaceWithText (with); };
    };
    const auto silentResponse = [] (const char* path) {
        // A WAV with one channel and no samples: the file exists and has a header but holds no
        // response, and the check reports it as not reading.
        return [path] (const juce::File& item) { ContentFixtureWriter::writeSamples (item.getChildFile (path), 48000.0, juce::AudioBuffer<float> (1, 0)); };
    };
    const auto empty = [] (const char* path) {
        return [path] (const juce::File& item) {
            // Deleted and recreated, the file is left with zero bytes.
            item.getChildFile (path).deleteFile();
            item.getChildFile (path).create();
        };
    };
    const auto otherForm = [] (const char* path, bool needsDecoder) {
        // Data of the other form: a profile's decoder where a space needs an encoder, and back.
        return [path, needsDecoder] (const juce::File& item) {
            const auto scratch = item.getChildFile ("other");
            scratch.createDirectory();
            // Writes a pair whose form is the opposite of what the item needs and moves its 48 kHz
            // file over the target. The scratch folder is then deleted, so the item holds no stray
            // files.
            ContentFixtureWriter::writeRenderDataPair (scratch, "X", ! needsDecoder);
            scratch.getChildFile ("X_48000.bin").moveFileTo (item.getChildFile (path));
            scratch.deleteRecursively();
        };
    };

    const Case cases[] = {
        { "space without description", eDCSpace, remove ("Description.json"), "The archive's description of the space does not read" },
        { "space of another item", eDCSpace, [] (const juce::File& item) { setDescribed (item, "ID", 13); },
          "The archive's description is of item 13, not of item 12" },
        { "space without playback systems", eDCSpace, [] (const juce::File& item) { setDescribed (item, "PlaybackSystemsJSONs", juce::Array<juce::var>()); },
          "The archive's space names no playback system" },
        { "space missing a playback-system file", eDCSpace, remove ("PS1/Playback_VST.json"), "The archive's space lacks 1 of its 1 playback-system files" },
        { "space whose playback system lies elsewhere", eDCSpace,
          [] (const juce::File& item) {
              // The copy lies beside the item, and the description names its Playback_VST.json by
              // absolute path. The file exists and reads, but outside the item folder.
              const auto outside = item.getSiblingFile ("elsewhere");
              item.getChildFile ("PS1").copyDirectoryTo (outside);
              juce::Array<juce::var> list;
              auto* entry = new juce::DynamicObject();
              entry->setProperty ("Name", outside.getChildFile ("Playback_VST.json").getFullPathName());
              list.add (juce::var (entry));
              setDescribed (item, "PlaybackSystemsJSONs", list);
          },
          "The archive's playback system \"Stereo\" lies outside the item" },
        { "space missing 44.1 kHz render data", eDCSpace, remove ("PS1/ENC_VST_44100.bin"), "The archive lacks the render data PS1/ENC_VST_44100.bin" },
        { "space with empty render data", eDCSpace, empty ("PS1/ENC_VST_44100.bin"), "The archive's render data PS1/ENC_VST_44100.bin does not read" },
        { "space with damaged render data", eDCSpace, flip ("PS1/ENC_VST_48000.bin"),
          "The archive's render data PS1/ENC_VST_48000.bin is damaged (its CRC-32 differs)" },
        { "space with decoder data", eDCSpace, otherForm ("PS1/ENC_VST_48000.bin", false),
          "The archive's render data PS1/ENC_VST_48000.bin is no encoder data the renderer can use" },
        { "space missing its tile", eDCSpace, remove ("TileImage.jpg"), "The archive lacks the picture TileImage.jpg" },
        { "space missing its preview picture", eDCSpace, remove ("PreviewImage.jpg"), "The archive lacks the picture PreviewImage.jpg" },
        { "headphones of another item", eDCHeadphones, [] (const juce::File& item) { setDescribed (item, "ID", 0); },
          "The archive's description is of item 0, not of item 12" },
        { "headphones missing 48 kHz", eDCHeadphones, remove ("ENC_VST_48000.wav"), "The archive lacks the impulse response ENC_VST_48000.wav" },
        { "headphones with a response that is no audio", eDCHeadphones, replace ("ENC_VST_44100.wav", "RIFF"),
          "The archive's impulse response ENC_VST_44100.wav does not read" },
        { "headphones with an empty response", eDCHeadphones, silentResponse ("ENC_VST_48000.wav"),
          "The archive's impulse response ENC_VST_48000.wav does not read" },
        { "installed headphones missing the big picture", eDCHeadphones, remove ("BigImage.jpg"), "The archive lacks the picture BigImage.jpg" },
        { "profile missing 48 kHz", eDCBinauralProfile, remove ("DEC_48000.bin"), "The archive lacks the render data DEC_48000.bin" },
        { "profile with damaged render data", eDCBinauralProfile, flip ("DEC_44100.bin"),
          "The archive's render data DEC_44100.bin is damaged (its CRC-32 differs)" },
        { "profile with encoder data", eDCBinauralProfile, otherForm ("DEC_48000.bin", true),
          "The archive's render data DEC_48000.bin is no decoder data the renderer can use" },
        { "profile whose description does not read back", eDCBinauralProfile, replace ("Description.json", "{"),
          "The description of the profile does not read back" },
        { "compensation missing 44.1 kHz", eDCCompensation, remove ("COMP_44100.wav"), "The archive lacks the impulse response COMP_44100.wav" },
        { "compensation whose description does not read back", eDCCompensation, remove ("Description.json"),
          "The description of the compensation does not read back" },
        { "bundle without binary", eDCCompensationBundle, remove ("compensations.bin"), "The archive lacks compensations.bin" },
        { "bundle listing nothing", eDCCompensationBundle, replace ("compensations.json", "[]"), "The archive's compensations.json lists no compensation" },
    };

    for (const auto& c : cases)
    {
        // A fresh folder per case, so the damage of one case never reaches the next.
        TemporaryFolder temp;
        const auto item = writeItem (temp.get(), c.kind);
        c.damage (item);
        EXPECT_EQ (UnpackedItemCheck::whyIncomplete (item, recordOf (c.kind)), c.reason) << c.what;
    }
}

TEST (UnpackedItemCheck, APreviewDescriptionDoesNotExcuseMissingData)
{
    // The archive is the item: whatever its description calls itself, the data must be there.
    TemporaryFolder temp;
    const auto space = writeItem (temp.child ("spaces"), eDCSpace);
    // Marked as a preview, the space still needs its render data. The check treats the archive as
    // the whole item.
    setDescribed (space, "DescriptionType", 1);
    space.getChildFile ("PS1/ENC_VST_48000.bin").deleteFile();
    EXPECT_EQ (UnpackedItemCheck::whyIncomplete (space, recordOf (eDCSpace)), "The archive lacks the render data PS1/ENC_VST_48000.bin");

    const auto headphones = writeItem (temp.child ("headphones"), eDCHeadphones);
    // Headphones marked as a preview pass without BigImage.jpg but still need both impulse
    // responses.
    setDescribed (headphones, "DescriptionType", 1);
    headphones.getChildFile ("BigImage.jpg").deleteFile();
    EXPECT_EQ (UnpackedItemCheck::whyIncomplete (headphones, recordOf (eDCHeadphones)), "") << "a preview needs no big picture";
    headphones.getChildFile ("ENC_VST_44100.wav").deleteFile();
    EXPECT_EQ (UnpackedItemCheck::whyIncomplete (headphones, recordOf (eDCHeadphones)), "The archive lacks the impulse response ENC_VST_44100.wav");
}

TEST (UnpackedItemCheck, ThePicturesAnItemNamesAreReadBackAsTheLibraryShowsThem)
{
    // The fixture's pictures come in pairs ("TileImage.jpg" and "TileImage@2x.jpg"): a picture
    // shows while either decodes. A needed picture that shows at neither scale fails the item
    // as a missing one does; one the item can do without may be refused.
    const auto gif = testsupport::gifClaiming (64, 32);
    // The ASSERT ends only this lambda, not the test case; the failure is still recorded.
    const auto write = [] (const juce::File& file, const std::string& bytes) { ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size())); };
    // The same bytes at both scales, so the picture shows at neither and fails like a missing one.
    const auto bothScales = [write] (const char* stem, const char* extension, std::string bytes) {
        return [=] (const juce::File& item) {
            write (item.getChildFile (juce::String (stem) + extension), bytes);
            write (item.getChildFile (juce::String (stem) + "@2x" + extension), bytes);
        };
    };
    // Points the description's key at a new file name and writes that file. The check reads
    // whichever picture the description names.
    const auto named = [write] (const char* key, const char* name, std::string bytes) {
        return [=] (const juce::File& item) {
            setDescribed (item, key, juce::String (name));
            write (item.getChildFile (name), bytes);
        };
    };
    // Pictures that decode within the item's budget alone, and one that never fits in it.
    const auto whole = testsupport::plainPng (4096, 4096);
    const auto over = testsupport::plainPng (4097, 4096);
    const auto budgetLeft = [] (const char* size, juce::int64 pixels) {
        return juce::String (size) + " pixels, more than the " + juce::String (pixels) + " its item's pictures may still take";
    };
    // Vector tiles with text, one of them with a billion dashes.
    const std::string captionedVectorTile = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"168\" height=\"72\">"
                                            "<text x=\"4\" y=\"40\" font-size=\"16\">Concert Hall</text></svg>";
    const std::string captionedDashedVectorTile = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"168\" height=\"72\">"
                                                  "<text x=\"4\" y=\"40\" font-size=\"16\">Concert Hall</text>"
                                                  "<path d=\"M0,0 L100000,0\" stroke=\"black\" stroke-dasharray=\"0.0001\"/></svg>";
    // What the fixture's tile takes first: 24 x 12 and 48 x 24.
    const juce::int64 afterTile = MRImagesContainer::itemPixelBudget - 24 * 12 - 48 * 24;

    struct Case
    {
        const char* what;
        int kind;
        std::function<void (const juce::File& item)> change;
        juce::String reason;
    };
    // Only pictures the item names can fail it. The scale-2 tile still decodes when the plain one
    // is a GIF, and refused playback-system or unnamed pictures leave the reason empty.
    const Case cases[] = {
        { "a space whose tile is a GIF", eDCSpace, bothScales ("TileImage", ".jpg", gif),
          "The archive's picture TileImage.jpg does not read: a GIF picture; only PNG and JPEG pictures are read" },
        { "a space whose tile is a GIF under a PNG name", eDCSpace, named ("TileImage", "TileImage.png", gif),
          "The archive's picture TileImage.png does not read: a GIF picture; only PNG and JPEG pictures are read" },
        { "a space whose tile is a GIF under its own name", eDCSpace, named ("TileImage", "TileImage.gif", gif),
          "The archive's picture TileImage.gif does not read: no PNG, JPEG or SVG picture is named so" },
        { "a space whose tile decodes at scale 2 only", eDCSpace, [write, gif] (const juce::File& item) { write (item.getChildFile ("TileImage.jpg"), gif); },
          "" },
        { "a space whose preview picture is past what the tile left", eDCSpace, named ("PreviewDialogImage", "Preview.png", whole),
          "The archive's picture Preview.png does not read: " + budgetLeft ("4096 x 4096", afterTile) },
        { "a space whose tile alone is past the budget", eDCSpace, named ("TileImage", "Tile.png", over),
          "The archive's picture Tile.png does not read: " + budgetLeft ("4097 x 4096", MRImagesContainer::itemPixelBudget) },
        // Read back through the picture reader, text and all.
        { "a space whose vector tile has a caption", eDCSpace, named ("TileImage", "TileImage.svg", captionedVectorTile), "" },
        { "a space whose vector tile has a caption and too many dashes", eDCSpace, named ("TileImage", "TileImage.svg", captionedDashedVectorTile),
          "The archive's picture TileImage.svg does not read: " + testsupport::readerEndedByItsProcessorLimit },
        { "a space whose playback-system picture is refused", eDCSpace, bothScales ("PS1/Front", ".png", over), "" },
        { "a space with pictures it does not name", eDCSpace,
          [write, over] (const juce::File& item) {
              for (const char* extra : { "Extra1.png", "Extra2.png", "PS1/Extra.png" })
                  write (item.getChildFile (extra), over);
          },
          "" },
        { "installed headphones whose big picture is a GIF", eDCHeadphones, bothScales ("BigImage", ".jpg", gif),
          "The archive's picture BigImage.jpg does not read: a GIF picture; only PNG and JPEG pictures are read" },
        { "headphones whose preview picture is damaged", eDCHeadphones, bothScales ("PreviewImage", ".jpg", "\xff\xd8\xff\xd9"),
          "The archive's picture PreviewImage.jpg does not read: JPEG datastream contains no image" },
        { "headphones previewed, with a big picture that is a GIF", eDCHeadphones,
          [bothScales, gif] (const juce::File& item) {
              setDescribed (item, "DescriptionType", 1);
              bothScales ("BigImage", ".jpg", gif) (item);
          },
          "" },
    };

    for (const auto& c : cases)
    {
        // A fresh item per case, changed once, then checked against the record of its kind.
        TemporaryFolder temp;
        const auto item = writeItem (temp.get(), c.kind);
        c.change (item);
        LogList::clear();
        const auto why = UnpackedItemCheck::whyIncomplete (item, recordOf (c.kind));
        // A reader its processor-time limit ends (on a busy machine, its wall time first) is
        // refused for now and read once more to confirm it; a refusal that a run before confirmed
        // is kept.
        const auto forNow = c.reason.replace (testsupport::readerEndedByItsProcessorLimit, testsupport::readerEndedByItsProcessorLimitForNow);
        EXPECT_TRUE (testsupport::isTheSameEndAtALimit (why.toStdString(), c.reason.toStdString())
                     || testsupport::isTheSameEndAtALimit (why.toStdString(), forNow.toStdString()))
            << c.what << ": " << why << "\nexpected: " << c.reason;
    }
    // The read that confirms the dashed picture's end at its limit is not this test's: stopped,
    // so that it costs the tests after it nothing.
    SvgPictureReader::stopConfirmationsForTesting();
}

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

/**
    Writes generated content items to disk in the layout the library reads: "Description.json",
    playback-system files in sub-folders, pictures (a scale-1 and an "@2x" copy of each),
    impulse-response WAV pairs and render data pairs made by the render data generator.

    The JSON is built here key by key, not with the product's own writers, so tests that read
    these trees check the readers against an independent source.

    Two habits of the readers shape the defaults: picture names whose stem ends in "x" are not
    loaded (so none is named that way), and a playback-system file directly in the item folder
    would get its folder prefix twice (so each lies in a sub-folder of its own).

    Thread contract: stateless static functions; any thread.
*/
class ContentFixtureWriter
{
public:
    struct PlaybackSystem
    {
        juce::var id { "101" }; ///< written as given: a text or a number
        juce::String name { "Stereo" };
        juce::String subFolder { "PS1" };
        juce::String fileName { "Playback_VST.json" };
        juce::String separator { "/" }; ///< between sub-folder and file in the space's list
        juce::String imageName { "Front.png" };
        int imageWidth = 16, imageHeight = 8; ///< the big picture, at scale 1
        juce::String binFileBaseName { "ENC_VST" };
        bool writeFile = true; ///< false: listed but missing
        bool writeRenderData = true;
        /** "<base>" of an encoder pair on disk ("<base>_44100.bin", "_48000.bin") copied as the
            system's render data; empty: small generated noise data. */
        juce::String renderDataFrom;
    };

    struct Space
    {
        juce::var id { 12 };
        juce::String name { "Hall A" };
        int descriptionType = 0;
        int category = 4;
        juce::int64 sort = 1;
        int version = 3;
        juce::int64 defaultPlaybackSystem = 101;
        double reverbLength = 1.5;
        juce::String tooltip { "A hall" };
        juce::String capturedBy { "Fixture crew" };
        juce::String previewDialogText { "Preview text" };
        juce::String tileImage { "TileImage.jpg" };
        juce::String previewDialogImage { "PreviewImage.jpg" };
        int tileWidth = 24, tileHeight = 12, previewWidth = 32, previewHeight = 16; ///< at scale 1
        bool writeImages = true;
        bool labelPictures = false; ///< each picture its own colour with the name on it
        std::vector<PlaybackSystem> playbackSystems { PlaybackSystem() };
    };

    struct Headphones
    {
        juce::int64 id = 21;
        juce::String name { "Studio Cans 2.1" };
        int descriptionType = 0;
        int category = 1;
        juce::int64 sort = 5;
        int version = 2;
        juce::String tileImage { "TileImage.jpg" };
        juce::String bigImage { "BigImage.jpg" };
        juce::String previewDialogImage { "PreviewImage.jpg" };
        juce::String binFileBaseName { "ENC_VST" };
        juce::String tooltip { "Closed back" };
        juce::String capturedBy { "Fixture crew" };
        juce::String previewDialogText { "Preview" };
        bool writePictures = true; ///< false: no pictures at all (the caller draws its own)
        bool writeBigImage = true;
        int tileWidth = 24, tileHeight = 12, previewWidth = 32, previewHeight = 16, bigWidth = 40, bigHeight = 20;
        bool labelPictures = false; ///< each picture its own colour with the name on it
        bool writeResponse44100 = true;
        bool writeResponse48000 = true;
        int responseChannels = 2;
        int responseLength = 64;
        /** The responses are a unit impulse (one channel) instead of the telling ramp: the
            emulation then passes the signal unchanged, delayed only by its engine. */
        bool unitImpulse = false;
    };

    struct BinauralProfile
    {
        juce::int64 id = 31;
        juce::int64 binauralId = 310;
        juce::int64 version = (juce::int64 (1) << 32) + 1;
        juce::String name { "My Profile" };
        juce::String binFileBaseName { "DEC" };
        bool isDefaultProfile = true;
        bool isUserProfile = false;
        bool writeRenderData44100 = true;
        bool writeRenderData48000 = true;
        bool emptyRenderData48000 = false; ///< the 48 kHz file exists but holds nothing
        bool corruptRenderData48000 = false; ///< one body byte flipped after the checksum
        /** "<base>" of a decoder pair on disk copied as the profile's render data; empty: small
            generated noise data. */
        juce::String renderDataFrom;
    };

    struct Compensation
    {
        juce::int64 id = 7;
        juce::int64 version = 4;
        juce::String brand { "Acme" };
        juce::String name { "X 1" };
        juce::String binFileBaseName { "COMP" };
        int responseLength = 32;
    };

    struct News
    {
        juce::int64 id = 41;
        juce::String title { "Title" };
        juce::String text { "Text" };
        juce::String subtitle { "Subtitle" };
        juce::String imageName { "NewsImage.jpg" };
        juce::String link { "https://example.invalid/news" };
        juce::String linkText { "Read more" };
        bool writeWasRead = false; ///< false: the key is absent
        bool wasRead = false;
        bool writePicture = true;
        int pictureWidth = 30, pictureHeight = 15;
        bool labelPicture = false; ///< its own colour with the title on it
    };

    /** "<ID>_<Name>" with "." and " " and the characters that cannot stand in a file name made
        "_", as the library names item folders. */
    static juce::String folderNameFor (const juce::var& id, const juce::String& name);

    /** Each writes one item folder below `kindFolder` and returns it. */
    static juce::File writeSpace (const juce::File& kindFolder, const Space& space);
    static juce::File writeHeadphones (const juce::File& kindFolder, const Headphones& headphones);
    static juce::File writeBinauralProfile (const juce::File& kindFolder, const BinauralProfile& profile);
    static juce::File writeCompensation (const juce::File& kindFolder, const Compensation& compensation);
    /** "News.json" and the picture directly in `newsFolder`. */
    static juce::File writeNews (const juce::File& newsFolder, const News& news);

    /** A picture of the given size as "<name>" and a double-size "@2x" copy beside it. */
    static void writePicturePair (const juce::File& file, int width, int height);

    /** The same, each picture filled with a colour of its own (taken from the label) and the
        label written on it, so that a screenshot tells which picture is drawn where. */
    static void writeLabelledPicturePair (const juce::File& file, int width, int height, const juce::String& label);

    /** A 32-bit float WAV whose sample i of channel c is (c + 1) * 0.001 * (i + 1) * sign,
        sign = +1 at 44.1 kHz and -1 at 48 kHz, so tests can tell the two apart. */
    static void writeImpulseResponse (const juce::File& file, double sampleRate, int channels, int length);
    /** The samples as a 32-bit float WAV at the given rate. */
    static void writeSamples (const juce::File& file, double sampleRate, const juce::AudioBuffer<float>& samples);
    static float impulseSample (double sampleRate, int channel, int index);

    /** The generator's encoder or decoder pair "<base>_44100.bin" and "_48000.bin". */
    static void writeRenderDataPair (const juce::File& folder, const juce::String& baseName, bool decoder,
                                     bool write44100 = true, bool write48000 = true);

    /** Copies "<fromBase>_44100.bin" and "_48000.bin" into `folder` as the pair of `baseName`;
        throws when either is missing or empty. */
    static void copyRenderDataPair (const juce::File& folder, const juce::String& baseName, const juce::File& fromBase);

    /** Writes the JSON text of a value. */
    static void writeJson (const juce::File& file, const juce::var& value);
};

/*
 * Writes test content items as folders of JSON, pictures, WAV responses and render data. Each item
 * writer (space, headphones, binaural profile, compensation, news) first makes its folder and
 * writes Description.json or News.json through writeJson. It then adds the pictures and audio its
 * flags ask for, using the shared picture, WAV and render data helpers. Every failing step goes
 * through require, which throws std::runtime_error with a "content fixture: " message. The shown
 * functions keep no state between calls.
 */
#include "contentfixtures/ContentFixtureWriter.h"

#include "dsp/RenderDataBlock.h"
#include "renderdata/RenderDataGenerator.h"
#include "ui/toolkit/EmbeddedTypeface.h"
#include "ui/toolkit/HtmlEntities.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <stdexcept>

namespace
{
// Builds a JSON object from key-value pairs in the given order; the returned var holds a reference
// to the new DynamicObject and keeps it alive.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        o->setProperty (key, value);
    return juce::var (o);
}

void require (bool ok, const juce::String& what)
{
    if (! ok)
        throw std::runtime_error (("content fixture: " + what).toStdString());
}

// Creates the folder "<id>_<name>" below the kind folder, such as "12_Hall_A" for the default
// space, and throws when it cannot.
juce::File itemFolder (const juce::File& kindFolder, const juce::var& id, const juce::String& name)
{
    const auto folder = kindFolder.getChildFile (ContentFixtureWriter::folderNameFor (id, name));
    require (folder.createDirectory().wasOk(), "cannot create " + folder.getFullPathName());
    return folder;
}

/** A mid-bright colour of its own per label, so that neighbouring pictures differ. */
juce::Colour colourFor (const juce::String& label)
{
    // Hue is the hash modulo 360, saturation 0.55 to 0.84 and brightness 0.55 to 0.79, taken from
    // higher hash bits, so equal labels always give the same colour.
    const auto hash = (juce::uint32) label.hashCode();
    return juce::Colour::fromHSV (float (hash % 360u) / 360.0f, 0.55f + float ((hash >> 9) % 30u) / 100.0f,
                                  0.55f + float ((hash >> 17) % 25u) / 100.0f, 1.0f);
}

/** `label` empty: a plain fill. Otherwise the label in the upper part (a tile's name strip covers
    the bottom 16 pixels), in the embedded typeface so that no system font is needed. */
void writeImage (const juce::File& file, int width, int height, juce::Colour colour, const juce::String& label = {},
                 float scale = 1.0f)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    {
        juce::Graphics g (image);
        g.fillAll (colour);
        if (label.isNotEmpty())
        {
            // Text height is a sixth of the scale-1 height, held between 12 and 36, then scaled: a
            // 72-pixel tile gives 12, its 144-pixel @2x copy 24, and a 360-pixel big picture 36.
            const auto textHeight = juce::jlimit (12.0f, 36.0f, float (height) / scale / 6.0f) * scale;
            g.setFont (juce::Font (createEmbeddedTypeface()).withHeight (textHeight));
            // Black text on bright fills and white text on dark ones keeps the label readable.
            g.setColour (colour.getPerceivedBrightness() > 0.55f ? juce::Colours::black : juce::Colours::white);
            const auto margin = juce::roundToInt (4.0f * scale);
            // Names in the records may carry entities, as the service's do; a picture shows
            // the name as a person would write it.
            g.drawFittedText (decodeHtmlEntities (label), juce::Rectangle<int> (0, 0, width, height - juce::roundToInt (16.0f * scale)).reduced (margin),
                              juce::Justification::centred, 3, 0.7f);
        }
    }
    // The format is chosen from the file extension, so ".png" and ".jpg" names pick PNG or JPEG;
    // an unknown extension throws.
    auto* format = juce::ImageFileFormat::findImageFormatForFileExtension (file);
    require (format != nullptr, "no picture format for " + file.getFileName());
    // FileOutputStream appends to an existing file, so the old picture is deleted first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    require (stream.openedOk() && format->writeImageToStream (image, stream), "cannot write " + file.getFullPathName());
}
}

namespace
{
void picturePair (const juce::File& file, int width, int height, bool labelled, const juce::String& label)
{
    if (labelled)
        ContentFixtureWriter::writeLabelledPicturePair (file, width, height, label);
    else
        ContentFixtureWriter::writePicturePair (file, width, height);
}
}

// Replaces each of the eleven listed characters with "_": id 21 and "Studio Cans 2.1" give
// "21_Studio_Cans_2_1".
juce::String ContentFixtureWriter::folderNameFor (const juce::var& id, const juce::String& name)
{
    return (id.toString() + "_" + name).replaceCharacters (". /\\:*?\"<>|", "___________");
}

void ContentFixtureWriter::writeJson (const juce::File& file, const juce::var& value)
{
    require (file.getParentDirectory().createDirectory().wasOk(), "cannot create " + file.getParentDirectory().getFullPathName());
    require (file.replaceWithText (juce::JSON::toString (value)), "cannot write " + file.getFullPathName());
}

void ContentFixtureWriter::writePicturePair (const juce::File& file, int width, int height)
{
    require (file.getParentDirectory().createDirectory().wasOk(), "cannot create folder for " + file.getFileName());
    writeImage (file, width, height, juce::Colours::darkorange);
    writeImage (file.getSiblingFile (file.getFileNameWithoutExtension() + "@2x" + file.getFileExtension()),
                width * 2, height * 2, juce::Colours::darkorange);
}

// Both copies share the label's colour; the @2x copy passes scale 2, so its text height and
// margins grow with it.
void ContentFixtureWriter::writeLabelledPicturePair (const juce::File& file, int width, int height, const juce::String& label)
{
    require (file.getParentDirectory().createDirectory().wasOk(), "cannot create folder for " + file.getFileName());
    const auto colour = colourFor (label);
    writeImage (file, width, height, colour, label);
    writeImage (file.getSiblingFile (file.getFileNameWithoutExtension() + "@2x" + file.getFileExtension()),
                width * 2, height * 2, colour, label, 2.0f);
}

float ContentFixtureWriter::impulseSample (double sampleRate, int channel, int index)
{
    const float sign = sampleRate == 44100.0 ? 1.0f : -1.0f;
    return sign * float (channel + 1) * 0.001f * float (index + 1);
}

void ContentFixtureWriter::writeImpulseResponse (const juce::File& file, double sampleRate, int channels, int length)
{
    juce::AudioBuffer<float> samples (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            samples.setSample (c, i, impulseSample (sampleRate, c, i));
    writeSamples (file, sampleRate, samples);
}

void ContentFixtureWriter::writeSamples (const juce::File& file, double sampleRate, const juce::AudioBuffer<float>& samples)
{
    const int channels = samples.getNumChannels(), length = samples.getNumSamples();
    // Deleted first because the stream would otherwise append to an older file.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    require (stream->openedOk(), "cannot write " + file.getFullPathName());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 32, {}, 0));
    // Until the writer exists, the unique_ptr still owns the stream, so a throw here frees it.
    require (writer != nullptr, "no WAV writer");
    stream.release(); // the writer owns it now
    require (writer->writeFromAudioSampleBuffer (samples, 0, length), "cannot write samples");
}

void ContentFixtureWriter::writeRenderDataPair (const juce::File& folder, const juce::String& baseName, bool decoder,
                                                bool write44100, bool write48000)
{
    using Generator = adsp::RenderDataGenerator;
    // A rate is skipped when its flag is false; decoder picks decoder noise data, as profiles use,
    // over encoder data, as playback systems use.
    for (const uint32_t rate : { 44100u, 48000u })
    {
        if ((rate == 44100u && ! write44100) || (rate == 48000u && ! write48000))
            continue;
        // Small but renderable: b = 64 (head FFT 256), four channels.
        const auto bytes = decoder
            ? Generator::makeDecoder (Generator::makeNoiseDecoder (rate, 64, 4, 32), rate, Generator::Form::tagged)
            : Generator::makeEncoder (Generator::makeNoiseEncoder (rate, 64, 4, 2, 1), rate, Generator::Form::tagged);
        // The per-rate file name comes from the RenderDataBlock helper, the same one
        // copyRenderDataPair uses.
        const auto file = folder.getChildFile (juce::String (adsp::RenderDataBlock::fileNameForRate (baseName.toStdString(), rate)));
        require (file.replaceWithData (bytes.data(), bytes.size()), "cannot write " + file.getFullPathName());
    }
}

void ContentFixtureWriter::copyRenderDataPair (const juce::File& folder, const juce::String& baseName, const juce::File& fromBase)
{
    // The source's file name serves as the base for each per-rate sibling; a missing or empty
    // source throws for that rate, after any earlier rate was already copied.
    for (const uint32_t rate : { 44100u, 48000u })
    {
        const auto source = fromBase.getSiblingFile (
            juce::String (adsp::RenderDataBlock::fileNameForRate (fromBase.getFileName().toStdString(), rate)));
        require (source.getSize() > 0, "no render data in " + source.getFullPathName());
        const auto target = folder.getChildFile (juce::String (adsp::RenderDataBlock::fileNameForRate (baseName.toStdString(), rate)));
        require (folder.createDirectory().wasOk() && source.copyFileTo (target), "cannot write " + target.getFullPathName());
    }
}

// Each playback system is always listed in PlaybackSystemsJSONs, even when its file is not
// written, so tests can describe a listed but missing system.
juce::File ContentFixtureWriter::writeSpace (const juce::File& kindFolder, const Space& space)
{
    const auto folder = itemFolder (kindFolder, space.id, space.name);

    juce::Array<juce::var> list;
    for (const auto& system : space.playbackSystems)
    {
        // The listed name joins sub-folder, separator and file name, such as
        // "PS1/Playback_VST.json"; without a sub-folder it is the file name alone, and the file
        // lies in the item folder.
        const auto relativeName = system.subFolder.isEmpty() ? system.fileName : system.subFolder + system.separator + system.fileName;
        list.add (object ({ { "Name", relativeName } }));
        if (! system.writeFile)
            continue;

        const auto systemFolder = system.subFolder.isEmpty() ? folder : folder.getChildFile (system.subFolder);
        writeJson (systemFolder.getChildFile (system.fileName),
                   object ({ { "ID", system.id }, { "Name", system.name }, { "ImageName", system.imageName }, { "BinFileBaseName", system.binFileBaseName } }));
        // The system's big picture lies beside its JSON file, labelled with the space and system
        // names.
        if (space.writeImages)
            picturePair (systemFolder.getChildFile (system.imageName), system.imageWidth, system.imageHeight,
                         space.labelPictures, space.name + " - " + system.name + " (big)");
        // A given source pair is copied; otherwise small generated encoder noise data is written
        // for both rates.
        if (system.writeRenderData && system.renderDataFrom.isNotEmpty())
            copyRenderDataPair (systemFolder, system.binFileBaseName, juce::File (system.renderDataFrom));
        else if (system.writeRenderData)
            writeRenderDataPair (systemFolder, system.binFileBaseName, false);
    }

    // autoDownload is always false for spaces, and the listing built above goes in as
    // PlaybackSystemsJSONs.
    writeJson (folder.getChildFile ("Description.json"),
               object ({ { "ID", space.id }, { "Sort", space.sort }, { "Version", space.version }, { "DescriptionType", space.descriptionType }, { "autoDownload", false }, { "Category", space.category }, { "Name", space.name }, { "Tooltip", space.tooltip }, { "DefaultPlaybackSystem", space.defaultPlaybackSystem }, { "TileImage", space.tileImage }, { "ReverbLength", space.reverbLength }, { "PreviewDialogImage", space.previewDialogImage }, { "PreviewDialogText", space.previewDialogText }, { "CapturedBy", space.capturedBy }, { "PlaybackSystemsJSONs", list } }));
    if (space.writeImages)
    {
        picturePair (folder.getChildFile (space.tileImage), space.tileWidth, space.tileHeight, space.labelPictures,
                     space.name + " (tile)");
        picturePair (folder.getChildFile (space.previewDialogImage), space.previewWidth, space.previewHeight,
                     space.labelPictures, space.name + " (preview)");
    }
    return folder;
}

// Pictures lie directly in the item folder; the big picture needs both writePictures and
// writeBigImage.
juce::File ContentFixtureWriter::writeHeadphones (const juce::File& kindFolder, const Headphones& h)
{
    const auto folder = itemFolder (kindFolder, h.id, h.name);
    writeJson (folder.getChildFile ("Description.json"),
               object ({ { "ID", h.id }, { "Version", h.version }, { "DescriptionType", h.descriptionType }, { "Sort", h.sort }, { "autoDownload", true }, { "Category", h.category }, { "Name", h.name }, { "Tooltip", h.tooltip }, { "TileImage", h.tileImage }, { "BigImage", h.bigImage }, { "CapturedBy", h.capturedBy }, { "PreviewDialogImage", h.previewDialogImage }, { "PreviewDialogText", h.previewDialogText }, { "BinFileBaseName", h.binFileBaseName } }));
    if (h.writePictures)
    {
        picturePair (folder.getChildFile (h.tileImage), h.tileWidth, h.tileHeight, h.labelPictures, h.name + " (tile)");
        picturePair (folder.getChildFile (h.previewDialogImage), h.previewWidth, h.previewHeight, h.labelPictures,
                     h.name + " (preview)");
    }
    if (h.writePictures && h.writeBigImage)
        picturePair (folder.getChildFile (h.bigImage), h.bigWidth, h.bigHeight, h.labelPictures, h.name + " (big)");
    // A unit impulse is one channel with 1 at sample 0 and silence after it, written for each rate
    // whose flag is set; the early return skips the ramp responses below.
    if (h.unitImpulse)
    {
        juce::AudioBuffer<float> impulse (1, h.responseLength);
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);
        for (const double rate : { 44100.0, 48000.0 })
            if ((rate == 44100.0 && h.writeResponse44100) || (rate == 48000.0 && h.writeResponse48000))
                writeSamples (folder.getChildFile (h.binFileBaseName + "_" + juce::String ((int) rate) + ".wav"), rate, impulse);
        return folder;
    }
    if (h.writeResponse44100)
        writeImpulseResponse (folder.getChildFile (h.binFileBaseName + "_44100.wav"), 44100.0, h.responseChannels, h.responseLength);
    // The 48 kHz ramp is five samples longer than the 44.1 kHz one, so the default length gives
    // files of 64 and 69 samples.
    if (h.writeResponse48000)
        writeImpulseResponse (folder.getChildFile (h.binFileBaseName + "_48000.wav"), 48000.0, h.responseChannels, h.responseLength + 5);
    return folder;
}

// Copied render data ignores the per-rate write flags, which steer only the generated decoder
// pair.
juce::File ContentFixtureWriter::writeBinauralProfile (const juce::File& kindFolder, const BinauralProfile& p)
{
    const auto folder = itemFolder (kindFolder, p.id, p.name);
    writeJson (folder.getChildFile ("Description.json"),
               object ({ { "ID", p.id }, { "binauralId", p.binauralId }, { "Version", p.version }, { "Name", p.name }, { "BinFileBaseName", p.binFileBaseName }, { "zipFileLink", "" }, { "isDefaultProfile", p.isDefaultProfile }, { "isUserProfile", p.isUserProfile } }));
    if (p.renderDataFrom.isNotEmpty())
        copyRenderDataPair (folder, p.binFileBaseName, juce::File (p.renderDataFrom));
    else
        writeRenderDataPair (folder, p.binFileBaseName, true, p.writeRenderData44100, p.writeRenderData48000);

    // This name is built by hand and has to match the 48 kHz file that the render data step wrote.
    const auto file48000 = folder.getChildFile (p.binFileBaseName + "_48000.bin");
    if (p.emptyRenderData48000)
        // replaceWithData deletes the file for zero bytes; the file has to stay, empty.
        require (file48000.deleteFile() && file48000.create().wasOk(), "cannot empty " + file48000.getFullPathName());
    // This runs after the emptying step, so asking for both finds a 0-byte file and throws. XOR
    // with a non-zero mask always changes the last byte, and files of 40 bytes or fewer are
    // refused.
    if (p.corruptRenderData48000)
    {
        juce::MemoryBlock bytes;
        require (file48000.loadFileAsData (bytes) && bytes.getSize() > 40, "no render data to corrupt");
        bytes[bytes.getSize() - 1] = char (bytes[bytes.getSize() - 1] ^ 0x5a);
        require (file48000.replaceWithData (bytes.getData(), bytes.getSize()), "cannot write " + file48000.getFullPathName());
    }
    return folder;
}

// The folder name joins brand and name: id 7, "Acme" and "X 1" give "7_Acme_X_1". Both rates
// always get a one-channel ramp of the same length.
juce::File ContentFixtureWriter::writeCompensation (const juce::File& kindFolder, const Compensation& c)
{
    const auto folder = kindFolder.getChildFile (folderNameFor (c.id, c.brand + "_" + c.name));
    require (folder.createDirectory().wasOk(), "cannot create " + folder.getFullPathName());
    writeJson (folder.getChildFile ("Description.json"),
               object ({ { "ID", c.id }, { "Version", c.version }, { "Name", c.name }, { "Brand", c.brand }, { "BinFileBaseName", c.binFileBaseName } }));
    writeImpulseResponse (folder.getChildFile (c.binFileBaseName + "_44100.wav"), 44100.0, 1, c.responseLength);
    writeImpulseResponse (folder.getChildFile (c.binFileBaseName + "_48000.wav"), 48000.0, 1, c.responseLength);
    return folder;
}

// News.json and the picture lie directly in newsFolder, so a second call replaces the earlier item
// instead of adding one.
juce::File ContentFixtureWriter::writeNews (const juce::File& newsFolder, const News& n)
{
    require (newsFolder.createDirectory().wasOk(), "cannot create " + newsFolder.getFullPathName());
    auto value = object ({ { "ID", n.id }, { "Title", n.title }, { "Text", n.text }, { "Subtitle", n.subtitle }, { "ImgName", n.imageName }, { "Link", n.link }, { "LinkText", n.linkText } });
    // WasRead is written only when asked, so tests can also read an item that lacks the key.
    if (n.writeWasRead)
        value.getDynamicObject()->setProperty ("WasRead", n.wasRead);
    writeJson (newsFolder.getChildFile ("News.json"), value);
    if (n.writePicture)
        picturePair (newsFolder.getChildFile (n.imageName), n.pictureWidth, n.pictureHeight, n.labelPicture, n.title + " (news)");
    return newsFolder;
}

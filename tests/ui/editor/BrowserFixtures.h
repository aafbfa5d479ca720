#pragma once

#include "content/LibraryTestEnvironment.h"
#include "content/VeldhallDCLoader.h"
#include "contentfixtures/ContentFixtureWriter.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** A small content library on disk for the browsers' tests, loaded into a VeldhallDCLoader:
    spaces of every category, a combined one and 0, equal Sort values and equal names, a preview,
    entity-coded and over-long names, a space with one playback system and one with two; four
    headphone emulations of both kinds and both, one a preview without a big picture. Every tile
    picture is 168 x 72 in a colour of its own, so pictures tell the tiles apart.

    Thread contract: made, used and destroyed on the test's thread (the concurrency test's
    loader thread only calls the library's own thread-safe operations). */
namespace browserfixtures
{
using Writer = ContentFixtureWriter;

/** A JPEG of one colour and a double-size "@2x" twin. */
inline void writeColouredPicture (const juce::File& file, int width, int height, juce::Colour colour)
{
    for (const auto scale : { 1, 2 })
    {
        const auto target = scale == 1 ? file
                                       : file.getSiblingFile (file.getFileNameWithoutExtension() + "@2x" + file.getFileExtension());
        juce::Image image (juce::Image::RGB, width * scale, height * scale, true);
        juce::Graphics (image).fillAll (colour);
        target.deleteFile();
        juce::FileOutputStream stream (target);
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (1.0f);
        jpeg.writeImageToStream (image, stream);
    }
}

inline juce::Colour colourOf (juce::int64 id)
{
    return juce::Colour::fromHSV ((float) (id % 7) / 7.0f, 0.6f, 0.45f, 1.0f);
}

struct SpaceFixture
{
    juce::int64 id;
    juce::String name;
    int category;
    juce::int64 sort;
    int descriptionType = 0;
    int playbackSystems = 1;
};

struct HeadphonesFixture
{
    juce::int64 id;
    juce::String name;
    int category;
    juce::int64 sort;
    int descriptionType = 0;
};

/** Spaces (id: category, Sort): 1 "Studio &amp; Hall" (3, 2, two playback systems 101 and
    102), 2 "Booth" (1, 1), 3 "Arena" (4, 2), 4 "Cellar" (0, 3), 5 a not-installed "Dome" with a
    name too long for the strip (8, 3), 6 "Arena" again (2, 2). */
inline std::vector<SpaceFixture> spaceFixtures()
{
    return { { 1, "Studio &amp; Hall", 3, 2, 0, 2 },
             { 2, "Booth", 1, 1 },
             { 3, "Arena", 4, 2 },
             { 4, "Cellar", 0, 3 },
             { 5, "Dome of the Hundred Echoes Far Below the Old Town", 8, 3, 1 },
             { 6, "Arena", 2, 2 } };
}

/** Headphones (id: category): 21 "Open A" (1), 22 "In B" (2), 23 "Both C" (3), 24 a
    not-installed "Preview &amp; D" (1) without a big picture. */
inline std::vector<HeadphonesFixture> headphonesFixtures()
{
    return { { 21, "Open A", 1, 2 }, { 22, "In B", 2, 1 }, { 23, "Both C", 3, 3 }, { 24, "Preview &amp; D", 1, 4, 1 } };
}

inline juce::File writeSpace (const juce::File& kindFolder, const SpaceFixture& item)
{
    Writer::Space space;
    space.id = item.id;
    space.name = item.name;
    space.category = item.category;
    space.sort = item.sort;
    space.descriptionType = item.descriptionType;
    space.capturedBy = "Crew &amp; Co";
    space.previewDialogText = "It&#39;s a long way down";
    space.playbackSystems.clear();
    for (int i = 0; i < item.playbackSystems; ++i)
    {
        Writer::PlaybackSystem system;
        system.id = juce::var (juce::String (item.id * 100 + 1 + i));
        system.name = i == 0 ? "Stereo" : "Surround";
        system.subFolder = "PS" + juce::String (i + 1);
        system.imageName = "Front" + juce::String (i + 1) + ".png";
        system.writeRenderData = item.descriptionType == 0;
        space.playbackSystems.push_back (system);
    }
    space.defaultPlaybackSystem = item.id * 100 + 1;
    const auto folder = Writer::writeSpace (kindFolder, space);
    writeColouredPicture (folder.getChildFile ("TileImage.jpg"), 168, 72, colourOf (item.id));
    for (int i = 0; i < item.playbackSystems; ++i)
        writeColouredPicture (folder.getChildFile ("PS" + juce::String (i + 1)).getChildFile ("Front" + juce::String (i + 1) + ".png"),
                              64, 32, colourOf (item.id + 3 + i));
    return folder;
}

inline juce::File writeHeadphones (const juce::File& kindFolder, const HeadphonesFixture& item)
{
    Writer::Headphones h;
    h.id = item.id;
    h.name = item.name;
    h.category = item.category;
    h.sort = item.sort;
    h.descriptionType = item.descriptionType;
    if (item.descriptionType != 0)
    {
        h.bigImage = {};
        h.writeBigImage = h.writeResponse44100 = h.writeResponse48000 = false;
    }
    const auto folder = Writer::writeHeadphones (kindFolder, h);
    writeColouredPicture (folder.getChildFile ("TileImage.jpg"), 168, 72, colourOf (item.id));
    return folder;
}

/** The fixture library: written into the test's own documents folder and loaded with its
    pictures. */
struct BrowserLibrary
{
    BrowserLibrary()
    {
        for (const auto& item : spaceFixtures())
            spaceFolders.push_back (writeSpace (env.userKind ("Spaces"), item));
        for (const auto& item : headphonesFixtures())
            writeHeadphones (env.userKind ("Headphones"), item);
        library.loadAll();
        library.preloadItemImages();
    }

    LibraryTestEnvironment env;
    std::vector<juce::File> spaceFolders;
    VeldhallDCLoader library { nullptr };
};
}

#include "support/ScopedEnvironmentVariable.h"
#include "ui/toolkit/AKControlsListener.h"

namespace browserfixtures
{
/** The editor's part as the browsers see it: the tags and codes its controls report. */
struct RecordingControls final : AKControlsListener
{
    void controlChanged (AKControlBase* control, int eventCode) override { events.push_back ({ control->tag, eventCode }); }
    std::vector<std::pair<int, int>> events;
};

/** The editor's part as the installed tiles see it. */
struct ClickRecorder final : juce::Button::Listener
{
    void buttonClicked (juce::Button* button) override { clicked.push_back (button); }
    std::vector<juce::Button*> clicked;
};

/** A component of the editor's browser-panel size that draws the editor's dark background,
    with the editor's look-and-feel, so snapshots show the browser as the window does. */
struct BrowserPanel final : juce::Component
{
    BrowserPanel() { setSize (592, 217); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff141414)); }
};
}

/*
 * Fills a root folder with a demo library of twelve spaces, five headphones, five compensations,
 * four binaural profiles and one news item, all with labelled pictures. Fixed tables give each
 * item's id, name, category, sort and whether it is installed. The local writers turn each row
 * into a ContentFixtureWriter or CompensationsBinWriter description at the picture sizes below,
 * and write it under its kind folder. Several names carry "&amp;" entities, and several sort
 * values repeat.
 */
#include "contentfixtures/DemoLibraryWriter.h"

#include "contentfixtures/CompensationsBinWriter.h"
#include "contentfixtures/ContentFixtureWriter.h"

#include <stdexcept>
#include <vector>

namespace
{
// Picture sizes at scale 1; each picture also gets an @2x copy at double size.
constexpr int tileWidth = 168, tileHeight = 72;
constexpr int bigWidth = 1096, bigHeight = 360;
constexpr int previewWidth = 504, previewHeight = 216;
constexpr int newsWidth = 522, newsHeight = 160;

struct DemoSpace
{
    juce::int64 id;
    const char* name;
    int category;
    juce::int64 sort;
    bool installed;
    std::vector<const char*> playbackSystems; ///< names; an installed space has at least one
};

// Sort 3 and sort 5 are shared by two spaces each, so the "Default" order falls back to names.
const std::vector<DemoSpace> spaces {
    { 101, "Studio One", 1, 1, true, { "Stereo", "Surround 5.1" } },
    { 102, "Living Room", 2, 2, true, { "Hi-Fi" } },
    { 103, "Concert Hall", 4, 3, true, { "Stage", "Balcony" } },
    { 104, "Stone Church", 8, 4, true, { "Nave", "Choir" } },
    { 105, "Studio &amp; Lounge", 3, 5, true, { "Near field", "Far field" } },
    { 106, "Plain Box", 0, 6, true, { "Mono pair", "Wide pair" } },
    { 107, "Twin Monitors", 1, 7, true, { "Stereo", "Stereo" } },
    { 108, "The Grand Reverberant Cathedral of Very Long Names", 4, 8, true, { "Organ loft", "Altar" } },
    { 109, "Jazz Club", 4, 3, false, {} },
    { 110, "Rock &amp; Roll Arena", 12, 9, false, {} },
    { 111, "Mastering Suite", 1, 5, false, {} },
    { 112, "Car Cabin", 2, 10, false, {} },
};

struct DemoHeadphones
{
    juce::int64 id;
    const char* name;
    int category;
    juce::int64 sort;
    bool installed;
};

const std::vector<DemoHeadphones> headphones {
    { 201, "Closed Monitor", 1, 1, true },
    { 202, "Ear Buds", 2, 2, true },
    { 203, "Hybrid &amp; Co", 3, 3, true },
    { 204, "Open Reference", 1, 4, false },
    { 205, "Sport Plugs", 2, 5, false },
};

struct DemoProfile
{
    juce::int64 id;
    const char* name;
    bool isDefault;
};

const std::vector<DemoProfile> profiles {
    { 401, "Default profile", true },
    { 402, "Personal profile A", false },
    { 403, "Personal profile B", false },
    { 404, "Personal profile C", false },
};

// Spaces that are not installed get descriptionType 1 and no playback systems, so their
// defaultPlaybackSystem is 0.
void writeSpaces (const juce::File& kindFolder)
{
    for (const auto& demo : spaces)
    {
        ContentFixtureWriter::Space space;
        space.id = demo.id;
        space.name = demo.name;
        space.category = demo.category;
        space.sort = demo.sort;
        space.descriptionType = demo.installed ? 0 : 1;
        space.version = 1;
        space.tooltip = juce::String (demo.name) + ": a demo space";
        space.previewDialogText = "A demo space to look at. Its pictures carry their names.";
        space.capturedBy = "Demo crew &amp; friends";
        space.tileWidth = tileWidth;
        space.tileHeight = tileHeight;
        space.previewWidth = previewWidth;
        space.previewHeight = previewHeight;
        space.labelPictures = true;

        space.playbackSystems.clear();
        for (size_t i = 0; i < demo.playbackSystems.size(); ++i)
        {
            ContentFixtureWriter::PlaybackSystem system;
            // System ids are the space id x 10 plus the position counted from 1: Concert Hall 103
            // gives 1031 and 1032, and 1031 becomes its default.
            system.id = demo.id * 10 + juce::int64 (i) + 1;
            system.name = demo.playbackSystems[i];
            // Each system gets its own sub-folder PS1, PS2, which keeps two systems of one space
            // apart even when they share a name, as Twin Monitors' two "Stereo" systems do.
            system.subFolder = "PS" + juce::String ((int) i + 1);
            // Every system's big picture is a PNG at the big size, and its render data is
            // generated encoder noise.
            system.imageName = "BigImage.png";
            system.imageWidth = bigWidth;
            system.imageHeight = bigHeight;
            space.playbackSystems.push_back (system);
        }
        space.defaultPlaybackSystem = demo.playbackSystems.empty() ? 0 : demo.id * 10 + 1;
        ContentFixtureWriter::writeSpace (kindFolder, space);
    }
}

void writeHeadphones (const juce::File& kindFolder)
{
    for (const auto& demo : headphones)
    {
        ContentFixtureWriter::Headphones h;
        h.id = demo.id;
        h.name = demo.name;
        h.category = demo.category;
        h.sort = demo.sort;
        h.descriptionType = demo.installed ? 0 : 1;
        h.version = 1;
        h.tooltip = juce::String (demo.name) + ": a demo headphone";
        h.previewDialogText = "A demo headphone emulation.";
        h.capturedBy = "Demo crew";
        h.tileWidth = tileWidth;
        h.tileHeight = tileHeight;
        h.previewWidth = previewWidth;
        h.previewHeight = previewHeight;
        h.bigWidth = bigWidth;
        h.bigHeight = bigHeight;
        h.labelPictures = true;
        // A preview carries no emulation to play.
        h.writeResponse44100 = h.writeResponse48000 = demo.installed;
        // Uninstalled headphones also get no big picture, though their tile and preview are still
        // drawn.
        h.writeBigImage = demo.installed;
        ContentFixtureWriter::writeHeadphones (kindFolder, h);
    }
}

// The five entries all share the base name "COMP", and compensations.bin holds one 16-sample
// record per entry id: 64 header bytes plus 5 x 172 = 924 bytes. No per-item folders are written
// here.
void writeCompensations (const juce::File& kindFolder)
{
    // "Acme" + "Pro Studio" and "Acme Pro" + "Studio" read the same, and "Acme " begins
    // "Acme Pro": the two cases where a menu's order by brand and model and its order by
    // display name part.
    const std::vector<CompensationsBinWriter::ListEntry> list {
        { 301, 1, "One", "Acme", "COMP" },
        { 302, 1, "Two", "Acme", "COMP" },
        { 303, 1, "Pro Studio", "Acme", "COMP" },
        { 304, 1, "One", "Acme Pro", "COMP" },
        { 305, 1, "Studio", "Acme Pro", "COMP" },
    };
    CompensationsBinWriter::writeBundle (kindFolder.getChildFile ("CompensationsBundle.json"), 300, 1, "Demo compensations", list);
    CompensationsBinWriter::File bin;
    for (const auto& entry : list)
        bin.records.push_back (CompensationsBinWriter::makeRecord ((juce::uint32) entry.id, 16));
    CompensationsBinWriter::write (kindFolder.getChildFile ("compensations.bin"), bin);
}

// binauralId is id x 10, so 401 gives 4010; only the first profile is the default and the others
// are user profiles, each with generated decoder data at both rates.
void writeProfiles (const juce::File& kindFolder)
{
    for (const auto& demo : profiles)
    {
        ContentFixtureWriter::BinauralProfile p;
        p.id = demo.id;
        p.binauralId = demo.id * 10;
        p.version = 1;
        p.name = demo.name;
        p.isDefaultProfile = demo.isDefault;
        p.isUserProfile = ! demo.isDefault;
        ContentFixtureWriter::writeBinauralProfile (kindFolder, p);
    }
}

// A single labelled news item whose News.json and picture lie directly in the News folder.
void writeNews (const juce::File& newsFolder)
{
    ContentFixtureWriter::News n;
    n.id = 501;
    n.title = "Demo news";
    n.subtitle = "Something new";
    n.text = "A news item of the demo library.";
    n.imageName = "NewsImage.jpg";
    n.link = "https://example.invalid/demo-news";
    n.linkText = "Read more";
    n.pictureWidth = newsWidth;
    n.pictureHeight = newsHeight;
    n.labelPicture = true;
    ContentFixtureWriter::writeNews (newsFolder, n);
}
} // namespace

// The item writers create the folders for spaces, headphones, profiles and news themselves; the
// compensations folder is made here, and a failure throws.
void DemoLibraryWriter::write (const juce::File& root)
{
    writeSpaces (root.getChildFile ("Spaces"));
    writeHeadphones (root.getChildFile ("Headphones"));
    const auto compensations = root.getChildFile ("Compensations");
    if (! compensations.createDirectory())
        throw std::runtime_error (("demo library: cannot create " + compensations.getFullPathName()).toStdString());
    writeCompensations (compensations);
    writeProfiles (root.getChildFile ("BinauralProfiles"));
    writeNews (root.getChildFile ("News"));
}

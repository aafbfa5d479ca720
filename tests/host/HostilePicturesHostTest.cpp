// Hostile pictures through the built bundle: GIFs whose headers claim 65535 x 65535, 65535 x 1
// or 0 x 0 pixels, in archives and previews that the content service (a stand-in on 127.0.0.1)
// offers for download, and embedded in the vector tile of an item in the user's library. The
// framework's GIF reader, which every picture that was neither PNG nor JPEG went to, allocated
// whatever such a header claimed: an install reached 6.4 GB, the editor decoded for minutes.
// And large pictures beside an item's own, in the user's library and in an archive: the library
// decoded every picture file in an item's folder, named or not (eight extra 8192 x 8192 PNGs
// held the host at over 2 GB after some 15 s of decoding as the editor opened).
// Then tiles whose work grows with a number in their file, in the library and downloaded: a
// 252-byte vector tile whose stroke asks for a billion dashes (the host crashed after 4 to 20 s
// at 1 to 3 GB; the picture reader's processor-time limit now ends it), and progressive JPEGs of
// 8192 x 8192 grey pixels in 497 and 600 scans (the editor opened 8.5 to 17 s late; 600 were
// refused only after some 8 s of decoding).
// And vector tiles that the framework's reader crashes on or works on for seconds to minutes,
// now read by the picture reader in a process of its own, in the library and downloaded: the
// host lives, and the editor opens as soon and as small as over a plain library (it waited for
// every such read when the host made it on a thread the framework did not yet take for its
// message thread, as a VST3 host on Linux does).
#include "EditorWindowLibrary.h"
#include "StandInSession.h"
#include "TestHostRun.h"
#include "support/ClaimingGif.h"
#include "support/ConnectionCountingPort.h"
#include "support/PlainPng.h"
#include "support/ProgressiveJpeg.h"
#include "support/RawZip.h"
#include "support/StandInContentService.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using test_support::StandInContentService;
using testhost::bundle;
using testhost::host;
using testhost::quotedPath;
using testsupport::RawZipEntry;
using namespace hostpictures;

std::string gif (int width, int height) { return testsupport::gifClaiming (width, height); }

/** The framework's reader works on those dashes until the picture reader's limit ends it. */
const std::string tooManyDashes = testsupport::readerEndedByItsProcessorLimit;
const std::string scansOver8192 = "497 scans of 8192 x 8192 pixels covering more than 4194304 blocks";
const std::string tooManyScans = "600 scans, more than 500";

const std::string svgTileStart = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"168\" height=\"72\">";
const std::string shapes50 = repeated ("<rect width=\"4\" height=\"4\"/>", 50);

/** Vector tiles whose reading cost grows faster than their size: the editor opened 22 s to over
    ten minutes late on each. */
std::string transformTile (size_t bytes) { return svgTileStart + "<g transform=\"" + repeated ("a()", bytes / 3) + "\">" + shapes50 + "</g></svg>"; }
std::string styleTile (size_t bytes, int shapes)
{
    return svgTileStart + "<g style=\"" + repeated ("xfill", bytes / 5) + "\">" + repeated ("<rect width=\"4\" height=\"4\"/>", (size_t) shapes) + "</g></svg>";
}
std::string idsTile()
{
    const auto prefix = repeated ("i", 1300 * 1000);
    return svgTileStart + "<g id=\"" + prefix + "a\"/><g id=\"" + prefix + "b\"/><g clip-path=\"url(#" + prefix.substr (0, 200) + "c)\">"
        + repeated ("<g>" + repeated ("<rect width=\"4\" height=\"4\"/>", 250) + "</g>", 8) + "</g></svg>";
}
std::string arcsTile()
{
    const std::string start = svgTileStart + "<path d=\"M9 9", end = "\"/></svg>", arc = " a1 1 0 1 0 .1 0";
    return start + repeated (arc, (4 * 1024 * 1024 - start.size() - end.size()) / arc.size()) + end;
}

std::string jpeg (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

/** The host's peak resident memory (its high-water mark, as it reports it at its end), in MiB;
    not a number when it reported none. Not the largest process the test waited for: a picture
    reader of a hostile tile takes hundreds of megabytes on its own, within its own limits. */
double hostPeakMiB (const testhost::Run& run)
{
    const auto text = run["peak_resident_mib"];
    char* end = nullptr;
    const auto value = std::strtod (text.c_str(), &end);
    return end != text.c_str() && *end == '\0' ? value : std::nan ("");
}

// Vector pictures that the framework's reader crashes on or works on for seconds to minutes,
// each passing the host's size check. A "decoy" is an element of the id that is met first in the
// reader's search, nested so that the operation on it fails and the search goes on to the
// element after it; a count that stops at the first element of an id misses what follows.
const std::string linkingTileStart
    = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"168\" height=\"72\">";

std::string decoy (const std::string& id) { return "<g><g id=\"" + id + "\"/></g>"; }

/** `element` `count` times, a thousand to a group: no element may hold more than 1024. */
std::string inGroups (const std::string& element, size_t count)
{
    std::string groups;
    for (size_t done = 0; done < count; done += 1000)
        groups += "<g>" + repeated (element, std::min<size_t> (1000, count - done)) + "</g>";
    return groups;
}

/** Entries of a value list that fill an attribute to just under its 4096-byte bound. */
std::string fullList (const std::string& entry) { return repeated (entry, 4090 / entry.size()); }

/** The same recursion with the clip path given in a style, the decoy a path two groups deep
    and the clip path in a group of the clipped group. */
std::string styledClipPathRecursionTile()
{
    return linkingTileStart + "<defs><g><g><path id=\"c\" d=\"M0 0h1\"/></g></g></defs><g style=\"clip-path:url(#c)\"><g><clipPath "
        + "id=\"c\"><g><circle r=\"1\"/></g></clipPath></g><rect width=\"1\" height=\"1\"/></g></svg>";
}

/** Two uses that name each other, each behind a decoy. */
std::string useRecursionTile()
{
    return linkingTileStart + decoy ("a") + decoy ("b") + "<use id=\"a\" xlink:href=\"#b\"/><use id=\"b\" xlink:href=\"#a\"/></svg>";
}

/** A path of 512 KiB used 256 times. */
std::string decoyPathUsesTile()
{
    return linkingTileStart + decoy ("p") + "<defs><path id=\"p\" d=\"M0 0" + repeated (" l1 1", 512 * 1024 / 5) + "\"/></defs>"
        + repeated ("<use xlink:href=\"#p\"/>", 256) + "</svg>";
}

/** A clip path of a 512 KiB path, inherited by a thousand shapes. */
std::string decoyClipPathFanOutTile()
{
    return linkingTileStart + decoy ("c") + "<clipPath id=\"c\"><path d=\"M0 0" + repeated (" l1 1", 512 * 1024 / 5)
        + "\"/></clipPath><g clip-path=\"url(#c)\">" + repeated ("<rect width=\"9\" height=\"9\"/>", 1000) + "</g></svg>";
}

/** A style sheet of 64 KiB, parsed when the clip path is applied, that every lookup of a
    thousand classed shapes' properties then scans from its start. */
std::string decoySheetInClipPathTile()
{
    return linkingTileStart + decoy ("c") + "<clipPath id=\"c\"><style>" + repeated (".a{}", 16000)
        + "</style><rect width=\"168\" height=\"72\"/></clipPath><g clip-path=\"url(#c)\"><rect width=\"1\" height=\"1\"/></g>"
        + "<g class=\"a\">" + repeated ("<rect width=\"1\" height=\"1\"/>", 1000) + "</g></svg>";
}

/** A use's `fill-rule` is looked up on its target, up through forty classed groups, each
    scanning a 60 KB style sheet, for each of a thousand uses. */
std::string fillRuleThroughClassedAncestorsTile()
{
    return linkingTileStart + "<style>" + repeated (".a{}", 15000) + "</style>" + repeated ("<g class=\"a\">", 40)
        + "<path id=\"p\" d=\"M0 0h9v9z\"/>" + repeated ("</g>", 40) + repeated ("<use xlink:href=\"#p\"/>", 1000) + "</svg>";
}

/** Four coordinate lists of 2,045 entries, parsed again by each of 380,000 tspans. */
std::string inheritedTextListsTile()
{
    const auto list = fullList ("1 ");
    return linkingTileStart + "<text x=\"" + list + "\" y=\"" + list + "\" dx=\"" + list + "\" dy=\"" + list + "\">"
        + repeated ("<tspan>" + repeated ("<tspan/>", 1000) + "</tspan>", 380) + "</text></svg>";
}

/** A colour of 2,045 components, split up again for each of 27,000 shapes. */
std::string inheritedRgbTile()
{
    return linkingTileStart + "<g fill=\"rgb(" + fullList ("1,") + ")\">" + inGroups ("<rect/>", 27000) + "</g></svg>";
}

/** 2,045 dashes on 7,000 strokes that the size check passes for their width of 0. */
std::string zeroWidthDashesTile()
{
    return linkingTileStart + "<g stroke=\"black\" stroke-width=\"0\" stroke-dasharray=\"" + fullList ("1 ") + "\">"
        + inGroups ("<path d=\"M0 0h9999\"/>", 7000) + "</g></svg>";
}

/** A stroke of 245,000 segments with a round join at each. */
std::string roundJoinStrokeTile()
{
    return linkingTileStart + "<path fill=\"none\" stroke=\"black\" stroke-width=\"4\" stroke-linejoin=\"round\" d=\"M0 0"
        + repeated (" l2 9 l2-9", 245000 / 2) + "\"/></svg>";
}

/** A fake home of the test's own ($HOME is this folder) holding the factory library as the user's
    and a stored session, for the installs that the stand-in service offers. */
fs::path homeWithTheFactoryLibrary()
{
    const auto home = testhost::testFolder() / "home";
    fs::create_directories (home / "Documents" / "ARNVEK");
    fs::copy (factoryLibrary(), home / "Documents" / "ARNVEK" / "Aurelith", fs::copy_options::recursive);
    hostsession::writeSession (home / "Documents");
    return home;
}

/** A room the stand-in service offers: its tile and preview, and the archive's files beyond its
    space and tile. */
struct ServedRoom
{
    int id;
    std::string preview; // the service's path of the preview pictures it links to
    std::string tileName, tile;
    std::vector<std::pair<std::string, std::string>> extraFiles;
};

/** Offers the rooms for automatic download beside the two installed before (at the versions on
    disk, so the pass keeps them), no item of the other kinds, no news and a logged-in user. */
void serveRooms (StandInContentService& service, const std::vector<ServedRoom>& served)
{
    std::string rooms = R"([{"id":601,"version":3,"sort":1,"name":"Identity Room"},{"id":602,"version":3,"sort":2,"name":"Plane Waves"})";
    for (const auto& room : served)
    {
        const auto id = std::to_string (room.id);
        const auto preview = service.fileUrl (room.preview);
        rooms += ",{\"id\":" + id + ",\"version\":1,\"autoDownload\":true,\"sort\":" + id + ",\"name\":\"Hall " + id + "\",\"TileImage\":\""
            + preview + "\",\"previewImageLarge\":\"" + preview + "\"}";
        std::vector<RawZipEntry> entries;
        for (const auto& [path, bytes] : spaceFiles (room.id, "Hall " + id, room.tileName))
            entries.emplace_back ("Hall/" + path, bytes);
        entries.emplace_back ("Hall/" + room.tileName, room.tile);
        for (const auto& [path, bytes] : room.extraFiles)
            entries.emplace_back ("Hall/" + path, bytes);
        service.setFile ("rooms/" + id + ".zip", testsupport::rawZip (entries));
    }
    rooms += "]";
    const auto json = [] (const std::string& body) { return StandInContentService::Reply::text (200, "OK", "application/json", body); };
    service.setReply ("GET", "/rooms", json (rooms));
    for (const char* route : { "/headphoneEmulations", "/binauralprofiles", "/compensationsbundle" })
        service.setReply ("GET", route, json ("[]"));
    service.setReply ("GET", "/news", StandInContentService::Reply::text (404, "Not Found", "application/json", "{}"));
    service.setReply ("GET", "/user/loginstatus", json ("{\"status\":1}"));
}

/** The test host's environment: the home, its library and cache, no factory content, the
    stand-in service and a reachability target that answers. */
std::string servedHostEnvironment (const fs::path& home, const StandInContentService& service,
                                   const test_support::ConnectionCountingPort& reachable)
{
    return "HOME=" + quotedPath (home) + " XDG_CACHE_HOME=" + quotedPath (home / ".cache") + " AURELITH_DOCUMENTS_DIR="
        + quotedPath (home / "Documents") + " AURELITH_FACTORY_CONTENT_DIR=" + quotedPath (home / "no-factory")
        + " AURELITH_SERVICE_URL=" + service.baseUrl() + " AURELITH_REACHABILITY_TARGET=127.0.0.1:" + std::to_string (reachable.port());
}

} // namespace

TEST (HostilePictures, DownloadedGifsOfHugeOrNoSizeAreRefusedWithinTheMemoryBoundAndLeaveNoDownloadBehind)
{
    StandInContentService service;
    test_support::ConnectionCountingPort reachable;

    const auto home = homeWithTheFactoryLibrary();
    const auto libraryRoot = home / "Documents" / "ARNVEK" / "Aurelith";

    struct Offer
    {
        int id;
        const char* what;
        std::string tileName, tile; // the archive's tile picture
        std::string refusal; // why the install fails; empty: it succeeds
        bool soundPreview = true; // the preview pictures the service links to; without them no archive is asked for
        bool extraPictures = false; // eight 8192 x 8192 PNGs beside the item's own
        bool previewOnDisk = false; // the preview at the offered version is on disk before the host starts
        std::string tileRefusal = {}; // why the decoder refuses the archive's tile, in the line that names it
    };
    const std::string gifOnly = "a GIF picture; only PNG and JPEG pictures are read";
    const std::string jpegMissing = "The archive lacks the picture TileImage.jpg";
    const std::vector<Offer> offers {
        { 1201, "a GIF of 65535 x 65535 named as a JPEG", "TileImage.jpg", gif (65535, 65535), jpegMissing, true, false, false, gifOnly },
        { 1202, "a GIF of 65535 x 65535 under its own name", "TileImage.gif", gif (65535, 65535),
          "The archive's picture TileImage.gif does not read: no PNG, JPEG or SVG picture is named so" },
        { 1203, "a GIF of 65535 x 1", "TileImage.jpg", gif (65535, 1), jpegMissing, true, false, false, gifOnly },
        { 1204, "a GIF of 0 x 0", "TileImage.jpg", gif (0, 0), jpegMissing, true, false, false, gifOnly },
        { 1205, "a sound JPEG", "TileImage.jpg", jpeg (64, 32), {} },
        { 1206, "a preview whose pictures are GIFs of 65535 x 65535", "TileImage.jpg", jpeg (64, 32), {}, false },
        { 1207, "a GIF under the PNG tile's name, over a preview on disk", "TileImage.png", gif (64, 32),
          "The archive's picture TileImage.png does not read: " + gifOnly, true, false, true },
        { 1208, "eight extra 8192 x 8192 PNGs beside a sound tile", "TileImage.jpg", jpeg (64, 32), {}, true, true },
        // Read back at the install through the library's decoder and its bounds, so refused there.
        { 1209, "a vector tile dashed into a billion pieces, over a preview on disk", "TileImage.svg", dashedStrokeTile,
          "The archive's picture TileImage.svg does not read: " + tooManyDashes, true, false, true, tooManyDashes },
        { 1210, "a progressive JPEG of 8192 x 8192 in 497 scans, over a preview on disk", "TileImage.jpg",
          testsupport::progressiveGreyJpeg (8192, 8192, 497), jpegMissing, true, false, true, scansOver8192 },
        { 1211, "a progressive JPEG of 8192 x 8192 in 600 scans, over a preview on disk", "TileImage.jpg",
          testsupport::progressiveGreyJpeg (8192, 8192, 600), jpegMissing, true, false, true, tooManyScans },
    };
    const auto large = testsupport::plainPng (8192, 8192);
    service.setFile ("pictures/sound.jpg", jpeg (32, 16));
    service.setFile ("pictures/huge.jpg", gif (65535, 65535));

    std::vector<ServedRoom> served;
    for (const auto& offer : offers)
    {
        ServedRoom room { offer.id, offer.soundPreview ? "pictures/sound.jpg" : "pictures/huge.jpg", offer.tileName, offer.tile, {} };
        if (offer.extraPictures)
            for (const char* extra : { "Extra1.png", "Extra2.png", "Extra3@2x.png", "Extra4.png", "PS1/Extra5.png", "PS1/Extra6.png",
                                       "PS1/Extra7.png", "PS1/Extra8@2x.png" })
                room.extraFiles.emplace_back (extra, large);
        served.push_back (room);
    }
    serveRooms (service, served);
    const auto environment = servedHostEnvironment (home, service, reachable);
    const auto installedFolder = [&libraryRoot] (int id) {
        const auto name = std::to_string (id);
        return libraryRoot / "Spaces" / (name + "_Hall_" + name);
    };

    // A preview stored before at the version offered: the pass keeps it and downloads its item.
    std::map<int, std::map<std::string, std::string>> before;
    for (const auto& offer : offers)
    {
        if (! offer.previewOnDisk)
            continue;
        const auto id = std::to_string (offer.id);
        const auto folder = installedFolder (offer.id);
        writeBytes (folder / "Description.json", R"({"ID":)" + id + R"(,"Version":1,"DescriptionType":1,"Sort":)" + id + R"(,"Name":"Hall )" + id + R"(","TileImage":"TileImage.jpg","PreviewDialogImage":"PreviewImage.jpg"})");
        for (const char* picture : { "TileImage.jpg", "TileImage@2x.jpg", "PreviewImage.jpg", "PreviewImage@2x.jpg" })
            writeBytes (folder / picture, jpeg (32, 16));
        for (const auto& entry : fs::recursive_directory_iterator (folder))
            before[offer.id][fs::relative (entry.path(), folder).string()] = entry.is_directory() ? "<folder>" : bytesOf (entry.path());
    }

    // Watched from outside while the host runs: from the archive's request to its item in the
    // library (the preview stored before has no playback systems) or, for an install that
    // fails, to its download folder gone, each install's time.
    const auto downloads = home / ".cache" / "ARNVEK" / "Aurelith" / "Downloads";
    const auto started = std::chrono::steady_clock::now();
    const auto since = [started] { return std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count(); };
    auto running = std::async (std::launch::async, [&environment] { return host ("process " + bundle() + " --settle 6 --seconds 0.1", environment); });
    std::map<int, double> fetchedAt, settledAt;
    std::map<int, bool> downloadSeen;
    const auto look = [&] {
        const auto now = since();
        for (const auto& request : service.requests())
            for (const auto& offer : offers)
                if (request.path == "/files/rooms/" + std::to_string (offer.id) + ".zip")
                    fetchedAt.emplace (offer.id, now);
        for (const auto& offer : offers)
        {
            if (fetchedAt.count (offer.id) == 0)
                continue;
            // An instance downloads into a folder of its own, one folder an item.
            bool downloading = false;
            std::error_code error;
            for (fs::directory_iterator instance (downloads, error), end; ! error && instance != end; instance.increment (error))
                downloading = downloading || fs::exists (instance->path() / std::to_string (offer.id));
            downloadSeen[offer.id] = downloadSeen[offer.id] || downloading;
            if (fs::exists (installedFolder (offer.id) / "PS1") || (downloadSeen[offer.id] && ! downloading))
                settledAt.emplace (offer.id, now);
        }
    };
    while (running.wait_for (std::chrono::milliseconds (5)) != std::future_status::ready)
        look();
    look();
    const auto run = running.get();
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto memory = hostPeakMiB (run);
    std::printf ("peak resident memory of the host: %.1f MiB\n", memory);
    EXPECT_LT (memory, 300.0) << "MiB\n" << run.output;
    for (const auto& offer : offers)
    {
        SCOPED_TRACE (offer.what);
        const auto folder = installedFolder (offer.id);
        const auto id = std::to_string (offer.id);
        if (! offer.soundPreview)
        {
            // The preview is refused, so its item is not fetched; no half-size copy is made.
            EXPECT_EQ (fetchedAt.count (offer.id), 0u);
            EXPECT_FALSE (fs::exists (folder / "TileImage.jpg"));
            EXPECT_FALSE (fs::exists (folder / "PreviewImage.jpg"));
            EXPECT_TRUE (contains (run.output, (folder / "PreviewImage@2x.jpg").string() + ": a GIF picture")) << run.output;
            continue;
        }
        ASSERT_TRUE (fetchedAt.count (offer.id) != 0 && settledAt.count (offer.id) != 0) << "not settled\n"
                                                                                         << run.output;

        // A tile the library would refuse, under whatever name, fails the install and leaves the
        // item as it was: the preview stored before, with the service's tile.
        const bool installed = offer.refusal.empty();
        std::printf ("%s: %s %.3f s after its archive was asked for\n", offer.what, installed ? "installed" : "refused",
                     settledAt[offer.id] - fetchedAt[offer.id]);
        EXPECT_EQ (fs::exists (folder / "PS1"), installed);
        if (! offer.tileRefusal.empty())
        {
            EXPECT_TRUE (contains (run.output, offer.tileRefusal)) << run.output;
        }
        if (offer.previewOnDisk)
        {
            std::map<std::string, std::string> after;
            for (const auto& entry : fs::recursive_directory_iterator (folder))
                after[fs::relative (entry.path(), folder).string()] = entry.is_directory() ? "<folder>" : bytesOf (entry.path());
            EXPECT_TRUE (after == before[offer.id]) << "the item on disk is kept byte for byte";
        }
        else
        {
            EXPECT_EQ (juce::ImageFileFormat::loadFrom (juce::File ((folder / "TileImage.jpg").string())).getWidth(), installed ? 32 : 16)
                << "the half-size copy of the archive's tile, else of the preview's";
        }
        if (! installed)
        {
            EXPECT_TRUE (contains (run.output, "/" + id + ".zip: " + offer.refusal)) << run.output;
        }
        if (offer.tileName == "TileImage.jpg" && ! installed)
        {
            EXPECT_TRUE (contains (run.output, "/" + id + "/unzip/Hall/TileImage@2x.jpg: " + offer.tileRefusal)) << run.output;
        }
        if (offer.extraPictures)
        {
            // Installed whole, and never decoded: not at the install, not when the library took it.
            EXPECT_EQ (bytesOf (folder / "PS1" / "Extra8@2x.png"), large);
            EXPECT_FALSE (contains (run.output, "Extra")) << run.output;
        }
    }
    if (fs::exists (downloads))
    {
        for (const auto& entry : fs::recursive_directory_iterator (downloads))
            EXPECT_TRUE (entry.is_directory()) << "left behind: " << entry.path();
    }
}

TEST (HostilePictures, AVectorTileEmbeddingGifsOfHugeOrNoSizeOpensTheEditorAtOnce)
{
    if (! testsupport::VirtualDisplay::isInstalled())
    {
        ADD_FAILURE() << "Xvfb is not installed: the editor was not opened";
        return;
    }

    const auto dataLink = [] (const char* type, const std::string& bytes) {
        return std::string ("data:") + type + ";base64," + juce::Base64::toBase64 (bytes.data(), bytes.size()).toStdString();
    };
    const auto image = [] (const std::string& link) { return "<image width=\"40\" height=\"20\" xlink:href=\"" + link + "\"/>"; };
    const auto sound = image (dataLink ("image/jpeg", jpeg (40, 20)));
    struct Library
    {
        const char* what;
        std::string pictures; // inside the tile's SVG
    };
    const Library libraries[] = {
        { "sound pictures", sound },
        { "GIFs of 65535 x 65535, 65535 x 1 and 0 x 0",
          sound + image (dataLink ("image/gif", gif (65535, 65535))) + image (dataLink ("image/png", gif (65535, 1)))
              + image (dataLink ("image/gif", gif (0, 0))) },
    };

    for (const auto& library : libraries)
    {
        SCOPED_TRACE (library.what);
        const auto documents = testhost::testFolder() / (library.pictures == sound ? "sound" : "hostile") / "Documents";
        const auto root = documents / "ARNVEK" / "Aurelith";
        fs::create_directories (root.parent_path());
        fs::copy (factoryLibrary(), root, fs::copy_options::recursive);
        const auto item = root / "Spaces" / "1301_Vector_Tile";
        for (const auto& [path, bytes] : spaceFiles (1301, "Vector Tile", "TileImage.svg"))
            writeBytes (item / path, bytes);
        writeBytes (item / "TileImage.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"80\" height=\"40\">" + library.pictures + "</svg>");

        const auto run = editorWindowOn (documents, untilReadInBackground);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run["editor_width"], "1096") << run.output;
        std::printf ("%s: the editor opened in %s ms; peak resident memory of the host %.1f MiB\n", library.what,
                     run["editor_open_ms"].c_str(), hostPeakMiB (run));
        const auto removed = "Aurelith: Removed 3 embedded picture(s) from " + (item / "TileImage.svg").string() + " (first: a GIF picture";
        EXPECT_EQ (contains (run.output, removed), library.pictures != sound) << run.output;
    }
}

TEST (HostilePictures, LargePicturesBesideAnItemsOwnAreNotDecodedAndOneItNamesPastItsBudgetIsRefused)
{
    if (! testsupport::VirtualDisplay::isInstalled())
    {
        ADD_FAILURE() << "Xvfb is not installed: the editor was not opened";
        return;
    }

    // The plain library, then the same with eight 8192 x 8192 PNGs in a space's folder that its
    // description does not name, and its playback system's scale-2 picture 8192 x 8192 too.
    const auto large = testsupport::plainPng (8192, 8192);
    std::map<bool, double> peakMiB;
    for (const bool withLargePictures : { false, true })
    {
        const auto what = withLargePictures ? "large pictures in an item folder" : "a plain library";
        SCOPED_TRACE (what);
        const auto documents = testhost::testFolder() / (withLargePictures ? "large" : "plain") / "Documents";
        const auto root = documents / "ARNVEK" / "Aurelith";
        fs::create_directories (root.parent_path());
        fs::copy (factoryLibrary(), root, fs::copy_options::recursive);
        const auto item = root / "Spaces" / "601_Identity_Room";
        fs::path named;
        for (const auto& entry : fs::directory_iterator (item / "PS1"))
            if (entry.path().filename().string().find ("@2x.png") != std::string::npos)
                named = entry.path();
        ASSERT_FALSE (named.empty()) << "the playback system's scale-2 picture";
        if (withLargePictures)
        {
            for (const char* extra : { "Extra1.png", "Extra2.png", "Extra3@2x.png", "Extra4.png", "PS1/Extra5.png", "PS1/Extra6.png",
                                       "PS1/Extra7.png", "PS1/Extra8@2x.png" })
                writeBytes (item / extra, large);
            writeBytes (named, large);
        }

        const auto run = editorWindowOn (documents);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run["editor_width"], "1096") << run.output;
        peakMiB[withLargePictures] = std::atof (run["peak_resident_mib"].c_str());
        ASSERT_GT (peakMiB[withLargePictures], 0.0) << run.output;
        std::printf ("%s: the editor opened in %s ms; peak resident memory of the host %.1f MiB\n", what, run["editor_open_ms"].c_str(),
                     peakMiB[withLargePictures]);

        // The named picture past the budget is refused from its header; the unnamed ones are not read at all.
        const auto refusal = "Aurelith: Picture not decoded: " + named.string() + ": 8192 x 8192 pixels, more than the ";
        EXPECT_EQ (contains (run.output, refusal), withLargePictures) << run.output;
        EXPECT_FALSE (contains (run.output, "Extra")) << run.output;
    }
    EXPECT_LT (peakMiB[true] - peakMiB[false], 300.0) << "MiB above the plain library";
}

TEST (HostilePictures, TilesWhoseWorkGrowsWithANumberInTheirFileAreRefusedAndTheEditorOpensAtOnce)
{
    if (! testsupport::VirtualDisplay::isInstalled())
    {
        ADD_FAILURE() << "Xvfb is not installed: the editor was not opened";
        return;
    }

    struct Tile
    {
        int id;
        const char* name;
        std::string fileName, bytes;
        std::string refusal; // empty for the plain library's sound tile
    };
    const std::vector<Tile> plain { { 1311, "Plain Tile", "TileImage.jpg", jpeg (168, 72), "" } };
    const std::vector<Tile> hostile {
        { 1312, "Dashed Tile", "TileImage.svg", dashedStrokeTile, tooManyDashes },
        { 1313, "Scans Tile", "TileImage.jpg", testsupport::progressiveGreyJpeg (8192, 8192, 497), scansOver8192 },
        { 1314, "More Scans Tile", "TileImage.jpg", testsupport::progressiveGreyJpeg (8192, 8192, 600), tooManyScans },
        { 1315, "Transform Tile", "TileImage.svg", transformTile (256 * 1024), "a transform list of more than 64 steps" },
        { 1316, "Longer Transform Tile", "TileImage.svg", transformTile (1024 * 1024), "a transform list of more than 64 steps" },
        { 1317, "Inherited Style Tile", "TileImage.svg", styleTile (64 * 1024, 50), "an attribute \"style\" of more than 4096 bytes" },
        { 1318, "Style Tile", "TileImage.svg", styleTile (256 * 1024, 1), "an attribute \"style\" of more than 4096 bytes" },
        { 1319, "Ids Tile", "TileImage.svg", idsTile(), "an id of more than 256 bytes" },
        { 1320, "Arcs Tile", "TileImage.svg", arcsTile(), testsupport::readerEndedByItsProcessorLimit },
    };
    for (const auto* tiles : { &plain, &hostile })
    {
        const bool isPlain = tiles == &plain;
        SCOPED_TRACE (isPlain ? "a plain tile" : "the hostile tiles");
        const auto documents = testhost::testFolder() / (isPlain ? "plain-tile" : "hostile-tiles") / "Documents";
        const auto root = documents / "ARNVEK" / "Aurelith";
        fs::create_directories (root.parent_path());
        fs::copy (factoryLibrary(), root, fs::copy_options::recursive);
        for (const auto& tile : *tiles)
        {
            const auto item = root / "Spaces" / (std::to_string (tile.id) + "_" + juce::String (tile.name).replace (" ", "_").toStdString());
            for (const auto& [path, bytes] : spaceFiles (tile.id, tile.name, tile.fileName))
                writeBytes (item / path, bytes);
            writeBytes (item / tile.fileName, tile.bytes);
        }

        const auto run = editorWindowOn (documents, untilReadInBackground);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run["editor_width"], "1096") << run.output;
        const auto memory = hostPeakMiB (run);
        std::printf ("%s: the editor opened in %s ms; peak resident memory of the host %.1f MiB\n",
                     isPlain ? "a plain tile" : "a dashed vector tile, JPEGs of 497 and 600 scans and vector tiles whose reading cost grows faster than their size",
                     run["editor_open_ms"].c_str(), memory);
        EXPECT_LT (memory, 300.0) << "MiB";
        for (const auto& tile : *tiles)
        {
            if (! tile.refusal.empty())
            {
                const auto folder = std::to_string (tile.id) + "_" + juce::String (tile.name).replace (" ", "_").toStdString();
                EXPECT_TRUE (contains (run.output, "/" + folder + "/" + tile.fileName + ": " + tile.refusal)) << tile.name << "\n" << run.output;
            }
        }
    }
}

TEST (HostilePictures, TilesThatCrashOrHoldTheFrameworksReaderAreRefusedWithTheEditorOpenAtPlainCost)
{
    if (! testsupport::VirtualDisplay::isInstalled())
    {
        ADD_FAILURE() << "Xvfb is not installed: the editor was not opened";
        return;
    }

    struct Tile
    {
        const char* what;
        std::string svg;
    };
    const std::vector<Tile> hostile {
        { "a clip path's recursion through a decoy id", clipPathRecursionTile },
        { "the same recursion through a clip path given in a style, behind a deeper decoy", styledClipPathRecursionTile() },
        { "two uses naming each other, each behind a decoy id", useRecursionTile() },
        { "a 512 KiB path behind a decoy id used 256 times", decoyPathUsesTile() },
        { "a 512 KiB clip path behind a decoy id inherited by 1,000 shapes", decoyClipPathFanOutTile() },
        { "a 64 KiB style sheet in a clip path behind a decoy id, inherited by 1,000 shapes", decoySheetInClipPathTile() },
        { "fill-rule looked up through a use target's classed ancestors by 1,000 uses", fillRuleThroughClassedAncestorsTile() },
        { "x, y, dx and dy lists inherited by every tspan", inheritedTextListsTile() },
        { "an rgb() value of 4 KB inherited by 27,000 shapes", inheritedRgbTile() },
        { "a dash list of 2,045 entries on strokes of width 0", zeroWidthDashesTile() },
        { "a round-join stroke of 245,000 segments", roundJoinStrokeTile() },
    };

    // The same items in both libraries: the plain one's tiles are JPEGs.
    const auto writeLibrary = [&hostile] (const fs::path& documents, bool withHostileTiles) {
        std::vector<std::string> tiles;
        for (const auto& tile : hostile)
            tiles.push_back (withHostileTiles ? tile.svg : jpeg (168, 72));
        return writeLibraryWithTiles (documents, tiles, 1331, withHostileTiles ? "TileImage.svg" : "TileImage.jpg");
    };

    // In turns, each run in a library and a picture cache of its own, so that every hostile
    // run reads its pictures afresh; the least of each figure is compared. The editor stays
    // open until each reader has been refused or killed, at least two at a time.
    const double seconds = 2.0 + (double) hostile.size() * SvgPictureReader::wallMilliseconds / 1000.0 / 2.0;
    std::map<bool, double> leastOpenMs { { false, 1e9 }, { true, 1e9 } }, leastPeakMiB { { false, 1e9 }, { true, 1e9 } };
    for (int turn = 0; turn < 3; ++turn)
    {
        for (const bool withHostileTiles : { false, true })
        {
            const auto what = withHostileTiles ? "the hostile tiles" : "a plain library";
            SCOPED_TRACE (std::string (what) + ", turn " + std::to_string (turn + 1));
            const auto documents = testhost::testFolder() / ((withHostileTiles ? "hostile-" : "plain-") + std::to_string (turn)) / "Documents";
            const auto tiles = writeLibrary (documents, withHostileTiles);

            const auto run = editorWindowOn (documents, seconds);
            ASSERT_EQ (run.exitCode, 0) << run.output;
            ASSERT_EQ (run["editor_width"], "1096") << run.output;
            const auto openMs = std::atof (run["editor_open_ms"].c_str()), peakMiB = std::atof (run["peak_resident_mib"].c_str());
            ASSERT_GT (peakMiB, 0.0) << run.output;
            leastOpenMs[withHostileTiles] = std::min (leastOpenMs[withHostileTiles], openMs);
            leastPeakMiB[withHostileTiles] = std::min (leastPeakMiB[withHostileTiles], peakMiB);
            std::printf ("%s, turn %d: the editor opened in %.1f ms; peak resident memory of the host %.1f MiB\n", what, turn + 1, openMs,
                         peakMiB);

            for (size_t i = 0; i < tiles.size(); ++i)
            {
                const auto refusal = pictureRefusal (run.output, tiles[i]);
                if (withHostileTiles)
                {
                    EXPECT_FALSE (refusal.empty()) << hostile[i].what << ": not refused\n" << run.output;
                    if (turn == 0)
                        std::printf ("  %s: %s\n", hostile[i].what, refusal.c_str());
                }
                else
                {
                    EXPECT_TRUE (refusal.empty()) << refusal;
                }
            }
        }
        if (leastOpenMs[true] - leastOpenMs[false] < 2500.0 && leastPeakMiB[true] - leastPeakMiB[false] < 100.0)
            break;
    }
    EXPECT_LT (leastOpenMs[true] - leastOpenMs[false], 2500.0) << "ms later than a plain library's editor";
    EXPECT_LT (leastPeakMiB[true] - leastPeakMiB[false], 100.0) << "MiB above a plain library's host";
}

TEST (HostilePictures, ServedRoomsWhoseTilesCrashOrHoldTheFrameworksReaderAreRefusedAtTheirInstallAndTheHostLives)
{
    StandInContentService service;
    test_support::ConnectionCountingPort reachable;

    const auto home = homeWithTheFactoryLibrary();
    const auto libraryRoot = home / "Documents" / "ARNVEK" / "Aurelith";

    // The install's read-back reads the archive's tile through the picture reader, which the
    // hostile tiles end: the install fails and says why.
    struct Offer
    {
        int id;
        const char* what;
        std::string tileName, tile;
        std::string refusal; // how the reader ended; empty for a tile that installs
    };
    const std::vector<Offer> offers {
        { 1341, "a clip path's recursion through a decoy id", "TileImage.svg", clipPathRecursionTile,
          "the picture reader refused it: it was ended by signal 11" },
        { 1342, "a 512 KiB path behind a decoy id used 256 times", "TileImage.svg", decoyPathUsesTile(), testsupport::readerEndedByItsProcessorLimit },
        { 1343, "a sound JPEG", "TileImage.jpg", jpeg (64, 32), {} },
    };
    service.setFile ("pictures/sound.jpg", jpeg (32, 16));
    std::vector<ServedRoom> served;
    for (const auto& offer : offers)
        served.push_back ({ offer.id, "pictures/sound.jpg", offer.tileName, offer.tile, {} });
    serveRooms (service, served);
    const auto environment = servedHostEnvironment (home, service, reachable);
    const auto run = host ("process " + bundle() + " --settle 8 --seconds 0.1", environment);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    for (const auto& offer : offers)
    {
        SCOPED_TRACE (offer.what);
        const auto id = std::to_string (offer.id);
        const auto requests = service.requests();
        EXPECT_TRUE (std::any_of (requests.begin(), requests.end(),
                                  [&id] (const auto& request) { return request.path == "/files/rooms/" + id + ".zip"; }))
            << "its archive was not asked for";
        const auto folder = libraryRoot / "Spaces" / (id + "_Hall_" + id);
        const bool installed = fs::exists (folder / "PS1");
        const auto refusal = "/" + id + ".zip: The archive's picture " + offer.tileName + " does not read: ";
        const auto at = run.output.find (refusal);
        std::printf ("%s: %s\n", offer.what,
                     installed               ? "installed"
                     : at != std::string::npos ? run.output.substr (at, run.output.find ('\n', at) - at).c_str()
                                               : "neither installed nor refused");
        EXPECT_EQ (installed, offer.refusal.empty()) << run.output;
        if (! offer.refusal.empty())
        {
            EXPECT_TRUE (contains (run.output, refusal + offer.refusal)) << run.output;
        }
    }
    const auto downloads = home / ".cache" / "ARNVEK" / "Aurelith" / "Downloads";
    if (fs::exists (downloads))
    {
        for (const auto& entry : fs::recursive_directory_iterator (downloads))
            EXPECT_TRUE (entry.is_directory()) << "left behind: " << entry.path();
    }
}

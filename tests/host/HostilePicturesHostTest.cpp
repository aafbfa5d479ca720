// Hostile pictures through the built bundle: GIFs whose headers claim 65535 x 65535, 65535 x 1
// or 0 x 0 pixels, in archives and previews that the content service (a stand-in on 127.0.0.1)
// offers for download, and embedded in the vector tile of an item in the user's library. The
// framework's GIF reader, which every picture that was neither PNG nor JPEG went to, allocated
// whatever such a header claimed: an install reached 6.4 GB, the editor decoded for minutes.
// Then tiles whose work grows with a number in their file, in the library and downloaded: a
// 252-byte vector tile whose stroke asks for a billion dashes (the host crashed after 4 to 20 s
// at 1 to 3 GB), and progressive JPEGs of 8192 x 8192 grey pixels in 497 and 600 scans (the
// editor opened 8.5 to 17 s late; 600 were refused only after some 8 s of decoding).
#include "StandInSession.h"
#include "TestHostRun.h"
#include "support/ClaimingGif.h"
#include "support/ConnectionCountingPort.h"
#include "support/ProgressiveJpeg.h"
#include "support/RawZip.h"
#include "support/StandInContentService.h"
#include "support/XvfbDisplayNumber.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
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
using testhost::bundle;
using testhost::host;
using testhost::quotedPath;
using test_support::StandInContentService;
using testsupport::RawZipEntry;

fs::path factoryLibrary() { return fs::path (AURELITH_HOST_LIBRARY) / "factory"; }

std::string bytesOf (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

void writeBytes (const fs::path& file, const std::string& bytes)
{
    fs::create_directories (file.parent_path());
    std::ofstream (file, std::ios::binary) << bytes;
}

std::string gif (int width, int height) { return testsupport::gifClaiming (width, height); }

const std::string dashedStrokeTile = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"168\" height=\"72\"><path d=\"M0,0 L100000,0\" "
                                     "stroke=\"black\" stroke-dasharray=\"0.0001\"/></svg>";
const std::string tooManyDashes = "strokes whose dashes make more than 10000 pieces";
const std::string scansOver8192 = "497 scans of 8192 x 8192 pixels covering more than 4194304 blocks";
const std::string tooManyScans = "600 scans, more than 500";

std::string jpeg (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

/** The factory's first space as an item of another id and name, with the tile picture named:
    its description and playback-system files by their paths inside the item's folder. */
std::vector<std::pair<std::string, std::string>> spaceFiles (int id, const std::string& name, const std::string& tile)
{
    const auto source = factoryLibrary() / "Spaces" / "601_Identity_Room";
    auto description = juce::JSON::parse (juce::String (bytesOf (source / "Description.json")));
    auto* object = description.getDynamicObject();
    EXPECT_NE (object, nullptr);
    std::vector<std::pair<std::string, std::string>> files;
    if (object == nullptr)
        return files;
    object->setProperty ("ID", id);
    object->setProperty ("Name", juce::String (name));
    object->setProperty ("TileImage", juce::String (tile));
    object->setProperty ("PreviewDialogImage", juce::String (tile));
    files.emplace_back ("Description.json", juce::JSON::toString (description).toStdString());
    for (const auto& entry : fs::recursive_directory_iterator (source / "PS1"))
        if (entry.is_regular_file())
            files.emplace_back (fs::relative (entry.path(), source).string(), bytesOf (entry.path()));
    return files;
}

/** Peak resident memory of the largest child process waited for so far, in MiB. */
long largestChildMemoryMiB()
{
    rusage usage {};
    ::getrusage (RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss / 1024;
}

bool contains (const std::string& text, const std::string& part) { return text.find (part) != std::string::npos; }
} // namespace

TEST (HostilePictures, DownloadedGifsOfHugeOrNoSizeAreRefusedWithinTheMemoryBoundAndLeaveNoDownloadBehind)
{
    StandInContentService service;
    test_support::ConnectionCountingPort reachable;

    // A fake home of its own: $HOME is this folder.
    const auto home = testhost::testFolder() / "home";
    const auto libraryRoot = home / "Documents" / "ARNVEK" / "Aurelith";
    fs::create_directories (libraryRoot.parent_path());
    fs::copy (factoryLibrary(), libraryRoot, fs::copy_options::recursive);
    hostsession::writeSession (home / "Documents");

    struct Offer
    {
        int id;
        const char* what;
        std::string tileName, tile; // the archive's tile picture
        bool soundPreview = true; // the preview pictures the service links to; without them no archive is asked for
        std::string refusal = {}; // why the tile is refused, where it is
    };
    const std::vector<Offer> offers {
        { 1201, "a GIF of 65535 x 65535 named as a JPEG", "TileImage.jpg", gif (65535, 65535), true, "a GIF picture; only PNG and JPEG pictures are read" },
        { 1202, "a GIF of 65535 x 65535 under its own name", "TileImage.gif", gif (65535, 65535) },
        { 1203, "a GIF of 65535 x 1", "TileImage.jpg", gif (65535, 1), true, "a GIF picture; only PNG and JPEG pictures are read" },
        { 1204, "a GIF of 0 x 0", "TileImage.jpg", gif (0, 0), true, "a GIF picture; only PNG and JPEG pictures are read" },
        { 1205, "a sound JPEG", "TileImage.jpg", jpeg (64, 32) },
        { 1206, "a preview whose pictures are GIFs of 65535 x 65535", "TileImage.jpg", jpeg (64, 32), false },
        { 1207, "a vector tile dashed into a billion pieces", "TileImage.svg", dashedStrokeTile, true, tooManyDashes },
        { 1208, "a progressive JPEG of 8192 x 8192 in 497 scans", "TileImage.jpg", testsupport::progressiveGreyJpeg (8192, 8192, 497), true, scansOver8192 },
        { 1209, "a progressive JPEG of 8192 x 8192 in 600 scans", "TileImage.jpg", testsupport::progressiveGreyJpeg (8192, 8192, 600), true, tooManyScans },
    };
    service.setFile ("pictures/sound.jpg", jpeg (32, 16));
    service.setFile ("pictures/huge.jpg", gif (65535, 65535));

    // The items installed before are still offered at the versions on disk: the pass keeps them.
    std::string rooms = R"([{"id":601,"version":3,"sort":1,"name":"Identity Room"},{"id":602,"version":3,"sort":2,"name":"Plane Waves"})";
    for (const auto& offer : offers)
    {
        const auto id = std::to_string (offer.id);
        const auto preview = service.fileUrl (offer.soundPreview ? "pictures/sound.jpg" : "pictures/huge.jpg");
        rooms += ",{\"id\":" + id + ",\"version\":1,\"autoDownload\":true,\"sort\":" + id + ",\"name\":\"Hall " + id + "\",\"TileImage\":\""
                 + preview + "\",\"previewImageLarge\":\"" + preview + "\"}";
        std::vector<RawZipEntry> entries;
        for (const auto& [path, bytes] : spaceFiles (offer.id, "Hall " + id, offer.tileName))
            entries.emplace_back ("Hall/" + path, bytes);
        entries.emplace_back ("Hall/" + offer.tileName, offer.tile);
        service.setFile ("rooms/" + id + ".zip", testsupport::rawZip (entries));
    }
    rooms += "]";
    const auto json = [] (const std::string& body) { return StandInContentService::Reply::text (200, "OK", "application/json", body); };
    service.setReply ("GET", "/rooms", json (rooms));
    for (const char* route : { "/headphoneEmulations", "/binauralprofiles", "/compensationsbundle" })
        service.setReply ("GET", route, json ("[]"));
    service.setReply ("GET", "/news", StandInContentService::Reply::text (404, "Not Found", "application/json", "{}"));
    service.setReply ("GET", "/user/loginstatus", json ("{\"status\":1}"));

    const auto environment = "HOME=" + quotedPath (home) + " XDG_CACHE_HOME=" + quotedPath (home / ".cache") + " AURELITH_DOCUMENTS_DIR="
                             + quotedPath (home / "Documents") + " AURELITH_FACTORY_CONTENT_DIR=" + quotedPath (home / "no-factory")
                             + " AURELITH_SERVICE_URL=" + service.baseUrl() + " AURELITH_REACHABILITY_TARGET=127.0.0.1:" + std::to_string (reachable.port());
    const auto installedFolder = [&libraryRoot] (int id) {
        const auto name = std::to_string (id);
        return libraryRoot / "Spaces" / (name + "_Hall_" + name);
    };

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
    const auto memory = largestChildMemoryMiB();
    ASSERT_EQ (run.exitCode, 0) << run.output;

    std::printf ("largest resident memory of the host: %ld MiB\n", memory);
    EXPECT_LT (memory, 300) << "MiB";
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
        ASSERT_TRUE (fetchedAt.count (offer.id) != 0 && settledAt.count (offer.id) != 0) << "not settled\n" << run.output;

        // A JPEG tile that is refused fails the install and leaves the item as it was: the
        // preview stored before, with the service's tile. A tile under a name the installer
        // does not read is kept as it came, and refused, if it is, where it is read.
        const bool jpegName = offer.tileName == "TileImage.jpg";
        const bool sound = offer.refusal.empty();
        std::printf ("%s: %s %.3f s after its archive was asked for\n", offer.what,
                     fs::exists (folder / "PS1") ? "installed" : "refused", settledAt[offer.id] - fetchedAt[offer.id]);
        if (! sound)
        {
            EXPECT_TRUE (contains (run.output, offer.refusal)) << run.output;
        }
        if (offer.tileName == "TileImage.svg")
        {
            // Read back at the install or only when the library loads the item: either way
            // refused, and no download left behind.
            if (fs::exists (folder / "PS1"))
            {
                EXPECT_EQ (bytesOf (folder / offer.tileName), offer.tile);
            }
            continue;
        }
        EXPECT_EQ (fs::exists (folder / "PS1"), sound || ! jpegName);
        if (jpegName)
        {
            EXPECT_EQ (juce::ImageFileFormat::loadFrom (juce::File ((folder / "TileImage.jpg").string())).getWidth(), sound ? 32 : 16)
                << "the half-size copy of the archive's tile, else of the preview's";
        }
        else
        {
            EXPECT_EQ (bytesOf (folder / offer.tileName), offer.tile) << "kept as it came";
            EXPECT_FALSE (fs::exists (folder / "TileImage.jpg"));
        }
        if (jpegName && ! sound)
        {
            EXPECT_TRUE (contains (run.output, "/" + id + "/unzip/Hall/TileImage@2x.jpg: " + offer.refusal)) << run.output;
            EXPECT_TRUE (contains (run.output, "/" + id + ".zip: The archive lacks the picture TileImage.jpg")) << run.output;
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
    if (std::system ("command -v xvfb-run >/dev/null 2>&1") != 0)
    {
        ADD_FAILURE() << "xvfb-run is not installed: the editor was not opened";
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
        writeBytes (item / "TileImage.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"80\" height=\"40\">"
                                                + library.pictures + "</svg>");

        const auto environment = "AURELITH_DOCUMENTS_DIR=" + quotedPath (documents) + " AURELITH_FACTORY_CONTENT_DIR="
                                 + quotedPath (documents.parent_path() / "no-factory") + " AURELITH_SERVICE_URL=http://127.0.0.1:1/api/v3/aurelith"
                                 + " AURELITH_REACHABILITY_TARGET=127.0.0.1:1";
        const auto run = host ("", environment,
                               "xvfb-run -a -n " + testsupport::xvfbFirstDisplayNumber() + " -s '-screen 0 1280x800x24' '" + AURELITH_TESTHOST
                                   + "' editor-window " + bundle() + " --seconds 1");
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run["editor_width"], "1096") << run.output;
        std::printf ("%s: the editor opened in %s ms; largest resident memory of the hosts so far %ld MiB\n", library.what,
                     run["editor_open_ms"].c_str(), largestChildMemoryMiB());
        const auto removed = "Aurelith: Removed 3 embedded picture(s) from " + (item / "TileImage.svg").string() + " (first: a GIF picture";
        EXPECT_EQ (contains (run.output, removed), library.pictures != sound) << run.output;
    }
}

TEST (HostilePictures, TilesWhoseWorkGrowsWithANumberInTheirFileAreRefusedAndTheEditorOpensAtOnce)
{
    if (std::system ("command -v xvfb-run >/dev/null 2>&1") != 0)
    {
        ADD_FAILURE() << "xvfb-run is not installed: the editor was not opened";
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

        const auto environment = "AURELITH_DOCUMENTS_DIR=" + quotedPath (documents) + " AURELITH_FACTORY_CONTENT_DIR="
                                 + quotedPath (documents.parent_path() / "no-factory") + " AURELITH_SERVICE_URL=http://127.0.0.1:1/api/v3/aurelith"
                                 + " AURELITH_REACHABILITY_TARGET=127.0.0.1:1";
        const auto run = host ("", environment,
                               "xvfb-run -a -n " + testsupport::xvfbFirstDisplayNumber() + " -s '-screen 0 1280x800x24' '" + AURELITH_TESTHOST
                                   + "' editor-window " + bundle() + " --seconds 1");
        const auto memory = largestChildMemoryMiB();
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run["editor_width"], "1096") << run.output;
        std::printf ("%s: the editor opened in %s ms; largest resident memory of the hosts so far %ld MiB\n",
                     isPlain ? "a plain tile" : "a dashed vector tile and JPEGs of 497 and 600 scans", run["editor_open_ms"].c_str(), memory);
        EXPECT_LT (memory, 300) << "MiB";
        for (const auto& tile : *tiles)
        {
            if (! tile.refusal.empty())
            {
                EXPECT_TRUE (contains (run.output, "/" + tile.fileName + ": " + tile.refusal)) << run.output;
            }
        }
    }
}

#pragma once

// What the host tests of pictures share: a user library made of the acceptance library's
// factory content with items of our own beside it, and the editor opened on it by the test host
// in a real window on a virtual display, the picture reader's cache beside the library.
#include "TestHostRun.h"
#include "support/PictureReaderLimits.h"

#include "ui/toolkit/SvgPictureReader.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace hostpictures
{
namespace fs = std::filesystem;

inline fs::path factoryLibrary() { return fs::path (AURELITH_HOST_LIBRARY) / "factory"; }

inline std::string bytesOf (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

inline void writeBytes (const fs::path& file, const std::string& bytes)
{
    fs::create_directories (file.parent_path());
    std::ofstream (file, std::ios::binary) << bytes;
}

inline std::string repeated (const std::string& text, size_t times)
{
    std::string result;
    result.reserve (text.size() * times);
    for (size_t i = 0; i < times; ++i)
        result += text;
    return result;
}

/** The factory's first space as an item of another id and name, with the tile picture named:
    its description and playback-system files by their paths inside the item's folder. */
inline std::vector<std::pair<std::string, std::string>> spaceFiles (int id, const std::string& name, const std::string& tile)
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

/** The factory library as the user's in `documents`, and beside it a space for each tile: item
    `firstId + i`, named "Tile <its id>", whose tile picture `fileName` holds the tile's bytes.
    The tiles' paths, in order. */
inline std::vector<fs::path> writeLibraryWithTiles (const fs::path& documents, const std::vector<std::string>& tiles, int firstId,
                                                    const std::string& fileName = "TileImage.svg")
{
    const auto root = documents / "ARNVEK" / "Aurelith";
    fs::create_directories (root.parent_path());
    fs::copy (factoryLibrary(), root, fs::copy_options::recursive);
    std::vector<fs::path> paths;
    for (size_t i = 0; i < tiles.size(); ++i)
    {
        const auto id = firstId + (int) i;
        const auto item = root / "Spaces" / (std::to_string (id) + "_Tile_" + std::to_string (id));
        for (const auto& [path, bytes] : spaceFiles (id, "Tile " + std::to_string (id), fileName))
            writeBytes (item / path, bytes);
        writeBytes (item / fileName, tiles[i]);
        paths.push_back (item / fileName);
    }
    return paths;
}

/** Whether the text holds the part; a picture reader that the part says its processor-time
    limit ended may, on a busy machine, have been stopped at its wall time first, and on a machine
    that gives it memory faster, have met its memory limit first. */
inline bool contains (const std::string& text, const std::string& part)
{
    if (text.find (part) != std::string::npos)
        return true;
    const auto limit = part.find (testsupport::readerEndedByItsProcessorLimit);
    if (limit == std::string::npos)
        return false;
    for (const auto* other : { &testsupport::readerStoppedAtItsWallTime, &testsupport::readerEndedByItsMemoryLimit })
        if (text.find (std::string (part).replace (limit, testsupport::readerEndedByItsProcessorLimit.size(), *other)) != std::string::npos)
            return true;
    return false;
}

/** What the log says of a picture the library could not read: the rest of its line, or empty. */
inline std::string pictureRefusal (const std::string& output, const fs::path& picture)
{
    const auto start = "Could not read picture " + picture.string() + ": ";
    const auto at = output.find (start);
    if (at == std::string::npos)
        return {};
    const auto from = at + start.size();
    return output.substr (from, output.find ('\n', from) - from);
}

/** Long enough for the editor to see a vector picture read beside it, or refused, whatever the
    reader does with it. */
inline const double untilReadInBackground = SvgPictureReader::wallMilliseconds / 1000.0 + 1.0;

/** One opening of the editor by `editor-window` on a virtual display, over the library in
    `documents`, with no factory content and the service on a closed port. The picture reader's
    cache is in the user's cache folder beside the documents (pictureCacheOf), so a library's
    first opening reads its pictures afresh and leaves nothing in the user's own cache. */
struct EditorOpening
{
    fs::path documents;
    double seconds = untilReadInBackground;
    std::string bundle = testhost::bundle(); ///< quoted
    std::string environment = {}; ///< more "NAME='value'" entries for the host
    std::string hostOptions = {}; ///< the test host's, such as "--reap-every-child"
    fs::path png = {}; ///< the window grabbed into this file at the end, when given
};

inline fs::path cacheHomeOf (const fs::path& documents) { return documents.parent_path() / ".cache"; }
inline fs::path pictureCacheOf (const fs::path& documents) { return cacheHomeOf (documents) / "ARNVEK" / "Aurelith" / "Pictures"; }

/** The host's environment for the opening, for env(1). */
inline std::string environmentOf (const EditorOpening& opening)
{
    using testhost::quotedPath;
    return "AURELITH_DOCUMENTS_DIR=" + quotedPath (opening.documents) + " AURELITH_FACTORY_CONTENT_DIR="
        + quotedPath (opening.documents.parent_path() / "no-factory") + " XDG_CACHE_HOME=" + quotedPath (cacheHomeOf (opening.documents))
        + " AURELITH_SERVICE_URL=http://127.0.0.1:1/api/v3/aurelith AURELITH_REACHABILITY_TARGET=127.0.0.1:1 " + opening.environment;
}

/** The command that opens the editor, its environment and display not included. */
inline std::string commandOf (const EditorOpening& opening)
{
    return "'" + std::string (AURELITH_TESTHOST) + "' editor-window " + opening.bundle + " --seconds " + std::to_string (opening.seconds)
        + (opening.png.empty() ? std::string() : " --png " + testhost::quotedPath (opening.png)) + " " + opening.hostOptions;
}

/** The opening, on a display of its own that ends with it. */
inline testhost::Run openEditor (const EditorOpening& opening) { return testhost::hostOnADisplay ("", environmentOf (opening), commandOf (opening)); }

inline testhost::Run editorWindowOn (const fs::path& documents, double seconds = 1.0) { return openEditor ({ documents, seconds }); }

/** The reader's clip path search passes a decoy of the clip path's id and lands in the clip
    path's own group, which inherits the clip path: a recursion without end, a stack overflow
    that ends the reader with SIGSEGV. */
inline const std::string clipPathRecursionTile
    = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><g><g id=\"c\"/></g><g clip-path=\"url(#c)\"><clipPath "
      "id=\"c\"><g><rect width=\"1\" height=\"1\"/></g></clipPath><rect width=\"1\" height=\"1\"/></g></svg>";

/** A stroke that asks for a billion dashes: the reader works on it until its processor-time
    limit ends it. */
inline const std::string dashedStrokeTile = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"168\" height=\"72\"><path d=\"M0,0 L100000,0\" "
                                            "stroke=\"black\" stroke-dasharray=\"0.0001\"/></svg>";
} // namespace hostpictures

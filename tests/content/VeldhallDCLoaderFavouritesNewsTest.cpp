/*
 * Tests the favourites and news parts of VeldhallDCLoader against fixture content written into a
 * fresh LibraryTestEnvironment. The favourites tests compare the saved XML files byte for byte
 * with favouritesText. They also check that a save writes only through a link to a regular file,
 * how odd or malformed files are read, that a refused file is logged while other kinds still load,
 * and that a reloaded item keeps its mark. The news tests check that the first news file is read
 * with its picture, that unreadable input gives no news, and that openFirstNewsLink hands only
 * http and https links to a RecordingLinkLauncher. Most cases build their own environment, and
 * LogList is cleared right before the call whose messages are checked.
 */
#include "content/VeldhallDCLoader.h"
#include "contentfixtures/ContentFixtureWriter.h"
#include "platform/PlatformServices.h"
#include "processor/foundation/LogList.h"

#include "LibraryTestEnvironment.h"
#include "processor/foundation/LogList.h"
#include "support/RecordingLinkLauncher.h"
#include "support/SpecialFiles.h"

#include <gtest/gtest.h>

using Writer = ContentFixtureWriter;

namespace
{
/** The framework's XML writer in its default format, spelled out: declaration, an empty line,
    two-space indentation, CR LF line ends. */
juce::String favouritesText (const std::vector<std::pair<juce::String, juce::String>>& idsAndNames)
{
    // The declaration is followed by an empty line, hence two CR LF pairs before the root element.
    juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n");
    // With no entries the writer emits a self-closing root, which is what a save leaves once the
    // last favourite is removed.
    if (idsAndNames.empty())
        return text + "<Favourites/>\r\n";
    text << "<Favourites>\r\n";
    // Children are named fav0, fav1 and so on, in the order given. The expectations below list
    // them by ascending ID, as the loader saves them.
    int index = 0;
    for (const auto& [id, name] : idsAndNames)
        text << "  <fav" << index++ << " ID=\"" << id << "\" Name=\"" << name << "\"/>\r\n";
    return text + "</Favourites>\r\n";
}

juce::File spacesFavourites (const LibraryTestEnvironment& env)
{
    return env.userRoot().getChildFile ("Favourites/Spaces.xml");
}
}

TEST (VeldhallDCLoaderFavourites, SavedFilesAreTheFrameworkWritersTextAndReadBack)
{
    LibraryTestEnvironment env;
    Writer::Space hall;
    Writer::writeSpace (env.userKind ("Spaces"), hall); // ID 12, "Hall A"
    Writer::writeHeadphones (env.userKind ("Headphones"), {}); // ID 21
    constexpr juce::int64 beyond32Bits = (juce::int64 (1) << 32) + 5;

    {
        VeldhallDCLoader library (nullptr);
        library.loadAll();
        // No item has this ID, yet the setter still records it, and it is saved with an empty
        // Name.
        library.setSpaceFavourite (beyond32Bits, true); // not held: stored without a name
        library.setSpaceFavourite (12, true);
        library.setSpaceFavourite (12, true); // again: no second entry
        library.setHeadphonesFavourite (21, true);

        // Both the query and the loaded record's flag are checked, because the setter updates the
        // set and the held item.
        EXPECT_TRUE (library.isFavouriteSpace (12));
        EXPECT_TRUE (library.getSpace (12)->isFavourite);
        EXPECT_TRUE (library.getHeadphones (21)->description.isFavourite);
        // Favourites are kept per kind, so a space ID is not a headphones favourite.
        EXPECT_FALSE (library.isFavouriteHeadphones (12));
        // The file is checked while the library is still alive, which shows that each setter saves
        // at once. The single "12" entry confirms the duplicate call added nothing.
        EXPECT_EQ (spacesFavourites (env).loadFileAsString(), favouritesText ({ { "12", "Hall A" }, { "4294967301", "" } }));
        EXPECT_EQ (env.userRoot().getChildFile ("Favourites/Headphones.xml").loadFileAsString(),
                   favouritesText ({ { "21", "Studio Cans 2.1" } }));
    }

    // A new library reads them back and marks the loaded items.
    VeldhallDCLoader library (nullptr);
    // loadAll reads the saved files back and applies the marks to the items it loads.
    library.loadAll();
    // The ID without an item survives the round trip as well.
    EXPECT_TRUE (library.isFavouriteSpace (beyond32Bits));
    EXPECT_TRUE (library.getSpace (12)->isFavourite);
    EXPECT_TRUE (library.getHeadphones (21)->description.isFavourite);

    // Removing the last ones leaves an empty "Favourites" element.
    library.setSpaceFavourite (12, false);
    library.setSpaceFavourite (beyond32Bits, false);
    EXPECT_FALSE (library.getSpace (12)->isFavourite);
    // Both IDs are gone, so the file holds only the empty root.
    EXPECT_EQ (spacesFavourites (env).loadFileAsString(), favouritesText ({}));
}

TEST (VeldhallDCLoaderFavourites, AFavouritesFileIsWrittenOnlyOverARegularFile)
{
    // A link to a regular file is written through, as before; one to a pipe or a device is
    // neither replaced nor written, and the refusal is logged.
    namespace specialfiles = testsupport::specialfiles;
    // make creates the link target and returns false where the platform refuses; isStill checks
    // afterwards that the target kept its kind.
    struct Case
    {
        const char* what;
        std::function<bool (const juce::File&)> make;
        std::function<bool (const juce::File&)> isStill;
    };
    const Case cases[] = {
        { "a regular file", [] (const juce::File& f) { return f.replaceWithText ("kept elsewhere"); }, [] (const juce::File& f) { return f.existsAsFile(); } },
        { "a pipe", specialfiles::makeFifo, specialfiles::isFifo },
        { "a device", specialfiles::makeNullDevice, specialfiles::isCharacterDevice },
    };
    for (const auto& c : cases)
    {
        LibraryTestEnvironment env;
        Writer::writeSpace (env.userKind ("Spaces"), {}); // ID 12, "Hall A"
        const auto node = env.temp.child ("elsewhere");
        // Nothing else in this case is meaningful without the target, so the case is skipped.
        if (! c.make (node))
            continue; // device nodes cannot be made here
        // The Favourites folder must exist before a link can be placed inside it.
        ASSERT_TRUE (spacesFavourites (env).getParentDirectory().createDirectory());
        // Places the favourites path as a symbolic link that leads to node.
        ASSERT_TRUE (node.createSymbolicLink (spacesFavourites (env), true));

        VeldhallDCLoader library (nullptr);
        library.loadAll();
        // Cleared after loadAll, so only messages from the setter are counted.
        LogList::clear();
        library.setSpaceFavourite (12, true);

        // The regular-file case is recognised by its label text, so the label and this string must
        // match.
        const bool regular = juce::String (c.what) == "a regular file";
        // The favourite is kept in memory even when the save is refused.
        EXPECT_TRUE (library.isFavouriteSpace (12)) << c.what;
        // The link itself is never replaced by a new regular file.
        EXPECT_TRUE (spacesFavourites (env).isSymbolicLink()) << c.what;
        EXPECT_TRUE (c.isStill (node)) << c.what;
        if (regular)
        {
            // The save went through the link into the target file.
            EXPECT_EQ (node.loadFileAsString(), favouritesText ({ { "12", "Hall A" } }));
            EXPECT_EQ (LogList::size(), 0);
        }
        else
        {
            // The message names both the link path and the path it leads to.
            EXPECT_EQ (LogList::getMessages(), juce::StringArray ({ "Not a regular file, not written: " + spacesFavourites (env).getFullPathName()
                                                                    + " (leads to " + node.getFullPathName() + ")" }));
        }
    }
}

TEST (VeldhallDCLoaderFavourites, ReadingFavouritesFiles)
{
    struct Case
    {
        const char* what;
        juce::String fileText;
        // The file is saved again after reading, so this text shows what was read, in the writer's
        // format.
        juce::String rewritten; // the file after reading and saving again
    };
    // 200000 opening tags that are never closed.
    const juce::String deepNesting = "<Favourites>" + juce::String::repeatedString ("<a>", 200000) + "</Favourites>";
    // In the first case the ID 3 appears twice and the first child's name is kept; in the third
    // case the oversized ID is clamped to the largest int64.
    const Case cases[] = {
        { "the first child of an ID wins, whatever its element name",
          "<Favourites><x ID=\"3\" Name=\"first\"/><fav0 ID=\"3\" Name=\"second\"/><y ID=\"2\" Name=\"two\"/></Favourites>",
          favouritesText ({ { "2", "two" }, { "3", "first" } }) },
        { "a child without an ID counts as -1", "<Favourites><fav0 Name=\"nameless\"/></Favourites>",
          favouritesText ({ { "-1", "nameless" } }) },
        { "IDs beyond the 64-bit range stop at its limit",
          "<Favourites><fav0 ID=\"99999999999999999999\" Name=\"n\"/></Favourites>",
          favouritesText ({ { "9223372036854775807", "n" } }) },
        { "a foreign root gives none, and the save repairs the file", "<Other><fav0 ID=\"3\" Name=\"x\"/></Other>", favouritesText ({}) },
        { "the root name is matched exactly", "<favourites><fav0 ID=\"3\" Name=\"x\"/></favourites>", favouritesText ({}) },
        { "text that is no XML gives none", "{ \"ID\": 3 }", favouritesText ({}) },
        { "a document type declaration gives none",
          "<?xml version=\"1.0\"?><!DOCTYPE Favourites [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
          "<Favourites><fav0 ID=\"3\" Name=\"&b;\"/></Favourites>",
          favouritesText ({}) },
        { "nesting deeper than the parser's stack allows gives none", deepNesting, favouritesText ({}) },
    };

    for (const auto& c : cases)
    {
        LibraryTestEnvironment env;
        const auto file = spacesFavourites (env);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText (c.fileText));

        VeldhallDCLoader library (nullptr);
        // Called directly, without loadAll, so no items are held and every name comes from the
        // file.
        library.loadFavourites (eDCSpace);
        // Saving after a read that gave nothing writes the empty root, which replaces a foreign or
        // broken file.
        library.saveFavourites (eDCSpace);
        EXPECT_EQ (file.loadFileAsString(), c.rewritten) << c.what;
    }
}

TEST (VeldhallDCLoaderFavourites, AHostileFileIsRefusedAndLoggedAndTheRestLoads)
{
    struct Case
    {
        const char* what;
        // A std::string, so the exact bytes are written, including ones that are not valid text.
        std::string bytes;
        const char* logged;
    };
    const Case cases[] = {
        // 17 bytes that froze the host at full load every time the plug-in loaded.
        { "an instruction followed by text", "<Favourites><?" "?>x", "a processing instruction at byte 12" },
        // Read past the end of the parser's text.
        { "an unterminated reference", "<Favourites>&#x", "a character reference without digits at byte 15" },
    };
    for (const auto& c : cases)
    {
        LibraryTestEnvironment env;
        Writer::writeSpace (env.userKind ("Spaces"), {}); // ID 12
        Writer::writeHeadphones (env.userKind ("Headphones"), {}); // ID 21
        const auto file = spacesFavourites (env);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        // replaceWithData writes the bytes as they are, with no text encoding applied.
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        // A valid headphones file is written next to the bad one to show that refusing one file
        // does not stop the other kind from loading.
        ASSERT_TRUE (env.userRoot().getChildFile ("Favourites/Headphones.xml").replaceWithText (favouritesText ({ { "21", "Cans" } })));
        LogList::clear();

        VeldhallDCLoader library (nullptr);
        library.loadAll();
        // The space item itself still loads; only its favourite mark is lost.
        ASSERT_NE (library.getSpace (12), nullptr) << c.what;
        EXPECT_FALSE (library.getSpace (12)->isFavourite) << c.what;
        EXPECT_TRUE (library.getHeadphones (21)->description.isFavourite) << c.what;
        // contains() is used because other messages may also be logged; on failure all messages
        // are printed.
        EXPECT_TRUE (LogList::getMessages().contains ("Could not read favourites file " + file.getFullPathName() + ": " + c.logged))
            << c.what << ": " << LogList::getMessages().joinIntoString ("\n");
    }
}

TEST (VeldhallDCLoaderFavourites, SettersIgnoreIdsThatNameNoItem)
{
    LibraryTestEnvironment env;
    VeldhallDCLoader library (nullptr);
    // The ID 0, -1 (what a child without an ID reads as) and the smallest int64 are all refused by
    // both setters.
    for (const juce::int64 id : { juce::int64 (0), juce::int64 (-1), std::numeric_limits<juce::int64>::min() })
    {
        library.setSpaceFavourite (id, true);
        library.setHeadphonesFavourite (id, true);
        EXPECT_FALSE (library.isFavouriteSpace (id)) << id;
        EXPECT_FALSE (library.isFavouriteHeadphones (id)) << id;
    }
    // A refused ID causes no save, so the Favourites folder is never created.
    EXPECT_FALSE (env.userRoot().getChildFile ("Favourites").exists());
}

TEST (VeldhallDCLoaderFavourites, AReloadedItemKeepsItsMark)
{
    // The start-up refresh reloads every stored preview; a favourite must not lose its mark.
    LibraryTestEnvironment env;
    Writer::Space preview;
    // Per the fixture comment in the removal tests, description type 1 marks a preview.
    preview.descriptionType = 1;
    const auto folder = Writer::writeSpace (env.userKind ("Spaces"), preview);
    VeldhallDCLoader library (nullptr);
    library.loadAll();
    library.setSpaceFavourite (12, true);

    // Reloading replaces the held record, so the mark must be taken again from the stored
    // favourites.
    ASSERT_TRUE (library.loadSpaceItem (folder, false));
    EXPECT_TRUE (library.getSpace (12)->isFavourite);
}

TEST (VeldhallDCLoaderNews, TheFirstNewsFileIsReadWithItsPicture)
{
    LibraryTestEnvironment env;
    Writer::News item;
    item.title = "New spaces";
    Writer::writeNews (env.userKind ("News"), item);

    VeldhallDCLoader library (nullptr);
    library.loadNews();
    const auto news = library.getNews();
    ASSERT_EQ (news.size(), 1u);
    EXPECT_EQ (news[0].Title, "New spaces");
    // The picture is looked up in getImages under this key, which is built from the folder kind,
    // the file name and the extension.
    EXPECT_EQ (news[0].ImgName, "News_NewsImage_jpg");
    EXPECT_NE (library.getImages()->getImage (news[0].ImgName), nullptr);

    // clearNews empties the list that getNews returns.
    library.clearNews();
    EXPECT_TRUE (library.getNews().empty());
}

TEST (VeldhallDCLoaderNews, WhatDoesNotReadGivesNoNews)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> prepare;
    };
    const Case cases[] = {
        { "no News folder (it is made)", nullptr },
        { "no .json file", [] (const juce::File& folder) { Writer::writePicturePair (folder.getChildFile ("NewsImage.jpg"), 4, 4); } },
        { "a file that does not parse", [] (const juce::File& folder) { folder.getChildFile ("News.json").replaceWithText ("{ \"Title\": "); } },
        { "a folder named like a news file", [] (const juce::File& folder) { folder.getChildFile ("News.json").createDirectory(); } },
    };
    for (const auto& c : cases)
    {
        LibraryTestEnvironment env;
        const auto folder = env.userKind ("News");
        // The folder is made only when a case adds content to it.
        if (c.prepare)
        {
            folder.createDirectory();
            c.prepare (folder);
        }

        VeldhallDCLoader library (nullptr);
        library.loadNews();
        EXPECT_TRUE (library.getNews().empty()) << c.what;
        EXPECT_TRUE (folder.isDirectory()) << c.what;
    }
}

TEST (VeldhallDCLoaderNews, OnlyWebLinksAreOpened)
{
    LibraryTestEnvironment env;
    const auto program = env.temp.child ("program");
    // An executable script at a plain path, to show that a local program is not launched even when
    // it could run.
    ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\n", false, false, "\n") && program.setExecutePermission (true));

    const std::pair<juce::String, bool> cases[] = {
        { "http://example.invalid/news", true },
        { "https://example.invalid/news", true },
        { "file:///etc/passwd", false },
        { program.getFullPathName(), false },
        { "https://example.invalid/a b", false },
    };
    for (const auto& [link, opened] : cases)
    {
        Writer::News item;
        item.link = link;
        // All cases share one environment, so the expectation relies on the item just written
        // being the first news read.
        Writer::writeNews (env.userKind ("News"), item);

        VeldhallDCLoader library (nullptr);
        library.loadNews();
        // The launcher exists before the call and records the links it is given instead of opening
        // them.
        testsupport::RecordingLinkLauncher launcher;
        library.openFirstNewsLink();
        EXPECT_EQ (launcher.links, opened ? std::vector<juce::String> { link } : std::vector<juce::String> {}) << link;
    }

    // Without news nothing is opened.
    VeldhallDCLoader library (nullptr);
    testsupport::RecordingLinkLauncher launcher;
    library.openFirstNewsLink();
    EXPECT_TRUE (launcher.links.empty());
}

// The browsers read the content library while the status handler's thread changes it: spaces
// are removed and loaded again and their pictures replaced while the message thread rebuilds
// the tiles, selects and paints. Built as a program of its own for the thread-sanitiser pass.
#include "ui/editor/HeadphonesViewManager.h"
#include "ui/editor/SpacesViewManager.h"

#include "BrowserFixtures.h"

#include "ui/toolkit/AKDefaultLookAndFeel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace browserfixtures;

TEST (BrowserConcurrency, TilesRebuildSelectAndPaintWhileTheLibraryChanges)
{
    juce::SharedResourcePointer<AKDefaultLookAndFeel> inter;
    MRImagesContainer images { MRImagesContainer::BuiltInResources {} };
    ASSERT_GT (images.loadBinaryResources(), 0);

    BrowserLibrary fixture;
    auto& library = fixture.library;

    // Spaces 3 and 6 come and go; copies of their folders bring them back.
    const auto stash = fixture.env.temp.child ("stash");
    std::vector<std::pair<juce::File, juce::File>> moving;
    for (const auto index : { 2, 5 })
    {
        const auto& folder = fixture.spaceFolders[(size_t) index];
        const auto copy = stash.getChildFile (folder.getFileName());
        ASSERT_TRUE (folder.copyDirectoryTo (copy));
        moving.push_back ({ folder, copy });
    }

    RecordingControls controls;
    ClickRecorder clicks;
    SpaceBigImgView bigImage { images };
    bigImage.setBounds (0, 32, 1096, 360);
    bigImage.constructor();
    BrowserPanel panel;
    SpacesViewManager spaces { images, &controls };
    HeadphonesViewManager headphones { images, &controls };
    for (juce::Component* browser : { (juce::Component*) &spaces, (juce::Component*) &headphones })
    {
        browser->setBounds (0, 0, 592, 217);
        panel.addAndMakeVisible (browser);
    }
    spaces.constructor (&library, nullptr);
    headphones.constructor (&library, nullptr);
    spaces.bigImageView = &bigImage;
    headphones.bigImageView = &bigImage;

    std::atomic<bool> done { false };
    std::atomic<int> rounds { 0 };
    std::thread loader ([&] {
        for (int round = 0; round < 12; ++round)
        {
            library.removeSpacesNotListed ({ 1, 2, 4, 5 });
            for (const auto& [folder, copy] : moving)
            {
                copy.copyDirectoryTo (folder);
                library.loadSpaceItemWithImages (folder, true);
            }
            // New pictures for a space that stays.
            library.getImages()->loadImagesFromFolder (fixture.spaceFolders.front());
            ++rounds;
        }
        done = true;
    });

    const juce::int64 selections[] = { 1, 3, 6, 0, 2, 6, 999 };
    int iteration = 0;
    while (! done)
    {
        spaces.createTiles (&clicks);
        headphones.createTiles (&clicks);
        spaces.setSelectedItem (selections[iteration % 7]);
        spaces.setSelectedPlaybackSystem (iteration % 2 == 0 ? 101 : 102);
        headphones.setSelectedItem (iteration % 2 == 0 ? 21 : 24);
        spaces.filterBox.setSelectedId (1 + iteration % 6, juce::sendNotificationSync);
        const auto snapshot = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (snapshot.isValid());
        ++iteration;
    }
    loader.join();

    EXPECT_EQ (rounds.load(), 12);
    EXPECT_GT (iteration, 0);
    RecordProperty ("messageThreadRounds", iteration);
    spaces.createTiles (&clicks);
    EXPECT_EQ (spaces.tiles.size(), 6u) << "every space is back with its picture";
}

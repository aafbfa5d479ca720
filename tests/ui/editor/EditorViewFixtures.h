#pragma once

#include "pictureprobes/PictureProbe.h"
#include "processor/AKPluginProcessorBase.h"
#include "ui/toolkit/AKDefaultLookAndFeel.h"
#include "ui/toolkit/MRImagesContainer.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

/** What the tests of the editor's views share: the built-in pictures, the shared Inter
    look-and-feel, synthetic clicks and snapshots written as PNGs into the build tree
    (ui-editor-png/) for a person to look at. No display is needed: snapshots draw into
    software images. Thread contract: the test's own (message) thread. */
namespace editorfixtures
{
/** The built-in pictures, loaded once per program. */
inline MRImagesContainer& builtInImages()
{
    static MRImagesContainer images { MRImagesContainer::BuiltInResources {} };
    static const bool loaded = images.loadBinaryResources() > 0;
    juce::ignoreUnused (loaded);
    return images;
}

/** A test with Inter as every text's typeface while it runs. */
class ViewTest : public ::testing::Test
{
protected:
    juce::SharedResourcePointer<AKDefaultLookAndFeel> inter;
    MRImagesContainer& images = builtInImages();
};

/** The processor base with nothing of its own: the real parameter trees, no audio. */
struct TreesOnlyProcessor final : AKPluginProcessorBase
{
    void createNonParameterDataManager() override {}
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

/** A click as the framework delivers it to a button's listeners. */
inline void click (juce::Button& button)
{
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

/** Whether the component and its parents below the root are visible (the root's own flag is
    not read: a test often holds a dialog that no window shows). */
inline bool shows (const juce::Component& component, const juce::Component& root)
{
    for (auto* c = &component; c != nullptr && c != &root; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return true;
}

/** Number of distinct colours of the image, up to a limit. */
inline size_t distinctColours (const juce::Image& image, size_t limit = 64)
{
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight() && colours.size() < limit; y += 2)
        for (int x = 0; x < image.getWidth() && colours.size() < limit; x += 2)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return colours.size();
}

inline juce::File pngFolder()
{
    return juce::File (AURELITH_EDITOR_PNG_DIR);
}

/** The picture shows every text and every component's own painting where the component tree
    puts them (PictureProbe), and a picture with nothing drawn fails those probes. */
inline void expectShowsItsTree (juce::Component& component, const juce::Image& image, const juce::String& name, float scale = 1.0f)
{
    const auto probes = PictureProbe::probesOf (component, component, scale);
    EXPECT_FALSE (probes.empty()) << name << ": nothing to check";
    EXPECT_EQ (PictureProbe::failures (image, probes, scale).joinIntoString ("\n"), "") << name;
    const juce::Image blank (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    EXPECT_EQ ((size_t) PictureProbe::failures (blank, probes, scale).size(), probes.size()) << name << ": probes that cannot fail";
}

/** Draws the component at scale 1 into ui-editor-png/<name>.png; the picture must not be
    blank and must show what the component tree holds. Returns the snapshot. */
inline juce::Image writePng (juce::Component& component, const juce::String& name)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    EXPECT_GT (distinctColours (image), (size_t) 4) << name << " is blank";
    expectShowsItsTree (component, image, name);
    const auto file = pngFolder().getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream stream (file);
    EXPECT_TRUE (stream.openedOk()) << file.getFullPathName();
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
    return image;
}

/** The component's bounds in the root's coordinates. */
inline juce::Rectangle<int> boundsIn (const juce::Component& component, const juce::Component& root)
{
    return root.getLocalArea (&component, component.getLocalBounds());
}
}

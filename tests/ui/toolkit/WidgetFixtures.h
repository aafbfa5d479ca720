#pragma once

#include "ui/toolkit/AKDefaultLookAndFeel.h"
#include "ui/toolkit/AKImage.h"

#include "ToolkitFixtures.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** Parameters, picture strips, synthetic mouse input and message pumping for the tests of the
    controls. Thread contract: the test's own (message) thread. */
namespace widgetfixtures
{
using toolkitfixtures::samePixels;
using toolkitfixtures::snapshot;

/** Parameter IDs of TestParameters. */
inline const juce::String viewId { "View" }, volumeId { "Volume" }, switchId { "Switch" }, flatId { "Flat" };

/** A processor that only carries a parameter tree: a three-way choice, a volume from -24 to
    +24 dB, a switch and a parameter whose range has no width. */
class TestParameters : public juce::AudioProcessor
{
public:
    TestParameters()
        : state (*this, nullptr, "parameters", createLayout())
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { viewId, 1 }, "View",
                                                                  juce::StringArray { "Spaces", "Headphones", "News" }, 0));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { volumeId, 1 }, "Volume",
                                                                 juce::NormalisableRange<float> (-24.0f, 24.0f), 0.0f));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { switchId, 1 }, "Switch", false));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { flatId, 1 }, "Flat",
                                                                 juce::NormalisableRange<float> (3.0f, 3.0f), 3.0f));
        return layout;
    }

    /** The parameter's plain value (not normalised). */
    float plainValue (const juce::String& id) { return state.getRawParameterValue (id)->load(); }
    void setPlainValue (const juce::String& id, float value)
    {
        auto* parameter = state.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    const juce::String getName() const override { return "TestParameters"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};

/** A vertical strip of solid-colour frames of one logical size, at scales 1 and 2. */
inline std::shared_ptr<const AKImage::BitmapSet> stripSet (const std::vector<juce::Colour>& frames, int frameWidth, int frameHeight)
{
    auto set = std::make_shared<AKImage::BitmapSet>();
    for (const float scale : { 1.0f, 2.0f })
    {
        const auto s = (int) scale;
        juce::Image image (juce::Image::ARGB, frameWidth * s, frameHeight * s * (int) frames.size(), true);
        juce::Graphics g (image);
        for (size_t i = 0; i < frames.size(); ++i)
        {
            g.setColour (frames[i]);
            g.fillRect (0, (int) i * frameHeight * s, frameWidth * s, frameHeight * s);
        }
        (*set)[scale] = image;
    }
    return set;
}

/** Easily told apart frame colours. */
inline std::vector<juce::Colour> frameColours (int count)
{
    static const juce::uint32 palette[] = { 0xff101080, 0xff108010, 0xff801010, 0xff808010, 0xff108080, 0xff801080, 0xff404040 };
    std::vector<juce::Colour> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back (juce::Colour (palette[i % 7]));
    return colours;
}

/** A synthetic mouse event on the component, from the main mouse source. */
inline juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods,
                                    juce::Point<float> downPosition, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition, now, 1, dragged);
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };

/** A left click at the position: down, then up. */
inline void click (juce::Component& component, juce::Point<float> position)
{
    component.mouseDown (mouseEvent (component, position, leftButton, position));
    component.mouseUp (mouseEvent (component, position, juce::ModifierKeys(), position));
}

inline juce::MouseWheelDetails wheel (float deltaY, bool isSmooth)
{
    juce::MouseWheelDetails details;
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = isSmooth;
    details.isInertial = false;
    return details;
}

/** Runs the message loop long enough for asynchronous notifications to arrive. */
inline void pumpMessages (int milliseconds = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Colours equal within a small tolerance per channel (antialiasing, alpha rounding). */
inline bool nearColour (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

inline int countPixels (const juce::Image& image, std::function<bool (juce::Colour)> predicate)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += predicate (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

/** Counts the repaints a component asks for, through the cached image the framework
    invalidates on every repaint of a visible component. The component owns it (and paints
    nothing through it): take snapshots after removing it with setCachedComponentImage (nullptr). */
class RepaintCounter : public juce::CachedComponentImage
{
public:
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++count;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++count;
        return true;
    }
    void releaseResources() override {}

    int count = 0;
};

/** Installs a counter on the visible component, starting at 0. */
inline RepaintCounter& countRepaints (juce::Component& component)
{
    auto* counter = new RepaintCounter();
    component.setCachedComponentImage (counter);
    counter->count = 0;
    return *counter;
}

}

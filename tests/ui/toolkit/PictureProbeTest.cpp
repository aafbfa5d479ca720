// The probes the picture tests check their pictures with: what makes them fail, and what they
// leave alone. A grey panel with a text and a green square on it is the picture.
#include "pictureprobes/PictureProbe.h"

#include "WidgetFixtures.h"

#include <functional>
#include <string>
#include <vector>

using namespace widgetfixtures;

namespace
{
struct Filled : juce::Component
{
    explicit Filled (juce::Colour c) : colour (c) {}
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
    juce::Colour colour;
};

struct Scene
{
    Scene()
    {
        panel.setSize (200, 100);
        label.setBounds (10, 10, 120, 24);
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setFont (juce::Font (18.0f));
        square.setBounds (150, 50, 30, 30);
        cover.setBounds (0, 0, 140, 40);
        panel.addAndMakeVisible (label);
        panel.addAndMakeVisible (square);
        panel.addChildComponent (cover);
    }

    juce::Image draw() { return panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f); }
    std::vector<PictureProbe> probes() { return PictureProbe::probesOf (panel, panel, 1.0f); }

    Filled panel { juce::Colour (0xff303030) };
    juce::Label label { {}, "Hello there" };
    Filled square { juce::Colour (0xff20c020) };
    Filled cover { juce::Colour (0xff303030) }; // hidden: the panel's own colour over the text
};
}

TEST (PictureProbe, APictureFailsWhenATextOrAPaintingIsMissingMovedOrReplaced)
{
    juce::SharedResourcePointer<AKDefaultLookAndFeel> inter;
    struct Case
    {
        const char* name;
        std::function<void (Scene&)> breakIt; // the same tree drawn otherwise
        const char* failing; // a word of the failure, or null for a picture that passes
    };
    const Case cases[] {
        { "drawn as it is", [] (Scene&) {}, nullptr },
        { "the text moved", [] (Scene& s) { s.label.setTopLeftPosition (10, 60); }, "Hello there" },
        { "another text in its place", [] (Scene& s) { s.label.setText ("Goodbye now", juce::dontSendNotification); }, "Hello there" },
        { "the text covered", [] (Scene& s) { s.cover.setVisible (true); }, "Hello there" },
        { "the square in another colour", [] (Scene& s) { s.square.colour = juce::Colour (0xffc02020); }, "picture" },
        { "the square hidden", [] (Scene& s) { s.square.setVisible (false); }, "picture" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scene scene;
        const auto probes = scene.probes();
        ASSERT_GE (probes.size(), 3u);
        c.breakIt (scene);
        const auto failures = PictureProbe::failures (scene.draw(), probes, 1.0f).joinIntoString ("\n");
        if (c.failing == nullptr)
            EXPECT_EQ (failures, "");
        else
            EXPECT_TRUE (failures.contains (c.failing)) << failures;
    }
}

TEST (PictureProbe, WhatLiesBehindIsNotProbedAndATranslucentCoverIsExpectedOverIt)
{
    juce::SharedResourcePointer<AKDefaultLookAndFeel> inter;
    Scene scene;
    auto& cover = scene.cover;
    cover.colour = juce::Colour (0x80000000);
    cover.setBounds (scene.panel.getLocalBounds());
    cover.setVisible (true);

    // Only the cover is in front: its probes expect it over the panel, text and square.
    const auto probes = scene.probes();
    ASSERT_FALSE (probes.empty());
    for (const auto& probe : probes)
        EXPECT_EQ (probe.kind, PictureProbe::Kind::picture) << probe.what;
    EXPECT_EQ (PictureProbe::failures (scene.draw(), probes, 1.0f).joinIntoString ("\n"), "");

    cover.setVisible (false);
    EXPECT_EQ (PictureProbe::failures (scene.draw(), probes, 1.0f).size(), (int) probes.size()) << "the picture without the cover";

    // The report's rows read back as the probes they were.
    for (const auto& probe : probes)
    {
        std::vector<std::string> cells;
        for (const auto& cell : probe.toRow())
            cells.push_back (cell.toStdString());
        const auto read = PictureProbe::fromRow (cells);
        ASSERT_TRUE (read.has_value());
        EXPECT_EQ (read->area, probe.area);
        EXPECT_EQ (read->colour, probe.colour);
        EXPECT_EQ (read->what, probe.what);
    }
}

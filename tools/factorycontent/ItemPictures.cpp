/*
 * Draws catalogue items as pictures in code and writes each one as a 1x and a 2x image file. The
 * painters room, headphones and news return lambdas that hold copies of the data they draw.
 * writePair runs a painter twice, once per scale, into a software RGB image whose Graphics context
 * is scaled, so the painter always draws in logical coordinates. The helpers in the anonymous
 * namespace give a base colour per category, the diagonal gradient background every painter starts
 * with, and the encoder that picks JPEG or PNG by extension and throws when writing fails.
 */
#include "factorycontent/ItemPictures.h"

#include <cmath>
#include <stdexcept>

namespace
{
constexpr float pi = 3.14159265f;

// Categories 1, 2 and 4 have their own base colours; any other value, 3 included, gets the default
// colour.
juce::Colour categoryColour (int category)
{
    switch (category)
    {
        case 1: return juce::Colour (0xff2b4c6f); // studios
        case 2: return juce::Colour (0xff6f4b2b); // consumer
        case 4: return juce::Colour (0xff5a2b6f); // live venues
        default: return juce::Colour (0xff3a3a3a);
    }
}

void background (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour base)
{
    // The gradient runs from the brightened base at the top-left corner to the darkened base at
    // the bottom-right, so one colour yields the whole background.
    g.setGradientFill (juce::ColourGradient (base.brighter (0.35f), area.getX(), area.getY(), base.darker (0.6f),
                                             area.getRight(), area.getBottom(), false));
    g.fillRect (area);
}

void write (const juce::File& file, const juce::Image& image)
{
    // The old file is deleted first because JUCE's FileOutputStream opens an existing file at its
    // end, and the new image would otherwise be appended after the old bytes.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    // ok carries every failure through to the throw below, and the && skips encoding when the
    // stream never opened.
    bool ok = stream.openedOk();
    if (file.hasFileExtension ("jpg;jpeg"))
    {
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.9f);
        ok = ok && jpeg.writeImageToStream (image, stream);
    }
    else
    {
        juce::PNGImageFormat png;
        ok = ok && png.writeImageToStream (image, stream);
    }
    if (! ok)
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
}
}

void ItemPictures::writePair (const juce::File& file, int width, int height, const Painter& paint)
{
    // The directory is made once, before either image; createDirectory also reports success when
    // the directory already exists.
    if (! file.getParentDirectory().createDirectory().wasOk())
        throw std::runtime_error ("cannot create " + file.getParentDirectory().getFullPathName().toStdString());
    for (int scale : { 1, 2 })
    {
        // The image is sized in device pixels and cleared. A 320x180 request gives a 320x180
        // image, then a 640x360 one.
        juce::Image image (juce::Image::RGB, width * scale, height * scale, true, juce::SoftwareImageType());
        {
            // The Graphics lives in its own block so it is destroyed before the image is encoded.
            juce::Graphics g (image);
            // The scaled transform lets the painter fill the same logical area in both passes, so
            // the 2x file is the same picture at twice the resolution.
            g.addTransform (juce::AffineTransform::scale ((float) scale));
            paint (g, { 0.0f, 0.0f, (float) width, (float) height });
        }
        write (scale == 1 ? file : file.getSiblingFile (file.getFileNameWithoutExtension() + "@2x" + file.getFileExtension()), image);
    }
}

ItemPictures::Painter ItemPictures::room (const adsp::FactoryCatalogue::Space& space, const adsp::FactoryCatalogue::PlaybackSystem* system)
{
    // Only the chosen system's id is captured, so the pointer does not have to outlive this call;
    // an id of 0 stands for no system given.
    return [space, highlight = system != nullptr ? system->id : int64_t (0)] (juce::Graphics& g, juce::Rectangle<float> area) {
        background (g, area, categoryColour (space.category));

        // Top view: the room's length (x, towards the loudspeakers) runs up the picture, its
        // width (y, to the left) to the left.
        const auto& size = space.room.size;
        // The margin on every side is 12% of the height, measured on the height even for wide
        // banners.
        const auto plan = area.reduced (area.getHeight() * 0.12f);
        // The smaller ratio fits the whole floor while keeping its proportions; width (size[1])
        // goes across and length (size[0]) goes up. For example, a 200x100 plan and size {10, 5}
        // give min(200/5, 100/10) = 10 px per metre, which makes a 50x100 floor.
        const float scale = juce::jmin (plan.getWidth() / (float) size[1], plan.getHeight() / (float) size[0]);
        const juce::Rectangle<float> floor (0.0f, 0.0f, (float) size[1] * scale, (float) size[0] * scale);
        const auto room = floor.withCentre (plan.getCentre());
        // Room coordinates are measured from the floor's bottom-right corner, which is why both
        // terms subtract from that corner.
        auto toPicture = [room, scale, size] (double x, double y) {
            return juce::Point<float> (room.getRight() - (float) y * scale, room.getBottom() - (float) x * scale);
        };
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.fillRect (room);
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        g.drawRect (room, juce::jmax (1.0f, area.getHeight() * 0.015f));

        const auto& l = space.room.listener;
        const auto listener = toPicture (l[0], l[1]);
        // The mark grows with the picture but never gets smaller than 2 px, so small thumbnails
        // still show loudspeakers.
        const float mark = juce::jmax (2.0f, area.getHeight() * 0.045f);
        for (const auto& s : space.playbackSystems)
        {
            // With no system given, the first one is lit. With a system given, only the one whose
            // id matches is lit, and no system is lit if none matches.
            const bool lit = highlight == 0 ? &s == &space.playbackSystems.front() : s.id == highlight;
            g.setColour (lit ? juce::Colour (0xff96be0d) : juce::Colours::white.withAlpha (0.35f));
            for (double side : { 1.0, -1.0 })
            {
                // Each pair sits at plus and minus halfAngle degrees from the listener's forward
                // (x) axis, at the given distance. A half angle of 30 and a distance of 2 place
                // the speakers at x + 1.73 and y ± 1 from the listener.
                const double azimuth = side * s.loudspeakers.halfAngle * pi / 180.0;
                const auto p = toPicture (l[0] + s.loudspeakers.distance * std::cos (azimuth), l[1] + s.loudspeakers.distance * std::sin (azimuth));
                g.drawLine (juce::Line<float> (listener, p), juce::jmax (0.5f, mark * 0.2f));
                g.fillRect (juce::Rectangle<float> (mark * 1.4f, mark * 1.4f).withCentre (p));
            }
        }
        g.setColour (juce::Colours::white);
        // The listener is drawn last so its dot covers the ends of all the lines.
        g.fillEllipse (juce::Rectangle<float> (mark * 1.6f, mark * 1.6f).withCentre (listener));
    };
}

ItemPictures::Painter ItemPictures::headphones (const adsp::FactoryCatalogue::Headphones& headphones)
{
    return [headphones] (juce::Graphics& g, juce::Rectangle<float> area) {
        // Category 2 gets its own background and earbuds; every other category is drawn as an
        // over-ear headphone.
        background (g, area, juce::Colour (headphones.category == 2 ? 0xff2b6f5c : 0xff2b3f6f));
        const float h = area.getHeight();
        // The icon is centred 0.6 heights from the left edge, which leaves room for the chart that
        // starts 1.2 heights in.
        const auto centre = juce::Point<float> (area.getX() + h * 0.6f, area.getCentreY());
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        if (headphones.category == 2)
        {
            for (float side : { -1.0f, 1.0f })
            {
                const auto bud = centre.translated (side * h * 0.18f, -h * 0.05f);
                g.fillEllipse (juce::Rectangle<float> (h * 0.18f, h * 0.18f).withCentre (bud));
                g.drawLine (bud.x, bud.y, bud.x + side * h * 0.04f, bud.y + h * 0.3f, h * 0.03f);
            }
        }
        else
        {
            juce::Path band;
            // JUCE measures angles clockwise from 12 o'clock, so the arc from -π/2 to π/2 sweeps
            // over the top as the headband.
            band.addCentredArc (centre.x, centre.y, h * 0.28f, h * 0.3f, 0.0f, -0.5f * pi, 0.5f * pi, true);
            g.strokePath (band, juce::PathStrokeType (h * 0.05f));
            for (float side : { -1.0f, 1.0f })
                g.fillRoundedRectangle (juce::Rectangle<float> (h * 0.14f, h * 0.3f).withCentre (centre.translated (side * h * 0.28f, h * 0.05f)), h * 0.04f);
        }

        // The target response from 20 Hz to 20 kHz on a +-10 dB scale.
        const auto chart = area.withTrimmedLeft (h * 1.2f).reduced (h * 0.12f);
        g.setColour (juce::Colours::white.withAlpha (0.3f));
        g.drawHorizontalLine ((int) chart.getCentreY(), chart.getX(), chart.getRight());
        juce::Path curve;
        for (int i = 0; i <= 200; ++i)
        {
            // Frequency steps geometrically as 20·1000^(i/200): i = 0 gives 20 Hz, i = 100 gives
            // about 632 Hz, and i = 200 gives 20 kHz.
            const double f = 20.0 * std::pow (1000.0, i / 200.0);
            const float x = chart.getX() + chart.getWidth() * (float) i / 200.0f;
            // Decibels are divided by 10 and clamped to ±1, so anything beyond ±10 dB sits on the
            // chart's edge. The subtraction makes positive gain plot upward.
            const float y = chart.getCentreY() - chart.getHeight() * 0.5f * (float) juce::jlimit (-1.0, 1.0, headphones.target.decibels (f) / 10.0);
            if (i == 0)
                curve.startNewSubPath (x, y);
            else
                curve.lineTo (x, y);
        }
        g.setColour (juce::Colour (0xff96be0d));
        g.strokePath (curve, juce::PathStrokeType (juce::jmax (1.0f, h * 0.025f)));
    };
}

ItemPictures::Painter ItemPictures::news()
{
    return [] (juce::Graphics& g, juce::Rectangle<float> area) {
        background (g, area, juce::Colour (0xff2b4c6f));
        g.setColour (juce::Colour (0xff96be0d).withAlpha (0.8f));
        // A decaying wave across the banner.
        juce::Path wave;
        for (int i = 0; i <= 400; ++i)
        {
            const float t = (float) i / 400.0f;
            const float x = area.getX() + area.getWidth() * t;
            // The amplitude starts at 35% of the height and decays as e^(-3t), ending near 5% of
            // its start, across nine cycles of the width.
            const float y = area.getCentreY() + area.getHeight() * 0.35f * std::exp (-3.0f * t) * std::sin (2.0f * pi * 9.0f * t);
            if (i == 0)
                wave.startNewSubPath (x, y);
            else
                wave.lineTo (x, y);
        }
        g.strokePath (wave, juce::PathStrokeType (juce::jmax (1.0f, area.getHeight() * 0.02f)));
    };
}

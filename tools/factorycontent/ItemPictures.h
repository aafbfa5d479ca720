#pragma once

#include "factorycontent/FactoryCatalogue.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

/**
    Placeholder pictures of the factory items, drawn by code: a room's floor plan with its
    loudspeakers and listening position, a headphone with its response curve, a news banner.
    No text is drawn (the browsers print the names), so the pictures come out the same on every
    machine whatever fonts it has.

    This is the seam for the toolkit's art generator: a painter is all the writer asks for, so
    drawings from there replace these without touching the writer.

    Thread contract: stateless static functions; any thread (software images only).
*/
class ItemPictures
{
public:
    /** Paints a picture into the given area (logical pixels). */
    using Painter = std::function<void (juce::Graphics&, juce::Rectangle<float>)>;

    /** "<name>" at width x height and "<stem>@2x<extension>" at twice the size, PNG or JPEG by
        the extension. Throws std::runtime_error when a file cannot be written. */
    static void writePair (const juce::File& file, int width, int height, const Painter& paint);

    /** The room's floor plan; with a playback system, that system's loudspeakers stand out. */
    static Painter room (const adsp::FactoryCatalogue::Space& space, const adsp::FactoryCatalogue::PlaybackSystem* system);
    static Painter headphones (const adsp::FactoryCatalogue::Headphones& headphones);
    static Painter news();
};

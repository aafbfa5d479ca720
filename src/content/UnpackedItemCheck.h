#pragma once

#include "content/ContentDescriptionVariant.h"

#include <juce_core/juce_core.h>

#include <atomic>

/**
    Whether an item folder unpacked from a downloaded archive holds everything the library
    needs of its kind, each file read back with the library's own readers, before it may
    replace an installed item. An archive that lacks a file, or carries one that the library
    or the renderer would refuse, must never take the place of an item that works.

    What each kind needs (the folder as the installation leaves it just before the copy, with
    its description completed and its pictures at both scales):
    - a space: its "Description.json", read by the space reader and naming the item's ID; at
      least one playback system, every file of "PlaybackSystemsJSONs" read, each lying in the
      item folder; each system's encoder render data "<base>_44100.bin" and "<base>_48000.bin"
      in its folder; the tile and preview pictures the description names;
    - a headphone emulation: its "Description.json", read by the headphones reader and naming
      the item's ID; the impulse responses "<base>_44100.wav" and "<base>_48000.wav"; the tile
      and preview pictures, and the big picture of an installed emulation;
    - a binaural profile: the description the installation wrote, read back; its decoder
      render data "<base>_44100.bin" and "<base>_48000.bin";
    - a single compensation: the description the installation wrote, read back; its impulse
      responses "<base>_44100.wav" and "<base>_48000.wav";
    - the compensation bundle: "compensations.bin" and a "compensations.json" that lists at
      least one compensation (the installation reads the binary back once it is paired with
      the list).
    The pictures an item needs pass when they show as the library would show them: every
    picture the item names is read back through the library's image container (the same
    decoder, limits, order and per-item pixel budget); a needed picture that it refuses fails
    the item as a missing one does. An SVG picture is read back whole, text and all, by the
    picture reader program as the container reads it; one that the reader refuses, or that its
    limits end, fails the item when it is needed. Pictures the item names but can do without
    (those of the playback systems) may be refused: the library shows the item without them.
    Render data pass when they are a regular file within the format's size, read whole by the
    block reader, match their CRC-32 and hold counts the renderer can run, of the kind's form
    (encoder or decoder). Impulse responses pass when the audio reader takes them and they
    hold samples. Both rates are needed: the library runs at either.

    Thread contract: stateless; any thread except the audio thread (it reads files whole and
    allocates). The readers' refusals leave their own lines in the log list.
*/
namespace UnpackedItemCheck
{
/** Empty when the folder holds the item whole; otherwise the first thing it lacks or that
        does not read, naming the file relative to the folder. `record` is the service's
        record of the item; its alternative is the kind. `stop`, when it becomes true, ends a
        picture reader that runs for the check (its picture then counts as not read), so that
        an owner that goes during an installation does not wait for it. */
juce::String whyIncomplete (const juce::File& itemFolder, const ContentDescriptionVariant& record,
                            const std::atomic<bool>* stop = nullptr);
}

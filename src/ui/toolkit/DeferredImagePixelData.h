#pragma once

#include "ui/toolkit/DecodedPixelBudget.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <mutex>

/**
    The pixels of a juce::Image that are decoded from the picture's bytes when first read, not
    when the image is made: an item's pictures cost their compressed bytes until a view draws
    them. Size and format are the header's, known from the start, so an image of this kind
    answers every question but its pixels without decoding. Whoever reads the pixels (a drawing,
    a BitmapData) gets them decoded at that moment by the decoder it was made with; the process's
    DecodedPixelBudget may take them back once they have not been drawn for a while, and the next
    reading decodes them again. The pixels a BitmapData points into stay alive as long as it
    does, even when the budget takes them meanwhile.

    A picture whose body turns out not to decode (or not to its header's size and format) is
    logged once and from then on reads as transparent pixels; it is never decoded again. Writing
    into the image (a writable BitmapData, a graphics context) keeps its pixels for good, outside
    the budget, since they can no longer be decoded again.

    Thread contract: any thread but the audio thread (a first reading decodes). One picture is
    decoded by one thread at a time; another thread that needs it meanwhile waits for that
    decode instead of starting its own. Pixels the budget takes are freed on the thread that
    took them (a decode making room, or the budget's give-back thread), and those of a picture
    that goes on the thread that lets it go, never under the budget's lock.
*/
class DeferredImagePixelData final : public juce::ImagePixelData, private DecodedPixelBudget::Holder
{
public:
    /** How the bytes become pixels (ImageDecoder::decode): an image of the given type, or a
        null one with the reason. */
    using Decoder = juce::Image (*) (const void* data, size_t size, juce::String* whyNot, const juce::ImageType* type);

    /** An image of the given size and format whose pixels are what `decoder` makes of the
        bytes once read; `source` names the picture in the log line of a body that does not
        decode, and `whenDamaged`, when given, is called once then, on the thread that found it.
        The caller has read the header: size and format are the ones the decoder gives for a
        sound body. */
    static juce::Image create (juce::MemoryBlock bytes, int width, int height, juce::Image::PixelFormat format,
                               const juce::String& source, Decoder decoder, std::function<void()> whenDamaged = {});

    /** The same over bytes that stay where they are, unchanged, for as long as the image lives
        (the built-in table's, which the module never unloads): not copied. */
    static juce::Image createOver (const void* data, size_t size, int width, int height, juce::Image::PixelFormat format,
                                   const juce::String& source, Decoder decoder);

    /** Whether the image is of this kind. */
    static bool isDeferred (const juce::Image& image);
    /** Whether its pixels are held decoded now: true for every image not of this kind. */
    static bool isDecoded (const juce::Image& image);

    ~DeferredImagePixelData() override;

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override;
    Ptr clone() override;
    std::unique_ptr<juce::ImageType> createType() const override;
    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override;

private:
    DeferredImagePixelData (juce::MemoryBlock ownBytes, const void* data, size_t size, int width, int height,
                            juce::Image::PixelFormat format, const juce::String& source, Decoder decoder, std::function<void()> whenDamaged);

    /** The decoded pixels, decoding them when they are not held; `forGood`: kept outside the
        budget from now on. */
    juce::Image pixels (bool forGood);
    /** The decode itself; a failure is logged and leaves transparent pixels. */
    juce::Image decode();
    juce::Image givePixelsUp() override;
    size_t decodedBytes() const;

    /** The bytes when they are the picture's own; empty over bytes that stay where they are. */
    const juce::MemoryBlock ownBytes;
    const void* const data;
    const size_t size;
    const juce::String source;
    const Decoder decoder;
    const std::function<void()> whenDamaged;
    /** Held through a decode. */
    std::mutex decoding;
    /** Guarded by `decoding`. */
    bool failed = false;
    /** Both guarded by the budget's lock. */
    juce::Image decoded;
    bool keptForGood = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeferredImagePixelData)
};

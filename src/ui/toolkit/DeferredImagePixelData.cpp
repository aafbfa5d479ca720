/*
 * Defers turning a picture's bytes into pixels until something reads them, while width, height and
 * format are known from the start. Decoded pixels are shared with the process-wide
 * DecodedPixelBudget, which may take them back. create and createOver build the pixel data. Every
 * read (initialiseBitmapData, createLowLevelContext, clone) goes through pixels, which returns
 * held pixels under the budget's lock, or else decodes under this picture's own decoding mutex.
 * Reads that may write pass forGood, which takes the picture out of the budget; the budget
 * reclaims pixels through givePixelsUp.
 */
#include "ui/toolkit/DeferredImagePixelData.h"

#include "processor/foundation/LogList.h"
#include "ui/toolkit/MappedImageType.h"

#include <vector>

namespace
{
/** Keeps the pixels a BitmapData points into alive until it goes, whatever the budget does
    meanwhile, and whatever the decoded image's own data asked to be released. */
struct PixelsInUse final : juce::Image::BitmapData::BitmapDataReleaser
{
    PixelsInUse (juce::Image imageToHold, std::unique_ptr<juce::Image::BitmapData::BitmapDataReleaser> innerToHold)
        : image (std::move (imageToHold)), inner (std::move (innerToHold))
    {
    }
    // Holds a reference to the decoded pixels, so the budget taking `decoded` meanwhile leaves the
    // BitmapData's pointer valid.
    juce::Image image;
    // The releaser the decoded image's own pixel data set; it is destroyed with this one rather
    // than dropped.
    std::unique_ptr<juce::Image::BitmapData::BitmapDataReleaser> inner;
};

// The bytes each decoded pixel takes, used to charge the budget; SingleChannel and any unknown
// format count 1.
size_t bytesPerPixel (juce::Image::PixelFormat format)
{
    switch (format)
    {
        case juce::Image::ARGB:
            return 4;
        case juce::Image::RGB:
            return 3;
        case juce::Image::SingleChannel:
        case juce::Image::UnknownFormat:
        default:
            return 1;
    }
}
}

juce::Image DeferredImagePixelData::create (juce::MemoryBlock bytes, int width, int height, juce::Image::PixelFormat format,
                                            const juce::String& source, Decoder decoder, std::function<void()> whenDamaged)
{
    // The block's data stays where it is when the block moves into the picture.
    const auto* data = bytes.getData();
    const auto size = bytes.getSize();
    // The juce::Image's reference count owns the new pixel data from here on.
    return juce::Image (*new DeferredImagePixelData (std::move (bytes), data, size, width, height, format, source, decoder,
                                                     std::move (whenDamaged)));
}

juce::Image DeferredImagePixelData::createOver (const void* data, size_t size, int width, int height, juce::Image::PixelFormat format,
                                                const juce::String& source, Decoder decoder)
{
    // No bytes of its own: ownBytes stays empty, the data is read in place, and there is no
    // whenDamaged callback.
    return juce::Image (*new DeferredImagePixelData ({}, data, size, width, height, format, source, decoder, {}));
}

DeferredImagePixelData::DeferredImagePixelData (juce::MemoryBlock bytesToKeep, const void* dataToRead, size_t sizeToRead, int widthToUse,
                                                int heightToUse, juce::Image::PixelFormat format, const juce::String& sourceName,
                                                Decoder decoderToUse, std::function<void()> whenDamagedToCall)
    : juce::ImagePixelData (format, widthToUse, heightToUse),
      ownBytes (std::move (bytesToKeep)),
      data (dataToRead),
      size (sizeToRead),
      source (sourceName),
      decoder (decoderToUse),
      whenDamaged (std::move (whenDamagedToCall))
{
    // As the decoder marks the images it makes.
    userData.set ("originalImageHadAlpha", format == juce::Image::ARGB);
}

DeferredImagePixelData::~DeferredImagePixelData()
{
    // Declared outside the locked block so the pixels moved into it under the lock are freed only
    // when it goes, after the lock is released.
    juce::Image going;
    {
        auto hold = DecodedPixelBudget::process().lock();
        // Leaves the budget first, under its lock, so the budget no longer reaches this holder
        // once it is destroyed.
        DecodedPixelBudget::process().leave (*this);
        going = std::move (decoded);
    }
}

bool DeferredImagePixelData::isDeferred (const juce::Image& image)
{
    return dynamic_cast<DeferredImagePixelData*> (image.getPixelData()) != nullptr;
}

bool DeferredImagePixelData::isDecoded (const juce::Image& image)
{
    auto* deferred = dynamic_cast<DeferredImagePixelData*> (image.getPixelData());
    // An image of any other kind holds its pixels already, so it counts as decoded.
    if (deferred == nullptr)
        return true;
    auto hold = DecodedPixelBudget::process().lock();
    return deferred->decoded.isValid();
}

size_t DeferredImagePixelData::decodedBytes() const
{
    // Casts to size_t before multiplying: for example, 30,000 x 30,000 ARGB is 3,600,000,000
    // bytes, past an int's range.
    return (size_t) width * (size_t) height * bytesPerPixel (pixelFormat);
}

juce::Image DeferredImagePixelData::pixels (bool forGood)
{
    auto& budget = DecodedPixelBudget::process();
    // held must run under the budget's lock and returns a null image when nothing is held. A
    // forGood read removes the picture from the budget and marks it kept; any other read touches
    // it in the budget.
    const auto held = [this, forGood, &budget]() -> juce::Image {
        if (! decoded.isValid())
            return {};
        if (forGood)
        {
            budget.leave (*this);
            keptForGood = true;
        }
        else
        {
            budget.touch (*this);
        }
        return decoded;
    };

    {
        // The fast path returns held pixels without taking the decoding mutex.
        auto hold = budget.lock();
        if (auto image = held(); image.isValid())
            return image;
    }

    // A thread arriving while another decodes waits here, then finds the pixels at the second
    // check instead of decoding again.
    const std::lock_guard<std::mutex> oneDecode (decoding);
    // Receives the pixels the budget takes from other pictures, so they are freed outside the
    // lock.
    std::vector<juce::Image> freed;
    {
        auto hold = budget.lock();
        if (auto image = held(); image.isValid())
            return image;
        // Room first, so the process never holds this picture on top of a full budget.
        budget.makeRoom (decodedBytes(), this, freed);
    }
    // Frees the pixels taken for room after the lock is released and before this decode adds its
    // own.
    freed.clear();

    // Runs without the budget's lock, holding only this picture's decoding mutex, which also
    // guards `failed`.
    auto fresh = decode();
    {
        auto hold = budget.lock();
        decoded = fresh;
        // A forGood read, or a picture already kept, stays out of the budget. Otherwise it enters
        // charged with decodedBytes, and whatever that pushes out lands in freed, which goes at
        // return, after the lock.
        if (forGood)
            keptForGood = true;
        else if (! keptForGood)
            budget.enter (*this, decodedBytes(), freed);
    }
    return fresh;
}

juce::Image DeferredImagePixelData::decode()
{
    // Decoded pixels come and go as the editor scrolls: mapped, so that what goes is given back.
    // (A type of its own here: a picture may outlive this module's statics.)
    const MappedImageType mappedPixels;
    // Once a decode has failed, every later call returns blank pixels without calling the decoder.
    if (! failed)
    {
        juce::String why;
        auto image = decoder (data, size, &why, &mappedPixels);
        // Size and format were already reported from the header, so a body that disagrees is
        // treated as a failure.
        if (image.isValid() && (image.getWidth() != width || image.getHeight() != height || image.getFormat() != pixelFormat))
        {
            why = "it decodes to another size or format than its header gave";
            image = {};
        }
        if (image.isValid())
            return image;
        failed = true;
        addLogMessage ("Could not decode the picture " + source + ": " + why + "; it is drawn empty");
        if (whenDamaged)
            whenDamaged();
    }
    // Cleared pixels of the header's size and format, also of the mapped type.
    return juce::Image (pixelFormat, width, height, true, mappedPixels);
}

juce::Image DeferredImagePixelData::givePixelsUp()
{
    // Hands the pixels to the budget and leaves `decoded` null, so the next read decodes again.
    return std::move (decoded);
}

void DeferredImagePixelData::initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y,
                                                   juce::Image::BitmapData::ReadWriteMode mode)
{
    // Any mode but readOnly may write, so it reads forGood.
    auto image = pixels (mode != juce::Image::BitmapData::readOnly);
    image.getPixelData()->initialiseBitmapData (bitmap, x, y, mode);
    // The decoded image's own releaser is kept inside PixelsInUse and released with it.
    bitmap.dataReleaser = std::make_unique<PixelsInUse> (std::move (image), std::move (bitmap.dataReleaser));
    if (mode != juce::Image::BitmapData::readOnly)
        sendDataChangeMessage();
}

std::unique_ptr<juce::LowLevelGraphicsContext> DeferredImagePixelData::createLowLevelContext()
{
    // A graphics context writes into the pixels, so they are kept for good.
    auto image = pixels (true);
    sendDataChangeMessage();
    return image.getPixelData()->createLowLevelContext();
}

juce::ImagePixelData::Ptr DeferredImagePixelData::clone()
{
    // The clone is made by the decoded pixels' own pixel data, not by this class; the read leaves
    // this picture in the budget.
    return pixels (false).getPixelData()->clone();
}

std::unique_ptr<juce::ImageType> DeferredImagePixelData::createType() const
{
    // Reports the mapped type that decode gives its pixels.
    return std::make_unique<MappedImageType>();
}

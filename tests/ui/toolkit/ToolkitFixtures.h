#pragma once

#include "support/ClaimingGif.h"
#include "support/TemporaryFolder.h"
#include "ui/toolkit/AKImage.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Small pictures, files and snapshots the toolkit's tests share. Thread contract: the test's
    own thread, except writeImage and makeImage, which touch nothing shared. */
namespace toolkitfixtures
{

using testsupport::TemporaryFolder;

inline juce::Image makeImage (int width, int height, juce::Colour colour = juce::Colours::orange)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (colour);
    return image;
}

inline void writeImage (const juce::File& file, const juce::Image& image)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    auto* format = juce::ImageFileFormat::findImageFormatForFileExtension (file);
    ASSERT_NE (format, nullptr) << file.getFullPathName();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    ASSERT_TRUE (format->writeImageToStream (image, stream));
}

/** Whether two images have the same size and every pixel the same colour. */
inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

inline juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream stream (bytes, false);
    juce::PNGImageFormat().writeImageToStream (image, stream);
    stream.flush();
    return bytes;
}

/** testsupport::gifClaiming as the framework's bytes. */
inline juce::MemoryBlock gifClaiming (int screenWidth, int screenHeight, int frameWidth, int frameHeight)
{
    const auto bytes = testsupport::gifClaiming (screenWidth, screenHeight, frameWidth, frameHeight);
    return { bytes.data(), bytes.size() };
}

/** A bitmap set of one picture, one colour per scale. */
inline std::shared_ptr<const AKImage::BitmapSet> colourSet (std::initializer_list<std::pair<float, juce::Colour>> scales,
                                                            int width = 20, int height = 10)
{
    auto set = std::make_shared<AKImage::BitmapSet>();
    for (const auto& [scale, colour] : scales)
        (*set)[scale] = makeImage ((int) ((float) width * scale), (int) ((float) height * scale), colour);
    return set;
}

/** The component drawn at a display scale (as a host window or a high-density screen would),
    from an image of the right number of physical pixels. */
inline juce::Image snapshot (juce::Component& component, float scale)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
}

}

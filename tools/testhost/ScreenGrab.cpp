/*
 * Copies a screen rectangle from the X root window into a JUCE RGB image, pixel by pixel, on a
 * display connection opened for the call.
 */
#include "testhost/ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ScreenGrab
{
juce::Image grab (juce::Rectangle<int> area)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr || area.isEmpty())
        return {};

    juce::Image result;
    const auto root = DefaultRootWindow (display);
    // XGetImage returns null when the area cannot be read, and result then stays an invalid image.
    if (XImage* x = XGetImage (display, root, area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int xPos = 0; xPos < area.getWidth(); ++xPos)
            {
                const auto p = XGetPixel (x, xPos, y);
                // Each channel is masked and shifted down to a byte: red from bits 16 to 23, green
                // from bits 8 to 15, blue from the low byte.
                pixels.setPixelColour (xPos, y, juce::Colour ((juce::uint8) ((p & x->red_mask) >> 16), (juce::uint8) ((p & x->green_mask) >> 8), (juce::uint8) (p & x->blue_mask)));
            }
        XDestroyImage (x);
    }
    XCloseDisplay (display);
    return result;
}
}

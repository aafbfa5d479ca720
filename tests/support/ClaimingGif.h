#pragma once

#include <string>

/** GIFs whose header claims whatever size a test needs, for the paths that must refuse GIFs
    before any pixel memory is taken. Thread contract: stateless; any thread. */
namespace testsupport
{
/** A GIF of two colours whose header claims the given sizes, the logical screen's and that of
    its one frame: 35 bytes, and a sound file when all four are 1. */
inline std::string gifClaiming (int screenWidth, int screenHeight, int frameWidth, int frameHeight)
{
    std::string bytes = "GIF89a";
    const auto littleEndian = [&bytes] (int value) {
        bytes += (char) (value & 0xff);
        bytes += (char) ((value >> 8) & 0xff);
    };
    littleEndian (screenWidth);
    littleEndian (screenHeight);
    bytes += std::string ("\x80\0\0\0\0\0\xff\xff\xff", 9); // a table of two colours
    bytes += ',';
    for (int value : { 0, 0, frameWidth, frameHeight })
        littleEndian (value);
    return bytes + std::string ("\0\2\2\x4c\x01\0;", 7); // clear, one white pixel, end
}

/** The same when the frame fills the screen. */
inline std::string gifClaiming (int width, int height) { return gifClaiming (width, height, width, height); }
} // namespace testsupport

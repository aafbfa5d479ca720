#pragma once

#include <juce_core/juce_core.h>

#include <string>

/**
    Draws an SVG picture from content as the editor would draw it, into the bitmaps the picture
    reader program sends back (PictureReaderReply): the picture at its own size, the size of its
    content area as the editor lays it out, at each display scale the editor draws.

    This runs the framework's SVG reader, which trusts its input and can crash or run for
    minutes on a hostile picture: the plug-in never calls it in its own process, only the picture
    reader program does (see SvgPictureReader). The checks ImageDecoder makes of a picture before
    the reader sees it still run first, as cheap refusals.

    Thread contract: the message thread of the picture reader program (text is laid out with the
    process's default look-and-feel).
*/
namespace SvgPictureRenderer
{
/** The reply for the bytes of an SVG document; empty, with whyNot, for a picture that is
    refused or has nothing to draw. */
std::string render (const void* data, size_t size, juce::String* whyNot = nullptr);
}

/*
 * Turns each entry of the picture table into file contents and a review image. Bitmap pictures are
 * drawn into a transparent ARGB image under a scale transform, reduced to RGB when JPEG or fully
 * opaque, and encoded as PNG or JPEG. Vector pictures are drawn into a VectorPicture, and its SVG
 * text is the file. writeAll walks the table and writes every file, and contactSheet lays all
 * pictures out in rows with frame outlines and labels. All text goes through the one ArtText
 * reference.
 */
#include "artgen/ArtGenerator.h"

#include "artgen/ArtStyle.h"
#include "artgen/PictureTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <stdexcept>

namespace artgen
{

namespace
{

// Stops at the first pixel below full alpha; an image with no pixels counts as opaque.
bool isOpaque (const juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            if (pixels.getPixelColour (x, y).getAlpha() != 0xff)
                return false;
    return true;
}

juce::Image withoutAlpha (const juce::Image& image)
{
    return image.convertedToFormat (juce::Image::RGB);
}

// Fills the area with 8-pixel squares in two greys so that transparent parts show. Parity is
// counted from the area's corner, so each checker starts dark at its top left. Squares at the edge
// are cut to the area: a 20-wide area gets squares 8, 8 and 4 wide.
void drawChecker (juce::Graphics& g, juce::Rectangle<int> area)
{
    constexpr int cell = 8;
    for (int y = area.getY(); y < area.getBottom(); y += cell)
        for (int x = area.getX(); x < area.getRight(); x += cell)
        {
            const bool dark = (((x - area.getX()) / cell) + ((y - area.getY()) / cell)) % 2 == 0;
            g.setColour (dark ? juce::Colour (0xff2e2e2e) : juce::Colour (0xff3a3a3a));
            g.fillRect (juce::Rectangle<int> (x, y, cell, cell).getIntersection (area));
        }
}

}

ArtGenerator::ArtGenerator (const ArtText& t)
    : text (t)
{
}

juce::Image ArtGenerator::renderBitmap (const Picture& picture, int scale) const
{
    jassert (! picture.isVector());
    // The image starts cleared to transparent, at the strip size times the scale: a 48 x 96 strip
    // at scale 2 gives 96 x 192.
    juce::Image image (juce::Image::ARGB, picture.width * scale, picture.stripHeight() * scale, true);
    {
        // The Graphics ends with this block, so drawing is finished before the pixels are checked
        // below.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        picture.drawBitmap (g, text);
    }
    // JPEG output is always RGB, since JPEG holds no alpha; PNG drops its alpha only when every
    // pixel is fully opaque.
    return picture.format == Picture::Format::jpeg || isOpaque (image) ? withoutAlpha (image) : image;
}

juce::String ArtGenerator::renderSvg (const Picture& picture) const
{
    jassert (picture.isVector());
    VectorPicture vector (picture.width, picture.stripHeight());
    picture.drawVector (vector, text);
    return vector.toSvg();
}

juce::MemoryBlock ArtGenerator::encode (const Picture& picture, int scale) const
{
    juce::MemoryBlock bytes;
    if (picture.isVector())
    {
        const auto svg = renderSvg (picture);
        bytes.append (svg.toRawUTF8(), svg.getNumBytesAsUTF8());
        return bytes;
    }

    juce::MemoryOutputStream stream (bytes, false);
    const auto image = renderBitmap (picture, scale);
    bool written = false;
    if (picture.format == Picture::Format::jpeg)
    {
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (jpegQuality);
        written = jpeg.writeImageToStream (image, stream);
    }
    else
    {
        written = juce::PNGImageFormat().writeImageToStream (image, stream);
    }
    if (! written)
        throw std::runtime_error ("cannot encode " + picture.fileName (scale).toStdString());
    // Flushing trims the block to the bytes the encoder actually wrote.
    stream.flush();
    return bytes;
}

juce::StringArray ArtGenerator::writeAll (const juce::File& folder) const
{
    // This also succeeds when the folder already exists.
    if (! folder.createDirectory())
        throw std::runtime_error ("cannot create " + folder.getFullPathName().toStdString());

    juce::StringArray written;
    for (const auto& picture : pictureTable())
    {
        // Bitmaps are written at scales 1 and 2, vectors at 1 only. The first failure throws, and
        // files written before it stay in place.
        for (int scale : { 1, 2 })
        {
            if (picture.isVector() && scale != 1)
                continue;
            const auto file = folder.getChildFile (picture.fileName (scale));
            const auto bytes = encode (picture, scale);
            if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
                throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
            written.add (file.getFileName());
        }
    }
    return written;
}

juce::Image ArtGenerator::contactSheet() const
{
    constexpr int sheetWidth = 1760, margin = 24, gap = 28, labelHeight = 34;
    const juce::Colour frameBorder (0xff3d8bff);

    struct Cell
    {
        const Picture* picture;
        float zoom;
        juce::Rectangle<int> area; // the picture itself, at its zoom
    };

    // Shelf layout in table order.
    std::vector<Cell> cells;
    int x = margin, y = margin + 48, rowHeight = 0;
    for (const auto& picture : pictureTable())
    {
        // Pictures wider than 560 are shown at half size. Those at most 64 wide and 200 tall are
        // shown at double size, so 48 x 96 becomes 96 x 192. All others are shown at 1.
        const float zoom = picture.width > 560 ? 0.5f : picture.width <= 64 && picture.stripHeight() <= 200 ? 2.0f
                                                                                                            : 1.0f;
        const int w = juce::roundToInt ((float) picture.width * zoom), h = juce::roundToInt ((float) picture.stripHeight() * zoom);
        // Each cell is at least 150 wide so that its label has room.
        const int cellWidth = juce::jmax (w, 150);
        // Wraps when the cell would pass 1736 (the sheet width less the margin). At x 1600 a
        // 200-wide cell starts a new row, placed below the tallest picture plus label of the row
        // before.
        if (x + cellWidth > sheetWidth - margin)
        {
            x = margin;
            y += rowHeight + gap;
            rowHeight = 0;
        }
        cells.push_back ({ &picture, zoom, { x, y, w, h } });
        x += cellWidth + gap;
        rowHeight = juce::jmax (rowHeight, h + labelHeight);
    }

    // The height is the last row's top plus that row's height and the bottom margin.
    juce::Image sheet (juce::Image::RGB, sheetWidth, y + rowHeight + margin, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff202020));
    text.draw (g, "Aurelith pictures: " + juce::String ((int) cells.size()) + " (frames outlined; small ones at 2x, editor-sized ones at 1/2)",
               { (float) margin, (float) margin, (float) sheetWidth, 24.0f }, 18.0f, style::textLight, juce::Justification::centredLeft);

    for (const auto& cell : cells)
    {
        const auto& picture = *cell.picture;
        drawChecker (g, cell.area);
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (cell.area);
            if (picture.isVector())
            {
                if (auto drawable = juce::Drawable::createFromImageData (renderSvg (picture).toRawUTF8(), renderSvg (picture).getNumBytesAsUTF8()))
                    drawable->draw (g, 1.0f, juce::AffineTransform::scale (cell.zoom).translated (cell.area.getPosition().toFloat()));
            }
            else
            {
                // Zoomed-in pictures are rendered at scale 2 so their detail is drawn, not
                // stretched. Half-size ones are rendered at 1 and scaled down.
                const auto image = renderBitmap (picture, cell.zoom > 1.0f ? 2 : 1);
                g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
                g.drawImage (image, cell.area.toFloat());
            }
        }

        g.setColour (frameBorder);
        // Frames split the shown height evenly: 192 pixels over 2 frames gives 96 each. Each
        // outline grows by a pixel so it sits just outside the picture.
        const float frameHeight = (float) cell.area.getHeight() / (float) picture.frames;
        for (int frame = 0; frame < picture.frames; ++frame)
            g.drawRect (cell.area.toFloat().withY ((float) cell.area.getY() + frameHeight * (float) frame).withHeight (frameHeight).expanded (1.0f), 1.0f);

        juce::String size;
        size << picture.width << " x " << picture.height;
        if (picture.frames > 1)
            size << ", " << picture.frames << " frames";
        if (cell.zoom != 1.0f)
            size << (cell.zoom > 1.0f ? "  (shown at 2x)" : "  (shown at 1/2)");
        const float labelTop = (float) cell.area.getBottom() + 4.0f;
        text.draw (g, picture.resourceName (1), { (float) cell.area.getX(), labelTop, 400.0f, 15.0f }, 13.0f, style::textLight, juce::Justification::centredLeft);
        text.draw (g, size, { (float) cell.area.getX(), labelTop + 15.0f, 400.0f, 14.0f }, 11.5f, style::textGrey, juce::Justification::centredLeft);
    }
    return sheet;
}

}

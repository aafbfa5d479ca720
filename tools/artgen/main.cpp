// Draws the user interface's pictures.
//
//   aurelith-artgen <folder> [--contact-sheet <png>]
//       writes every picture of the table into the folder (PNG at display scales 1 and 2, the
//       start picture as JPEG, vector pictures as SVG), and optionally one sheet showing them all

#include "artgen/ArtGenerator.h"
#include "artgen/PictureTable.h"

#include <juce_events/juce_events.h>

#include <exception>
#include <iostream>

namespace
{

int usage()
{
    std::cerr << "usage: aurelith-artgen <folder> [--contact-sheet <png>]\n";
    return 2;
}

juce::File absolute (const char* path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path));
}

}

int main (int argc, char** argv)
{
    juce::File folder, sheet;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--contact-sheet" && i + 1 < argc)
            sheet = absolute (argv[++i]);
        else if (! arg.startsWith ("-") && folder == juce::File())
            folder = absolute (argv[i]);
        else
            return usage();
    }
    if (folder == juce::File())
        return usage();

    // Drawables are components; the framework wants its GUI state up before any is made.
    juce::ScopedJuceInitialiser_GUI juce;
    try
    {
        juce::MemoryBlock typeface;
        if (! juce::File (AURELITH_ART_TYPEFACE).loadFileAsData (typeface))
            throw std::runtime_error ("cannot read " AURELITH_ART_TYPEFACE);
        const artgen::ArtText text (typeface.getData(), typeface.getSize());
        const artgen::ArtGenerator generator (text);

        const auto written = generator.writeAll (folder);
        std::cout << "wrote " << written.size() << " files for " << artgen::pictureTable().size() << " pictures into "
                  << folder.getFullPathName() << "\n";

        if (sheet != juce::File())
        {
            const auto image = generator.contactSheet();
            juce::MemoryBlock bytes;
            {
                juce::MemoryOutputStream stream (bytes, false);
                if (! juce::PNGImageFormat().writeImageToStream (image, stream))
                    throw std::runtime_error ("cannot encode the contact sheet");
            }
            if (! sheet.getParentDirectory().createDirectory() || ! sheet.replaceWithData (bytes.getData(), bytes.getSize()))
                throw std::runtime_error ("cannot write " + sheet.getFullPathName().toStdString());
            std::cout << "wrote " << sheet.getFullPathName() << "\n";
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

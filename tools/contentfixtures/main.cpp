// Writes a generated content library for manual checks and for other programs' tests:
//
//   aurelith-contentfixtures <folder>
//
// makes <folder>/Spaces, Headphones, BinauralProfiles, Compensations (bundle files and one item
// of its own) and News with one generated item each.

#include "contentfixtures/CompensationsBinWriter.h"
#include "contentfixtures/ContentFixtureWriter.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: aurelith-contentfixtures <folder>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    try
    {
        ContentFixtureWriter::writeSpace (root.getChildFile ("Spaces"), {});
        ContentFixtureWriter::writeHeadphones (root.getChildFile ("Headphones"), {});
        ContentFixtureWriter::writeBinauralProfile (root.getChildFile ("BinauralProfiles"), {});
        const auto compensations = root.getChildFile ("Compensations");
        ContentFixtureWriter::writeCompensation (compensations, {});
        ContentFixtureWriter::writeNews (root.getChildFile ("News"), {});

        const std::vector<CompensationsBinWriter::ListEntry> list { { 1, 1, "One", "Acme", "" }, { 2, 1, "Two", "Acme", "" } };
        CompensationsBinWriter::writeBundle (compensations.getChildFile ("CompensationsBundle.json"), 100, 1, "Bundle", list);
        CompensationsBinWriter::File bin;
        bin.records = { CompensationsBinWriter::makeRecord (1, 16), CompensationsBinWriter::makeRecord (2, 16) };
        CompensationsBinWriter::write (compensations.getChildFile ("compensations.bin"), bin);
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cout << "wrote " << root.getFullPathName() << "\n";
    return 0;
}

// Writes the factory content: the default binaural profile, three rooms, three headphone
// emulations, two headphone compensations and a news item, in the forms the content library reads.
//
//   aurelith-factorycontent <folder> [--seed N] [--sofa <file>] [--threads N]
//       <folder> must be missing or empty; the same seed and HRIR set give the same bytes

#include "factorycontent/FactoryCatalogue.h"
#include "factorycontent/FactoryContentWriter.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

namespace
{
int usage()
{
    std::cerr << "usage: aurelith-factorycontent <folder> [--seed N] [--sofa <file>] [--threads N]\n"
                 "       default HRIR set " AURELITH_DEFAULT_SOFA "\n";
    return 2;
}

bool parseNumber (const char* text, unsigned long limit, unsigned long& value)
{
    char* end = nullptr;
    value = std::strtoul (text, &end, 10);
    return end != text && *end == 0 && value <= limit;
}
}

int main (int argc, char** argv)
{
    std::string folder;
    FactoryContentWriter::Options options;
    options.sofaPath = AURELITH_DEFAULT_SOFA;
    unsigned long seed = 1;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        unsigned long value = 0;
        if (arg == "--seed" && i + 1 < argc && parseNumber (argv[i + 1], 0xFFFFFFFFul, value))
            seed = value, ++i;
        else if (arg == "--threads" && i + 1 < argc && parseNumber (argv[i + 1], 64, value) && value > 0)
            options.threads = int (value), ++i;
        else if (arg == "--sofa" && i + 1 < argc)
            options.sofaPath = juce::String::fromUTF8 (argv[++i]);
        else if (! arg.empty() && arg[0] != '-' && folder.empty())
            folder = arg;
        else
            return usage();
    }
    if (folder.empty())
        return usage();

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (folder.c_str()));
    const auto start = std::chrono::steady_clock::now();
    try
    {
        FactoryContentWriter::write (root, adsp::FactoryCatalogue::standard (uint32_t (seed)), options);
    }
    catch (const std::exception& e)
    {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::cout << "wrote " << root.getFullPathName() << " in " << seconds << " s\n";
    return 0;
}

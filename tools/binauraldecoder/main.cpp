// Makes the default binaural decoder from a measured HRIR set.
//
//   aurelith-binauraldecoder [<base>] [--sofa <file>]
//       writes <base>_44100.bin and <base>_48000.bin (base "DEC_nh999_default_VST" when none is
//       given), each one tagged decoder block of frame 64 with 36 channels, from the SOFA file
//       (by default the MIT KEMAR set that libmysofa installs)

#include "binauraldecoder/BinauralDecoderDesigner.h"
#include "binauraldecoder/HrirSet.h"
#include "dsp/RenderDataBlock.h"
#include "renderdata/RenderDataGenerator.h"

#include <exception>
#include <iostream>
#include <string>

namespace
{

int usage()
{
    std::cerr << "usage: aurelith-binauraldecoder [<base>] [--sofa <file>]\n"
                 "       default base DEC_nh999_default_VST, default file " AURELITH_DEFAULT_SOFA "\n";
    return 2;
}

} // namespace

int main (int argc, char** argv)
{
    std::string base, sofa = AURELITH_DEFAULT_SOFA;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--sofa" && i + 1 < argc)
            sofa = argv[++i];
        else if (! arg.empty() && arg[0] != '-' && base.empty())
            base = arg;
        else
            return usage();
    }
    if (base.empty())
        base = "DEC_nh999_default_VST";

    try
    {
        using adsp::BinauralDecoderDesigner;
        // One gain for both rates, taken at the set's own rate.
        const double gain = BinauralDecoderDesigner::normalisationGain (adsp::HrirSet::readSofa (sofa));
        for (uint32_t rate : { 44100u, 48000u })
        {
            const auto set = adsp::HrirSet::readSofa (sofa, rate);
            const auto bytes = adsp::RenderDataGenerator::makeDecoder (BinauralDecoderDesigner::design (set, gain), rate,
                                                                       adsp::RenderDataGenerator::Form::tagged);
            const std::string path = adsp::RenderDataBlock::fileNameForRate (base, rate);
            if (! adsp::RenderDataGenerator::writeFile (path, bytes))
            {
                std::cerr << "cannot write " << path << "\n";
                return 1;
            }
            std::cout << "wrote " << path << " (" << bytes.size() << " bytes)\n";
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

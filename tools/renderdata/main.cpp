// Command-line front end of the render data generator.
//
//   aurelith-renderdata generate <base> [--decoder] [--typed] [--frame B] [--channels C]
//                                [--head-partitions PH] [--tail-partitions PT]
//                                [--decoder-taps T] [--seed S] [--plane-waves AZ_L,AZ_R] [--identity]
//       writes <base>_44100.bin and <base>_48000.bin from seeded synthetic filters, or with
//       --plane-waves an encoder that sends input 0 and input 1 in as plane waves from the two
//       azimuths (degrees, +90 = left), or with --identity an encoder (or with --decoder a
//       decoder) that together render a pure delay of one frame; these two modes default to
//       frame 64, the frame of the default binaural decoder
//   aurelith-renderdata verify <file>
//       prints kind, body length, counts and the checksum verdict; exit 0 when all are sound

#include "dsp/RenderDataBlock.h"
#include "renderdata/RenderDataGenerator.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace
{

int usage()
{
    std::cerr << "usage: aurelith-renderdata generate <base> [--decoder] [--typed] [--frame B] [--channels C]\n"
                 "                            [--head-partitions PH] [--tail-partitions PT] [--decoder-taps T] [--seed S]\n"
                 "                            [--plane-waves AZ_L,AZ_R] [--identity]\n"
                 "       aurelith-renderdata verify <file>\n";
    return 2;
}

bool parseCount (const char* text, uint32_t& value)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul (text, &end, 10);
    if (end == text || *end != 0 || v > 0xFFFFFFFFul)
        return false;
    value = uint32_t (v);
    return true;
}

/** "AZ_L,AZ_R": two finite numbers, nothing else. */
bool parseAzimuths (const char* text, double (&azimuths)[2])
{
    char* end = nullptr;
    azimuths[0] = std::strtod (text, &end);
    if (end == text || *end != ',')
        return false;
    const char* second = end + 1;
    azimuths[1] = std::strtod (second, &end);
    return end != second && *end == 0 && std::isfinite (azimuths[0]) && std::isfinite (azimuths[1]);
}

int verify (const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (! adsp::RenderDataGenerator::readFile (path, bytes))
    {
        std::cerr << "cannot read " << path << "\n";
        return 1;
    }
    bool ok = false;
    std::cout << adsp::RenderDataGenerator::describe (adsp::RenderDataBlock (bytes.data(), bytes.size()), ok);
    return ok ? 0 : 1;
}

int generate (int argc, char** argv)
{
    const std::string base = argv[2];
    bool decoder = false, identity = false, planeWaves = false, frameGiven = false;
    double azimuths[2] = {};
    auto form = adsp::RenderDataGenerator::Form::tagged;
    uint32_t frame = 192, channels = 16, headPartitions = 10, tailPartitions = 100, decoderTaps = 128, seed = 1;

    for (int i = 3; i < argc; ++i)
    {
        const std::string arg = argv[i];
        uint32_t* target = nullptr;
        if (arg == "--decoder")
        {
            decoder = true;
            continue;
        }
        if (arg == "--typed")
        {
            form = adsp::RenderDataGenerator::Form::typed;
            continue;
        }
        if (arg == "--identity")
        {
            identity = true;
            continue;
        }
        if (arg == "--plane-waves")
        {
            if (i + 1 >= argc || ! parseAzimuths (argv[++i], azimuths))
                return usage();
            planeWaves = true;
            continue;
        }
        if (arg == "--frame")
        {
            target = &frame;
            frameGiven = true;
        }
        else if (arg == "--channels")
            target = &channels;
        else if (arg == "--head-partitions")
            target = &headPartitions;
        else if (arg == "--tail-partitions")
            target = &tailPartitions;
        else if (arg == "--decoder-taps")
            target = &decoderTaps;
        else if (arg == "--seed")
            target = &seed;
        if (target == nullptr || i + 1 >= argc || ! parseCount (argv[++i], *target))
            return usage();
    }

    if (identity && planeWaves)
    {
        std::cerr << "--identity and --plane-waves exclude each other\n";
        return 2;
    }
    if (planeWaves && decoder)
    {
        std::cerr << "--plane-waves makes encoder data; pair it with the default binaural decoder\n";
        return 2;
    }
    if ((identity || planeWaves) && ! frameGiven)
        frame = 64;

    if (! adsp::RenderDataBlock::isSupportedFrameSize (frame))
    {
        std::cerr << "frame size must make 2B + 128 a power of two (64, 192, 448, ...)\n";
        return 2;
    }

    try
    {
        using Generator = adsp::RenderDataGenerator;
        for (uint32_t rate : { 44100u, 48000u })
        {
            // The same filters at both rates: the files differ in their rate field only.
            std::vector<uint8_t> bytes;
            if (decoder)
                bytes = Generator::makeDecoder (identity ? Generator::makeIdentityDecoder (frame, channels)
                                                         : Generator::makeNoiseDecoder (seed, frame, channels, decoderTaps),
                                                rate, form);
            else if (planeWaves)
                bytes = Generator::makeEncoder (
                    Generator::makePlaneWaveEncoder (frame, channels, headPartitions, tailPartitions, azimuths), rate, form);
            else if (identity)
                bytes = Generator::makeEncoder (
                    Generator::makeIdentityEncoder (frame, channels, headPartitions, tailPartitions), rate, form);
            else
                bytes = Generator::makeEncoder (
                    Generator::makeNoiseEncoder (seed, frame, channels, headPartitions, tailPartitions), rate, form);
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

} // namespace

int main (int argc, char** argv)
{
    if (argc >= 3 && std::string (argv[1]) == "verify" && argc == 3)
        return verify (argv[2]);
    if (argc >= 3 && std::string (argv[1]) == "generate")
        return generate (argc, argv);
    return usage();
}

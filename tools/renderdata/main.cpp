// Command-line front end of the render data generator.
//
//   aurelith-renderdata generate <base> [--decoder] [--typed] [--frame B] [--channels C]
//                                [--head-partitions PH] [--tail-partitions PT]
//                                [--decoder-taps T] [--seed S]
//       writes <base>_44100.bin and <base>_48000.bin from seeded synthetic filters
//   aurelith-renderdata verify <file>
//       prints kind, body length, counts and the checksum verdict; exit 0 when all are sound

#include "dsp/RenderDataBlock.h"
#include "renderdata/RenderDataGenerator.h"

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
    bool decoder = false;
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
        if (arg == "--frame")
            target = &frame;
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

    if (! adsp::RenderDataBlock::isSupportedFrameSize (frame))
    {
        std::cerr << "frame size must make 2B + 128 a power of two (64, 192, 448, ...)\n";
        return 2;
    }

    try
    {
        for (uint32_t rate : { 44100u, 48000u })
        {
            // The same synthetic filters at both rates: the files differ in their rate field only.
            const auto bytes = decoder
                ? adsp::RenderDataGenerator::makeDecoder (
                    adsp::RenderDataGenerator::makeNoiseDecoder (seed, frame, channels, decoderTaps), rate, form)
                : adsp::RenderDataGenerator::makeEncoder (
                    adsp::RenderDataGenerator::makeNoiseEncoder (seed, frame, channels, headPartitions, tailPartitions),
                    rate, form);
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

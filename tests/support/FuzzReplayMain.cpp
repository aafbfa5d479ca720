// Replays inputs through a fuzz target's entry point without libFuzzer, so that the test
// command runs each checked-in corpus under the sanitisers of its tree. Arguments are files or
// folders (each regular file in a folder, in name order); an empty corpus is an error, since it
// would test nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
extern "C" __attribute__ ((weak)) int LLVMFuzzerInitialize (int* argc, char*** argv);

int main (int argc, char** argv)
{
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize (&argc, &argv);

    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        const fs::path path (argv[i]);
        if (fs::is_directory (path))
        {
            std::vector<fs::path> found;
            for (const auto& entry : fs::directory_iterator (path))
                if (entry.is_regular_file())
                    found.push_back (entry.path());
            std::sort (found.begin(), found.end());
            inputs.insert (inputs.end(), found.begin(), found.end());
        }
        else if (fs::is_regular_file (path))
        {
            inputs.push_back (path);
        }
    }
    if (inputs.empty())
    {
        std::fprintf (stderr, "no inputs to replay\n");
        return 1;
    }

    for (const auto& input : inputs)
    {
        std::ifstream in (input, std::ios::binary);
        const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        std::printf ("%s\n", input.filename().string().c_str());
        std::fflush (stdout);
        LLVMFuzzerTestOneInput (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
    }
    std::printf ("replayed %zu inputs\n", inputs.size());
    return 0;
}

// The hosted editor's openings over the factory content, seen from outside the plug-in: every
// picture it decodes passes through the system's libpng or libjpeg, which a library preloaded
// into the test host logs (DecodeLogPreload.c).
#include "HostedProcessorFiles.h"
#include "TestHostRun.h"
#include "support/VirtualDisplay.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
/** One decode as the preloaded library logged it. */
struct Decode
{
    std::string kind;
    juce::int64 width = 0, height = 0;
    std::string bytesAt;

    juce::int64 pixels() const { return width * height; }
    std::string size() const { return std::to_string (width) + " x " + std::to_string (height); }
};

std::vector<Decode> decodesIn (const juce::File& log)
{
    std::vector<Decode> decodes;
    juce::StringArray lines;
    log.readLines (lines);
    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", "");
        if (fields.size() != 6)
            continue;
        decodes.push_back ({ fields[0].toStdString(), fields[1].getLargeIntValue(), fields[2].getLargeIntValue(), fields[5].toStdString() });
    }
    return decodes;
}

using Size = std::pair<juce::int64, juce::int64>;

/** The size a PNG file's header gives. */
Size pngSize (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    if (bytes.getSize() < 24)
        return {};
    const auto bigEndian = [b] (int at) { return (juce::int64) ((juce::uint32) b[at] << 24 | (juce::uint32) b[at + 1] << 16 | (juce::uint32) b[at + 2] << 8 | b[at + 3]); };
    return { bigEndian (16), bigEndian (20) };
}

/** The built-in bitmaps' sizes at display scale 2 that no built-in bitmap has at scale 1: a
    decode of such a size is a scale-2 picture. */
std::set<Size> scaleTwoSizes()
{
    std::set<Size> two, one;
    for (const auto& file : juce::File (AURELITH_RESOURCES_DIR).findChildFiles (juce::File::findFiles, false, "*.png"))
        (file.getFileNameWithoutExtension().endsWith ("@2x") ? two : one).insert (pngSize (file));
    for (const auto& size : one)
        two.erase (size);
    return two;
}
} // namespace

TEST (EditorOpeningInHost, DecodesOnlyThePicturesItsViewDrawsAtTheScaleItDrawsAndAReopeningDecodesNone)
{
    if (! testsupport::VirtualDisplay::isInstalled())
        GTEST_SKIP() << "Xvfb is not installed";

    const auto folder = hostfiles::testFolder();
    const auto log = folder.getChildFile ("decodes.log");
    log.deleteFile();
    // A returning user: no login page or first-run pages over the browsers.
    const auto environment = hostfiles::environmentFor (juce::File (AURELITH_GENERATED_FACTORY_TREE)) + " HOME="
        + hostfiles::quoted (folder) + " XDG_CACHE_HOME=" + hostfiles::quoted (folder.getChildFile (".cache"))
        + " AURELITH_DECODE_LOG=" + hostfiles::quoted (log) + " LD_PRELOAD=" + hostfiles::quoted (juce::File (AURELITH_DECODE_LOG_PRELOAD));
    const std::string command = "'" + std::string (AURELITH_TESTHOST) + "' editor-window " + testhost::bundle()
        + " --seconds 3 --reopen 2 --session someone --settings onboard_shown=true";
    const auto run = testhost::hostOnADisplay ("", environment, command);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    ASSERT_EQ (run["reopened"], "2") << run.output;

    const auto decodes = decodesIn (log);
    ASSERT_FALSE (decodes.empty()) << "the preloaded library logged nothing: " << run.output;

    // At display scale 1 a view draws its pictures within its window: none larger than the
    // window, the layers of one view overlapping a little. Before, the first opening decoded
    // every built-in picture at both scales: 77 decodes, 25.6 million pixels.
    const juce::int64 window = std::stoll (run["editor_width"]) * std::stoll (run["editor_height"]);
    const auto scaleTwo = scaleTwoSizes();
    const auto firstRunPage = pngSize (juce::File (AURELITH_RESOURCES_DIR).getChildFile ("Image 1.png"));
    ASSERT_FALSE (scaleTwo.empty());
    juce::int64 pixels = 0;
    std::map<std::string, int> decodesOfBytes;
    for (const auto& decode : decodes)
    {
        pixels += decode.pixels();
        ++decodesOfBytes[decode.bytesAt];
        EXPECT_LE (decode.pixels(), window) << decode.kind << " " << decode.size();
        EXPECT_EQ (scaleTwo.count ({ decode.width, decode.height }), 0u) << "a built-in picture at scale 2: " << decode.size();
        EXPECT_NE (Size (decode.width, decode.height), firstRunPage) << "a first-run page, which a returning user never sees";
    }
    EXPECT_LE (pixels, 2 * window);
    for (const auto& [bytes, count] : decodesOfBytes)
        EXPECT_EQ (count, 1) << "the picture at " << bytes << " was decoded again by a reopened editor";
    std::printf ("three openings decoded %zu pictures, %lld pixels in all (the window: %lld)\n", decodes.size(), (long long) pixels,
                 (long long) window);
}

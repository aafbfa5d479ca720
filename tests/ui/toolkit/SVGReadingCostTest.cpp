#include "support/InstrumentedBuild.h"
#include "support/SVGConstructs.h"
#include "ui/toolkit/ImageDecoder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <ctime>

namespace
{
double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1e-9;
}

struct Reading
{
    double seconds = 0;
    bool refused = false;
    size_t bytes = 0;
    juce::String why;
};

/** What the editor pays for a picture: every check, the framework's reader and the count of its
    drawing, in this thread's processor time. */
void read (const std::string& svg, Reading& reading)
{
    juce::String why;
    const auto started = threadSeconds();
    const auto drawable = ImageDecoder::decodeSvg (svg.data(), svg.size(), &why);
    reading.seconds = std::min (reading.seconds, threadSeconds() - started);
    reading.refused = drawable == nullptr;
    reading.why = why;
    reading.bytes = svg.size();
}

Reading read (const testsupport::SVGConstruct& construct, int n)
{
    Reading reading;
    reading.seconds = 1e9;
    read (construct.make (n), reading);
    return reading;
}

/** The least of up to five runs at each size, taken in turns: a test host running other tests
    beside this one slows the processor for whole seconds at a time (shared caches, a busy sibling
    core), and sizes measured in turns see the same machine. */
void readInTurns (const testsupport::SVGConstruct& construct, int n, Reading& small, Reading& large)
{
    const auto smallPicture = construct.make (n);
    const auto largePicture = construct.make (4 * n);
    const auto started = threadSeconds();
    for (int run = 0; run < 5 && threadSeconds() - started < 1.0; ++run)
    {
        read (smallPicture, small);
        read (largePicture, large);
    }
}

juce::String describe (const Reading& r)
{
    return juce::String (r.seconds * 1e3, 2) + " ms for " + juce::String ((juce::int64) r.bytes) + " bytes"
        + (r.refused ? " (refused: " + r.why + ")" : juce::String());
}
} // namespace

TEST (SVGReadingCost, EveryConstructCostsInProportionToItsSizeOrIsRefusedAtOnce)
{
    constexpr double noticeable = 0.010;
    for (const auto& construct : testsupport::svgConstructs())
    {
        SCOPED_TRACE (juce::String (construct.construct) + ": " + construct.grows);
        int n = 1;
        auto small = read (construct, n);
        while (! small.refused && small.seconds <= noticeable && small.bytes < 8 * 1024 * 1024)
        {
            n *= 2;
            small = read (construct, n);
        }
        Reading large;
        large.seconds = 1e9;
        const auto inProportion = [&] { return large.seconds <= 6.0 * small.seconds || (large.refused && large.seconds <= noticeable); };
        // A cost that grows with the square of the size is 16 times at 4n; one past 6 times is
        // measured again, since a large picture's working set suffers most from a busy machine.
        for (int attempt = 0; attempt < 3 && (attempt == 0 || ! inProportion()); ++attempt)
            readInTurns (construct, n, small, large);
        std::printf ("%-20s %-75s n=%-8d %s\n%*s 4n: %s\n", construct.construct, construct.grows, n, describe (small).toRawUTF8(), 105, "",
                     describe (large).toRawUTF8());
        if (testsupport::instrumentedBuild)
            continue;
        EXPECT_TRUE (inProportion())
            << "n = " << n << ": " << describe (small) << "; 4n: " << describe (large);
    }
}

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
    drawing, in this thread's processor time, the least of three runs. */
Reading read (const testsupport::SVGConstruct& construct, int n)
{
    const auto svg = construct.make (n);
    Reading reading;
    reading.bytes = svg.size();
    reading.seconds = 1e9;
    for (int run = 0; run < 3; ++run)
    {
        juce::String why;
        const auto started = threadSeconds();
        const auto drawable = ImageDecoder::decodeSvg (svg.data(), svg.size(), &why);
        reading.seconds = std::min (reading.seconds, threadSeconds() - started);
        reading.refused = drawable == nullptr;
        reading.why = why;
        if (reading.seconds > 1.0)
            break;
    }
    return reading;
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
        const auto large = read (construct, 4 * n);
        std::printf ("%-20s %-75s n=%-8d %s\n%*s 4n: %s\n", construct.construct, construct.grows, n, describe (small).toRawUTF8(), 105, "",
                     describe (large).toRawUTF8());
        if (testsupport::instrumentedBuild)
            continue;
        EXPECT_TRUE (large.seconds <= 6.0 * small.seconds || (large.refused && large.seconds <= noticeable))
            << "n = " << n << ": " << describe (small) << "; 4n: " << describe (large);
    }
}

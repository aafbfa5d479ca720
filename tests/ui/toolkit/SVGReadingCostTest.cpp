#include "support/InstrumentedBuild.h"
#include "support/SVGConstructs.h"
#include "ui/toolkit/ImageDecoder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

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

/** What a picture costs before the framework's reader sees it: the guarded XML reading, every
    check and the making safe of its path data and embedded pictures (ImageDecoder::readSvg), in
    this thread's processor time; the least per reading of `times` readings in a row, each with
    the freeing of what it built. The host runs the first of these on every vector picture (the
    reading and the size check) before it starts the picture reader, and nothing bounds them but
    their own cost; the framework's reader after them runs only in the picture reader, whose
    processor-time limit ends it. */
void read (const std::string& svg, Reading& reading, int times = 1)
{
    juce::String why;
    bool refused = false;
    const auto started = threadSeconds();
    for (int i = 0; i < times; ++i)
        refused = ImageDecoder::readSvg (svg.data(), svg.size(), &why) == nullptr;
    reading.seconds = std::min (reading.seconds, (threadSeconds() - started) / times);
    reading.refused = refused;
    reading.why = why;
    reading.bytes = svg.size();
}

/** The least of two readings: the first picture with text loads the typefaces, which would end
    the search for a size that takes long enough at its first step. */
Reading read (const testsupport::SVGConstruct& construct, int n)
{
    Reading reading;
    reading.seconds = 1e9;
    const auto picture = construct.make (n);
    read (picture, reading);
    read (picture, reading);
    return reading;
}

/** The least of up to five runs at each size, taken in turns: a machine running other tests
    beside this one slows the processor for whole seconds at a time (shared caches, a busy sibling
    core), and sizes measured in turns see the same machine. The small picture is read four times in
    a row, so that both sizes are timed over the same span: the least of several short runs would
    otherwise find the quiet moments a long run cannot, and a busy machine would read as a cost
    that grows faster than the size. An instrumented build, whose times say nothing of the reader's,
    reads each size once. */
void readInTurns (const testsupport::SVGConstruct& construct, int n, Reading& small, Reading& large)
{
    const auto smallPicture = construct.make (n);
    const auto largePicture = construct.make (4 * n);
    const auto started = threadSeconds();
    const auto runs = testsupport::instrumentedBuild ? 1 : 5;
    for (int run = 0; run < runs && threadSeconds() - started < 1.5; ++run)
    {
        read (smallPicture, small, testsupport::instrumentedBuild ? 1 : 4);
        read (largePicture, large);
    }
}

juce::String describe (const Reading& r)
{
    return juce::String (r.seconds * 1e3, 2) + " ms for " + juce::String ((juce::int64) r.bytes) + " bytes"
        + (r.refused ? " (refused: " + r.why + ")" : juce::String());
}
} // namespace

TEST (SVGReadingCost, TheChecksOfEveryConstructCostInProportionToItsSizeOrRefuseItAtOnce)
{
    constexpr double noticeable = 0.010;
    struct Pair
    {
        const testsupport::SVGConstruct* construct;
        int n;
        Reading small, large;

        bool inProportion() const { return large.seconds <= 6.0 * small.seconds || (large.refused && large.seconds <= noticeable); }
    };
    std::vector<Pair> pairs;
    for (const auto& construct : testsupport::svgConstructs())
    {
        int n = 1;
        auto small = read (construct, n);
        while (! small.refused && small.seconds <= noticeable && small.bytes < 8 * 1024 * 1024)
        {
            n *= 2;
            small = read (construct, n);
        }
        // Both sizes from here on timed alike (see readInTurns), not with the search's single reading.
        Pair pair { &construct, n, {}, {} };
        pair.small.seconds = pair.large.seconds = 1e9;
        readInTurns (construct, n, pair.small, pair.large);
        pairs.push_back (pair);
    }
    // A cost that grows with the square of the size is 16 times at 4n. A pair past 6 times is
    // measured again a few times, seconds apart: the build or test beside this one that held one
    // size back for whole seconds has moved on by then.
    const auto allInProportion = [&] { return std::all_of (pairs.begin(), pairs.end(), [] (const Pair& p) { return p.inProportion(); }); };
    for (int round = 0; round < 3 && ! testsupport::instrumentedBuild && ! allInProportion(); ++round)
    {
        std::this_thread::sleep_for (std::chrono::seconds (2));
        for (auto& pair : pairs)
            if (! pair.inProportion())
                readInTurns (*pair.construct, pair.n, pair.small, pair.large);
    }
    for (const auto& pair : pairs)
    {
        SCOPED_TRACE (juce::String (pair.construct->construct) + ": " + pair.construct->grows);
        std::printf ("%-20s %-75s n=%-8d %s\n%*s 4n: %s\n", pair.construct->construct, pair.construct->grows, pair.n,
                     describe (pair.small).toRawUTF8(), 105, "", describe (pair.large).toRawUTF8());
        if (testsupport::instrumentedBuild)
            continue;
        EXPECT_TRUE (pair.inProportion())
            << "n = " << pair.n << ": " << describe (pair.small) << "; 4n: " << describe (pair.large);
    }
}

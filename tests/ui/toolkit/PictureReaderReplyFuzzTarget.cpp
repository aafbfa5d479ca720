// Whatever the picture reader program can hand back, as the host takes it: any end (an exit
// with any status, a signal, a kill at its time or output bound, no start at all) and any bytes
// on its output. The first byte picks the end, the second its status or signal, the rest is the
// output. Beyond crashes and runaway memory it checks that what the host accepts is a bitmap
// set the editor can draw: a bitmap at scale 1, the other its picture at scale 2, within the
// pixels the item may take, which the allowance then loses exactly.
#include "ui/toolkit/SvgPictureReader.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{
std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    std::atexit ([] { framework.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    using End = BoundedChildProcess::End;
    static constexpr End ends[] = { End::exited, End::signalled, End::timedOut, End::tooMuchOutput, End::stopped, End::notStarted };
    BoundedChildProcess::Result result;
    result.end = ends[data[0] % 6];
    result.exitCode = result.end == End::exited ? data[1] % 4 : -1;
    result.signal = result.end == End::signalled ? data[1] : 0;
    result.output.assign (reinterpret_cast<const char*> (data + 2), size - 2);

    juce::String why;
    bool keepRefusal = false;
    auto set = SvgPictureReader::fromReader (result, juce::File ("/nonexistent/reader"), &why, &keepRefusal);
    if (set.empty())
    {
        if (why.isEmpty())
            std::abort(); // a refusal always says why
        return 0;
    }
    if (! result.succeeded() || set.size() > 2 || set.count (1.0f) == 0)
        std::abort();
    const auto& base = set.at (1.0f);
    for (const auto& [scale, image] : set)
    {
        if (! image.isValid() || image.getWidth() < 1 || image.getHeight() < 1)
            std::abort();
        if (std::abs (image.getWidth() - (int) scale * base.getWidth()) > (int) scale)
            std::abort();
    }

    juce::int64 pixels = 0;
    for (const auto& [scale, image] : set)
        pixels += (juce::int64) image.getWidth() * image.getHeight();
    const juce::int64 budgets[] = { pixels - 1, pixels, 16 * 1024 * 1024 };
    for (const auto budget : budgets)
    {
        auto allowance = budget;
        const auto kept = SvgPictureReader::withinAllowance (set, allowance);
        if (kept.empty() != (budget < pixels) || allowance != (kept.empty() ? budget : budget - pixels))
            std::abort();
    }
    return 0;
}

// Whatever the picture reader program can hand back, as the host takes it: any end (an exit
// with any status, a signal, a kill at its time or output bound, no start at all, an end the
// system could not tell), whether it was given its whole input, which read it was (a first or a
// confirming one), and any bytes on its output. The first byte picks the end (its low bits),
// whether the input went whole (0x80 clear) and the read (0x40 set: confirming), the second its
// status or signal, the third the item's allowance, the rest is the output. Beyond crashes and
// runaway memory it checks that what the host accepts is a bitmap set the editor can draw: a
// bitmap at scale 1, the other its picture at scale 2, within the pixels the item may still
// take, which the allowance then loses exactly, and only after the reader said it took its
// input; and that the keep rule keeps a refusal only for an end the system told, after that
// mark, that is the picture's own, a limit only when the confirming read met it, and confirms
// only a first read's limit or wall time.
#include "ui/toolkit/SvgPictureReader.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <limits>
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
    if (size < 3)
        return 0;
    using End = BoundedChildProcess::End;
    using Verdict = SvgPictureReader::Verdict;
    static constexpr End ends[] = { End::exited, End::signalled, End::timedOut, End::tooMuchOutput,
                                    End::stopped, End::notStarted, End::unknown };
    BoundedChildProcess::Result result;
    result.end = ends[(data[0] & 0x3f) % 7];
    result.inputWhole = (data[0] & 0x80) == 0;
    const auto read = (data[0] & 0x40) != 0 ? SvgPictureReader::Read::confirming : SvgPictureReader::Read::first;
    result.exitCode = result.end == End::exited ? data[1] % 8 : -1;
    result.signal = result.end == End::signalled ? data[1] : 0;
    result.output.assign (reinterpret_cast<const char*> (data + 3), size - 3);
    // From nothing left up to far more than an item may take.
    const juce::int64 budget = data[2] == 0xff ? std::numeric_limits<juce::int64>::max() : (juce::int64) data[2] * data[2] * 64;

    const bool taken = result.inputWhole && PictureReaderReply::tookItsInput (result.output);
    juce::String why;
    auto verdict = Verdict::drawn;
    auto allowance = budget;
    auto set = SvgPictureReader::fromReader (result, juce::File ("/nonexistent/reader"), allowance, &why, &verdict, nullptr, read);
    if (set.empty())
    {
        if (why.isEmpty() || allowance != budget || verdict == Verdict::drawn)
            std::abort(); // a refusal always says why, takes nothing and is not kept as drawn
        const bool limit = (result.end == End::exited && result.exitCode == SvgPictureReader::memoryLimitStatus)
                           || (result.end == End::signalled && result.signal == SIGXCPU);
        const bool firstRead = read == SvgPictureReader::Read::first;
        switch (verdict)
        {
            case Verdict::refused:
                // The picture's own end: after its whole input, told by the system, not a kill
                // from outside nor a limit.
                if (! taken || limit || ! (result.end == End::exited || result.end == End::signalled)
                    || (result.end == End::signalled && (result.signal == SIGKILL || result.signal == SIGTERM || result.signal == SIGHUP)))
                    std::abort();
                break;
            case Verdict::toConfirm:
                // A first read's limit, or the host's wall time, after its whole input.
                if (! taken || ! firstRead || ! (limit || result.end == End::timedOut))
                    std::abort();
                break;
            case Verdict::refusedAtLimit:
                // Only the confirming read's own limit is kept.
                if (! taken || firstRead || ! limit)
                    std::abort();
                break;
            case Verdict::drawn:
            case Verdict::refusedForNow:
                break;
        }
        return 0;
    }
    // Shown, whatever the end: a whole reply after the mark.
    if (! taken || verdict != Verdict::drawn || set.size() > 2 || set.count (1.0f) == 0)
        std::abort();
    const auto& base = set.at (1.0f);
    for (const auto& [scale, image] : set)
    {
        if (! image.isValid() || image.getWidth() < 1 || image.getHeight() < 1)
            std::abort();
        if (std::abs (image.getWidth() - (int) scale * base.getWidth()) > 1
            || std::abs (image.getHeight() - (int) scale * base.getHeight()) > 1)
            std::abort();
    }

    juce::int64 pixels = 0;
    for (const auto& [scale, image] : set)
        pixels += (juce::int64) image.getWidth() * image.getHeight();
    if (pixels > budget || allowance != budget - pixels)
        std::abort();
    return 0;
}

#pragma once

#include "ui/toolkit/SvgPictureReader.h"

#include <string>

/** What the host says of a vector picture whose reading the picture reader program's limits
    ended (SvgPictureReader): its own processor-time limit (a picture that costs more is ended
    there), its memory limit, which a picture that takes memory as fast as it works may meet
    first on a machine that gives it memory faster (the longer read that confirms a limit meets
    it more often), or the host's wall-time kill, which comes first only on a machine too busy to
    give the reader its processor time within the wall time. A first read's such end is refused
    for now and read once more to confirm it; a confirmed limit is kept. Thread contract:
    constants; any thread. */
namespace testsupport
{
inline const std::string readerEndedByItsProcessorLimit = "the picture reader refused it: it was ended by signal 24 (CPU time limit exceeded)";
inline const std::string readerEndedByItsProcessorLimitForNow = readerEndedByItsProcessorLimit + SvgPictureReader::confirmedLater;
inline const std::string readerEndedByItsMemoryLimit = "the picture reader refused it: it needs more memory than the reader may take";
inline const std::string readerEndedByItsMemoryLimitForNow = readerEndedByItsMemoryLimit + SvgPictureReader::confirmedLater;
inline const std::string readerStoppedAtItsWallTime = "the picture reader refused it: it took longer than its time and was stopped";
inline const std::string readerStoppedAtItsWallTimeForNow = readerStoppedAtItsWallTime + SvgPictureReader::confirmedLater;

/** Whether the text holds one of them, after the given text (the start of the line that names
    the picture). */
inline bool saysTheReaderWasEndedAtItsLimit (const std::string& text, const std::string& after = {})
{
    return text.find (after + readerEndedByItsProcessorLimit) != std::string::npos
        || text.find (after + readerEndedByItsMemoryLimit) != std::string::npos
        || text.find (after + readerStoppedAtItsWallTime) != std::string::npos;
}

/** Whether `said` is `expected`, or `expected` with the processor-time limit it names replaced by
    another end at a limit (the memory limit; the wall time, which only a first read meets). */
inline bool isTheSameEndAtALimit (const std::string& said, const std::string& expected)
{
    if (said == expected)
        return true;
    const auto at = expected.find (readerEndedByItsProcessorLimit);
    if (at == std::string::npos)
        return false;
    for (const auto* other : { &readerEndedByItsMemoryLimit, &readerStoppedAtItsWallTime })
        if (said == std::string (expected).replace (at, readerEndedByItsProcessorLimit.size(), *other))
            return true;
    return false;
}
} // namespace testsupport

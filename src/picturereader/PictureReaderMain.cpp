// The picture reader: reads one SVG picture from content in a process of its own and writes
// its bitmaps to standard output (PictureReaderReply). The plug-in starts it for every vector
// picture that comes from disk or a download (SvgPictureReader); whatever the framework's reader
// does with a hostile picture, a crash, a stack overflow or minutes of work, ends here and not
// in the host.

#include "platform/RegularFileInputStream.h"
#include "processor/foundation/GuardedXMLReader.h"
#include "ui/toolkit/EmbeddedTypeface.h"
#include "ui/toolkit/SvgPictureReader.h"
#include "ui/toolkit/SvgPictureRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace juce
{
// The framework's hook through which a font finds its typeface. A look-and-feel sets it to ask
// the default look-and-feel, whose making brings up the desktop: a connection to an X display
// (":0" when none is named) and a child process that asks for the theme. Neither belongs in a
// reader of untrusted pictures.
using GetTypefaceForFont = Typeface::Ptr (*) (const Font&);
extern GetTypefaceForFont juce_getTypefaceForFont;
} // namespace juce

namespace
{
constexpr rlim_t addressSpaceBytes = rlim_t (1) << 30;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif
/** A sanitized build (the test trees') does the same work several times slower. */
constexpr rlim_t processorSeconds = sanitized ? 5 : 1;

/** Limits set before the file is read, so that no picture runs past them: processor time (past
    it the kernel ends the process), memory (an allocation past it fails), no core file, no file
    written. A sanitizer reserves terabytes of address space for its shadow, so its builds keep
    only the other limits. */
bool limitThisProcess()
{
    const auto set = [] (int resource, rlim_t soft, rlim_t hard) {
        const rlimit limit { soft, hard };
        return ::setrlimit (resource, &limit) == 0;
    };
    // Not dumpable: no core file even where the system pipes cores to a handler, and no other
    // process of the user may attach to it. (A sanitizer's leak check attaches to the process's
    // own threads at its end, which that would forbid.)
    bool ok = sanitized || ::prctl (PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    ok = set (RLIMIT_CPU, processorSeconds, processorSeconds + 1) && ok;
    ok = set (RLIMIT_CORE, 0, 0) && ok;
    ok = set (RLIMIT_FSIZE, 0, 0) && ok;
    if (! sanitized)
        ok = set (RLIMIT_AS, addressSpaceBytes, addressSpaceBytes) && ok;
    return ok;
}

bool writeAll (const std::string& bytes)
{
    size_t written = 0;
    while (written < bytes.size())
    {
        const auto count = ::write (STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
        if (count <= 0)
            return false;
        written += (size_t) count;
    }
    return true;
}

/** Every text in the editor's typeface, whatever the font asks for, as the editor's default
    look-and-feel gives it (AKDefaultLookAndFeel). */
juce::Typeface::Ptr editorsTypeface (const juce::Font&)
{
    static const auto typeface = createEmbeddedTypeface();
    return typeface;
}

/** Standard error is for a person who runs the reader by hand: the plug-in starts it with
    /dev/null there. The reason of a refusal goes to standard output too, where the plug-in reads
    it and logs it with the picture's name. */
int fail (const juce::String& why, int status)
{
    std::fprintf (stderr, "%s\n", why.toRawUTF8());
    if (status == SvgPictureReader::refusedStatus)
        writeAll (why.toStdString());
    return status;
}
} // namespace

int main (int argc, char* argv[])
{
    if (! limitThisProcess())
        return fail ("could not limit itself", SvgPictureReader::setUpFailedStatus);
    if (argc != 2)
        return fail ("usage: aurelith-picture-reader PICTURE.svg", SvgPictureReader::setUpFailedStatus);

    juce::MemoryBlock bytes;
    if (RegularFileInputStream::readWhole (juce::File (juce::String::fromUTF8 (argv[1])),
                                           (juce::int64) GuardedXMLReader::picture.maximumBytes, bytes)
        != RegularFileInputStream::Outcome::ok)
        return fail ("the picture is not a regular file of a picture's size", SvgPictureReader::refusedStatus);

    const juce::ScopedJuceInitialiser_GUI framework;
    juce::juce_getTypefaceForFont = editorsTypeface;
    juce::String whyNot;
    const auto reply = SvgPictureRenderer::render (bytes.getData(), bytes.getSize(), &whyNot);
    if (reply.empty())
        return fail (whyNot, SvgPictureReader::refusedStatus);
    return writeAll (reply) ? 0 : fail ("could not write its reply", SvgPictureReader::setUpFailedStatus);
}

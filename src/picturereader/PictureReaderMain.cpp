// The picture reader: reads one SVG picture from content in a process of its own and writes
// its bitmaps to standard output (PictureReaderReply). The plug-in starts it for every vector
// picture that comes from disk or a download (SvgPictureReader); whatever the framework's reader
// does with a hostile picture, a crash, a stack overflow or minutes of work, ends here and not
// in the host, and what it may do meanwhile is confined (ReaderConfinement). With the one
// argument SvgPictureReader::confirmingArgument it reads the picture again to confirm a first
// read's end at a limit: more processor time, at a lower priority.

#include "picturereader/ReaderConfinement.h"
#include "processor/foundation/GuardedXMLReader.h"
#include "ui/toolkit/EmbeddedTypeface.h"
#include "ui/toolkit/SvgPictureReader.h"
#include "ui/toolkit/SvgPictureRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

namespace juce
{
// The framework's hook through which a font finds its typeface. A look-and-feel sets it to ask
// the default look-and-feel, whose making brings up the desktop: a connection to an X display
// and a child process that asks for the theme. Neither belongs in a reader of untrusted
// pictures.
using GetTypefaceForFont = Typeface::Ptr (*) (const Font&);
extern GetTypefaceForFont juce_getTypefaceForFont;
} // namespace juce

#if defined(__SANITIZE_ADDRESS__)
/** A sanitized reader (the test trees') ends as the shipped one does. Its leak check at the end
    stops the process's threads through a tracing child, and its crash handler reads the process's
    maps and symbols from files to report: calls the confined reader may not make, which would
    end it with SIGSYS in their stead. A crash is left to its signal, and the leak check to the
    libraries' own tests, where the reader's code is checked. */
extern "C" __attribute__ ((visibility ("default"), used)) const char* __asan_default_options()
{
    return "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:symbolize=0";
}
#endif

namespace
{
bool writeAll (int fd, const char* data, size_t size)
{
    size_t written = 0;
    while (written < size)
    {
        const auto count = ::write (fd, data + written, size - written);
        if (count <= 0)
            return false;
        written += (size_t) count;
    }
    return true;
}

/** The reason goes to standard output too: a refusal is logged by the host with the reason it
    gives. */
int fail (const std::string& why, int status)
{
    writeAll (STDERR_FILENO, (why + "\n").data(), why.size() + 1);
    if (status == SvgPictureReader::refusedStatus)
        writeAll (STDOUT_FILENO, why.data(), why.size());
    return status;
}

/** Every text in the editor's typeface, whatever the font asks for, as the editor's default
    look-and-feel gives it (AKDefaultLookAndFeel). */
juce::Typeface::Ptr editorsTypeface (const juce::Font&)
{
    static const auto typeface = createEmbeddedTypeface();
    return typeface;
}

/** The editor's typeface, made before the reader is confined, from the bytes compiled in and
    without the framework's font list (createEmbeddedTypeface), and every font resolved to it:
    nothing in the reader reads the system's font configuration or opens a font file, which
    the confinement would end it for. */
void prepareTheTypeface()
{
    juce::juce_getTypefaceForFont = editorsTypeface;
    editorsTypeface ({});
}

/** An allocation past the memory limit is the picture's doing: it ends the reader with a status
    of its own, not the crash that a failed allocation would cause further on. */
[[noreturn]] void outOfMemory()
{
    static const char why[] = "the picture needs more memory than the reader may take\n";
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, why, sizeof (why) - 1);
    ::_exit (SvgPictureReader::memoryLimitStatus);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define AURELITH_SANITIZED_READER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define AURELITH_SANITIZED_READER 1
#endif
#endif

#if ! defined(AURELITH_SANITIZED_READER)
// Every allocation of the reader, the libraries' too, comes through these. One that fails is the
// memory limit, and ends the reader as a failed operator new does: left to its caller, the
// framework's containers (which do not check) crash on it a moment later, and whether that
// SIGSEGV comes depends on how far this machine got within the processor limit; it would be kept
// as the picture's crash. (A sanitizer's build keeps its own allocator, and runs with no memory
// limit.)
extern "C"
{
void* __libc_malloc (size_t bytes);
void* __libc_calloc (size_t count, size_t bytes);
void* __libc_realloc (void* block, size_t bytes);

__attribute__ ((visibility ("default"))) void* malloc (size_t bytes) noexcept
{
    void* const block = __libc_malloc (bytes);
    if (block == nullptr && bytes != 0)
        outOfMemory();
    return block;
}

__attribute__ ((visibility ("default"))) void* calloc (size_t count, size_t bytes) noexcept
{
    void* const block = __libc_calloc (count, bytes);
    if (block == nullptr && count != 0 && bytes != 0)
        outOfMemory();
    return block;
}

__attribute__ ((visibility ("default"))) void* realloc (void* block, size_t bytes) noexcept
{
    void* const moved = __libc_realloc (block, bytes);
    if (moved == nullptr && bytes != 0)
        outOfMemory();
    return moved;
}
}
#endif

namespace
{
/** The picture from standard input, as the host sends it (SvgPictureReader::request): its
    length, then its bytes, then the end. Anything else is input it was not given whole. */
bool readInput (std::string& picture)
{
    const auto readUpTo = [] (char* into, size_t wanted) {
        size_t got = 0;
        while (got < wanted)
        {
            const auto count = ::read (STDIN_FILENO, into + got, wanted - got);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            got += (size_t) count;
        }
        return got;
    };

    unsigned char header[SvgPictureReader::requestHeaderBytes];
    if (readUpTo (reinterpret_cast<char*> (header), sizeof (header)) != sizeof (header))
        return false;
    size_t length = 0;
    for (size_t i = 0; i < sizeof (header); ++i)
        length |= (size_t) header[i] << (8 * i);
    if (length > GuardedXMLReader::picture.maximumBytes)
        return false;
    picture.resize (length);
    char beyond = 0;
    return readUpTo (picture.data(), length) == length && readUpTo (&beyond, 1) == 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const bool confirming = argc == 2 && std::strcmp (argv[1], SvgPictureReader::confirmingArgument) == 0;
    if (! ReaderConfinement::limitResources (confirming ? SvgPictureReader::Read::confirming : SvgPictureReader::Read::first))
        return fail ("could not limit itself", SvgPictureReader::setUpFailedStatus);
    if (argc != 1 && ! confirming)
        return fail ("usage: aurelith-picture-reader [" + std::string (SvgPictureReader::confirmingArgument) + "] < REQUEST",
                     SvgPictureReader::setUpFailedStatus);

    std::set_new_handler (outOfMemory);
    prepareTheTypeface();
    if (! ReaderConfinement::allowOnlyDrawing())
        return fail ("could not confine itself", SvgPictureReader::setUpFailedStatus);

    std::string picture;
    if (! readInput (picture))
        return fail ("its input was not a whole picture", SvgPictureReader::inputIncompleteStatus);
    // The host counts the picture as given only now: an end before this, whatever its signal or
    // status, is not the picture's.
    if (! writeAll (STDOUT_FILENO, PictureReaderReply::inputTaken, sizeof (PictureReaderReply::inputTaken)))
        return fail ("could not write its reply", SvgPictureReader::setUpFailedStatus);

    juce::String whyNot;
    std::string reply;
    try
    {
        reply = SvgPictureRenderer::render (picture.data(), picture.size(), &whyNot);
    }
    catch (const std::bad_alloc&)
    {
        outOfMemory();
    }
    if (reply.empty())
        return fail (whyNot.toStdString(), SvgPictureReader::refusedStatus);
    return writeAll (STDOUT_FILENO, reply.data(), reply.size()) ? 0
                                                              : fail ("could not write its reply", SvgPictureReader::setUpFailedStatus);
}

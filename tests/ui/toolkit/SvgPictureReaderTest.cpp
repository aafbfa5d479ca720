#include "ui/toolkit/SvgPictureReader.h"

#include "ui/toolkit/AKDefaultLookAndFeel.h"
#include "ui/toolkit/MRImagesContainer.h"

#include "ui/toolkit/PictureCache.h"

#include "processor/foundation/LogList.h"
#include "support/ChildProcesses.h"
#include "support/HostThatLearnsNoEnd.h"
#include "support/PictureCacheEntry.h"
#include "support/PlainPng.h"
#include "support/StandInReader.h"
#include "support/TemporaryFolder.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <set>
#include <thread>

namespace svgpicturereadertest
{
namespace
{

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::String svg (const juce::String& size, const juce::String& body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " + size + ">" + body + "</svg>";
}

/** Each test reads with an empty cache of its own and the tree's reader. */
class SvgPictureReaderTest : public ::testing::Test
{
protected:
    SvgPictureReaderTest()
    {
        // No confirming read of another test's picture starts a reader while this one counts.
        SvgPictureReader::stopConfirmationsForTesting();
        SvgPictureReader::setCacheFolderForTesting (cache.get());
        SvgPictureReader::setProgramForTesting (juce::File (AURELITH_PICTURE_READER));
    }
    ~SvgPictureReaderTest() override
    {
        SvgPictureReader::stopConfirmationsForTesting();
        SvgPictureReader::setProgramForTesting (juce::File (AURELITH_PICTURE_READER));
    }

    testsupport::TemporaryFolder cache;

    /** What the cache holds for the bytes now (read with the most an item may take). */
    static SvgPictureReader::Kept kept (const juce::MemoryBlock& bytes, juce::String* why = nullptr)
    {
        auto allowance = MRImagesContainer::itemPixelBudget;
        AKImage::BitmapSet set;
        return SvgPictureReader::lookUp (bytes, allowance, set, why);
    }

    /** The cache entry of the bytes, as the reader keeps it. */
    juce::File entryOf (const juce::MemoryBlock& bytes, PictureCache::Kind kind) const
    {
        return testsupport::pictureCacheEntry (cache.get(), bytes, kind);
    }

    /** A stand-in reader: a shell script in the test's folder (it gets no PATH, so it names every
        program by its path). $reader names the real reader; $1 is the confirming read's argument
        on that read. */
    juce::File standIn (const juce::String& name, const juce::String& script) const
    {
        const auto file = cache.child ("stand-ins/" + name);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("#!/bin/sh\nreader='" AURELITH_PICTURE_READER "'\n" + script + "\n", false, false, "\n");
        file.setExecutePermission (true);
        return file;
    }

    /** A file holding the bytes, for a stand-in to hand back. */
    juce::File fileWith (const juce::String& name, const std::string& bytes) const
    {
        const auto file = cache.child ("stand-ins/" + name);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }
};

/** The growth of the process's peak resident memory while `work` runs (the peak is reset before). */
juce::int64 peakGrowthOf (const std::function<void()>& work)
{
    const auto peak = [] {
        juce::StringArray lines;
        lines.addLines (juce::File ("/proc/self/status").loadFileAsString());
        for (const auto& line : lines)
            if (line.startsWith ("VmHWM:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
        return (juce::int64) 0;
    };
    if (const int fd = ::open ("/proc/self/clear_refs", O_WRONLY); fd >= 0)
    {
        [[maybe_unused]] const auto written = ::write (fd, "5", 1);
        ::close (fd);
    }
    const auto before = peak();
    work();
    return peak() - before;
}

/** The picture as the editor drew it in its own process before: the framework's reader and its
    drawing at the display scale, text in the editor's typeface. */
juce::Image drawnInProcess (const juce::String& text, int scale)
{
    const juce::SharedResourcePointer<AKDefaultLookAndFeel> editorsTypeface;
    const auto xml = juce::parseXML (text);
    const std::shared_ptr<juce::Drawable> drawable (juce::Drawable::createFromSVG (*xml));
    const AKImage picture (drawable);
    juce::Image image (juce::Image::ARGB, juce::roundToInt (picture.getWidth()) * scale, juce::roundToInt (picture.getHeight()) * scale, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) scale));
    drawable->draw (g, 1.0f);
    return image;
}

/** The largest difference of any channel of any pixel, or 256 for images of other sizes; the
    mean difference of all channels in `mean` when given. */
int largestDifference (const juce::Image& a, const juce::Image& b, double* mean = nullptr)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return 256;
    int largest = 0;
    double sum = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            // Both premultiplied: the PNG between them carries straight alpha, so a
            // translucent pixel may come back one or two steps off.
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            for (const auto& [u, v] : { std::pair { p.getAlpha(), q.getAlpha() }, { p.getRed(), q.getRed() },
                                       { p.getGreen(), q.getGreen() }, { p.getBlue(), q.getBlue() } })
            {
                largest = std::max (largest, std::abs ((int) u - (int) v));
                sum += std::abs ((int) u - (int) v);
            }
        }
    if (mean != nullptr)
        *mean = sum / (4.0 * a.getWidth() * a.getHeight());
    return largest;
}

struct Picture
{
    const char* name;
    juce::String text;
};

const Picture validPictures[] = {
    { "Shapes", svg ("width=\"64\" height=\"40\"", "<rect x=\"4\" y=\"4\" width=\"30\" height=\"20\" fill=\"#96be0d\"/>"
                                                     "<circle cx=\"48\" cy=\"24\" r=\"12\" fill=\"none\" stroke=\"#d9d9d9\" stroke-width=\"3\"/>") },
    { "Gradient", svg ("width=\"80\" height=\"50\"", "<defs><linearGradient id=\"g\" x1=\"0\" x2=\"1\"><stop offset=\"0\" stop-color=\"#383838\"/>"
                                                       "<stop offset=\"1\" stop-color=\"#96be0d\" stop-opacity=\"0.5\"/></linearGradient></defs>"
                                                       "<rect width=\"80\" height=\"50\" rx=\"8\" fill=\"url(#g)\"/>") },
    { "ClipPath", svg ("width=\"60\" height=\"60\"", "<defs><clipPath id=\"c\"><circle cx=\"30\" cy=\"30\" r=\"22\"/></clipPath></defs>"
                                                       "<g clip-path=\"url(#c)\"><rect width=\"60\" height=\"30\" fill=\"#d9d9d9\"/>"
                                                       "<rect y=\"30\" width=\"60\" height=\"30\" fill=\"#999999\"/></g>") },
    { "Text", svg ("width=\"120\" height=\"30\"", "<text x=\"4\" y=\"20\" font-size=\"14\" fill=\"#d9d9d9\">Hall 7 <tspan fill=\"#96be0d\">live</tspan></text>") },
    { "ViewBoxOffAndScaled", svg ("width=\"50\" height=\"30\" viewBox=\"-10 -10 100 60\"", "<path d=\"M0 0 L80 0 L40 40 Z\" fill=\"#96be0d\" opacity=\"0.7\"/>") },
};

class ValidPictures : public SvgPictureReaderTest, public ::testing::WithParamInterface<Picture>
{
};

TEST_P (ValidPictures, AreDrawnAsTheEditorDrewThemInItsOwnProcessAtEveryScale)
{
    auto allowance = MRImagesContainer::itemPixelBudget;
    juce::String why;
    const auto set = SvgPictureReader::read (bytesOf (GetParam().text), allowance, &why);
    ASSERT_EQ (set.size(), 2u) << why;
    for (const int scale : { 1, 2 })
    {
        const auto expected = drawnInProcess (GetParam().text, scale);
        // Both premultiplied, with straight alpha in the PNG between them: a faint pixel may
        // come back a few steps off, never the picture as a whole.
        double mean = 0.0;
        EXPECT_LE (largestDifference (set.at ((float) scale), expected, &mean), 4) << "scale " << scale;
        EXPECT_LT (mean, 1.0) << "scale " << scale;
    }
}

INSTANTIATE_TEST_SUITE_P (Pictures, ValidPictures, ::testing::ValuesIn (validPictures),
                          [] (const auto& info) { return std::string (info.param.name); });

struct Hostile
{
    const char* name;
    juce::String text;
    const char* reason;
};

/** Minutes of the framework's reader: behind a decoy of the clip path's id, which the checks
    before it take for the clip path, every shape reads the real one's style sheet again. */
juce::String styleSheetBehindADecoyId()
{
    juce::String sheet = "<style>";
    for (int i = 0; sheet.length() < 60000; ++i)
        sheet << ".k" << i << "{fill:#" << juce::String::toHexString (i % 4096).paddedLeft ('0', 3) << "}";
    sheet << "</style>";
    juce::String shapes;
    for (int i = 0; i < 1000; ++i)
        shapes << "<rect class=\"k" << i << "\" width=\"1\" height=\"1\"/>";
    return svg ("width=\"10\" height=\"10\"", "<g><g id=\"c\"/></g><g clip-path=\"url(#c)\"><clipPath id=\"c\">" + sheet
                                                    + "<rect width=\"5\" height=\"5\"/></clipPath>" + shapes + "</g>");
}

const Hostile hostilePictures[] = {
    // A decoy id before a clip path that refers to itself: the framework's search recurses
    // until the stack is gone.
    { "ClipPathBehindADecoyId",
      svg ("width=\"10\" height=\"10\"", "<g><g id=\"c\"/></g><g clip-path=\"url(#c)\"><clipPath id=\"c\"><g><rect width=\"1\" height=\"1\"/></g>"
                                          "</clipPath><rect width=\"1\" height=\"1\"/></g>"),
      "the picture reader refused it: it was ended by signal" },
    // Refused by the reader's own checks, which say why.
    { "NotEvenXml", "<svg width=\"10\"", "at byte" },
};

class HostilePictures : public SvgPictureReaderTest, public ::testing::WithParamInterface<Hostile>
{
};

TEST_P (HostilePictures, AreRefusedWithTheReasonAndKeptAsRefused)
{
    auto allowance = MRImagesContainer::itemPixelBudget;
    juce::String why;
    const auto bytes = bytesOf (GetParam().text);
    EXPECT_TRUE (SvgPictureReader::read (bytes, allowance, &why).empty());
    EXPECT_TRUE (why.contains (GetParam().reason)) << why;
    EXPECT_EQ (allowance, MRImagesContainer::itemPixelBudget);

    // Read once per change: the same bytes again start no process and give the same reason.
    // A first read that met its limit instead (a sanitized reader may, before its stack runs
    // out) is read once more to confirm that; what that read keeps is what comes back then.
    const bool confirmed = why.contains (SvgPictureReader::confirmedLater);
    if (confirmed)
    {
        ASSERT_TRUE (SvgPictureReader::waitForConfirmations (SvgPictureReader::confirmingWallMilliseconds));
    }
    const auto started = SvgPictureReader::processesStarted();
    juce::String again;
    EXPECT_TRUE (SvgPictureReader::read (bytes, allowance, &again).empty());
    EXPECT_TRUE (confirmed ? again.contains (GetParam().reason) : again == why) << again << "\n" << why;
    EXPECT_EQ (SvgPictureReader::processesStarted(), started);
}

INSTANTIATE_TEST_SUITE_P (Pictures, HostilePictures, ::testing::ValuesIn (hostilePictures),
                          [] (const auto& info) { return std::string (info.param.name); });

/** The reader processes this process has started that run now, by pid: the program's, or the
    stand-ins' (scripts named "reader"). */
std::vector<int> runningReaders (const juce::String& name = "aurelith-pict")
{
    return testsupport::childrenNamed (name);
}

TEST_F (SvgPictureReaderTest, AReaderIsConfinedWhileItReadsAndItsProcessorLimitIsKeptOnceConfirmed)
{
    // The real reader reads first; the read that confirms its end is a stand-in that meets its
    // limit too (the real one's confirming read is watched below, and through the bundle).
    SvgPictureReader::setProgramForTesting (standIn ("confirmed", "if [ \"$1\" = " + juce::String (SvgPictureReader::confirmingArgument) + " ]; then\n"
                                                     + juce::String (testsupport::standInTakesItsInput()) + "kill -XCPU $$\nfi\nexec \"$reader\""));
    const auto bytes = bytesOf (styleSheetBehindADecoyId());
    auto allowance = MRImagesContainer::itemPixelBudget;
    juce::String why;
    std::atomic<bool> done { false };
    std::thread reading ([&] {
        SvgPictureReader::read (bytes, allowance, &why);
        done = true;
    });
    // Its status as long as it runs: a reader seen only before it confined itself shows none.
    std::set<juce::String> seen;
    while (! done)
    {
        for (const auto pid : runningReaders())
        {
            juce::StringArray lines;
            lines.addLines (testsupport::procFileOf (pid, "status"));
            for (const auto& line : lines)
                if (line.startsWith ("Seccomp:") || line.startsWith ("NoNewPrivs:"))
                    seen.insert (line.removeCharacters (" \t"));
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    reading.join();
    EXPECT_EQ (seen.count ("Seccomp:2"), 1u);
    EXPECT_EQ (seen.count ("NoNewPrivs:1"), 1u);

    // Its own processor limit ends it, and once the second read meets its limit too that is the
    // picture's doing; the host's wall-time kill (a loaded machine) is not, and is read again.
    const bool limit = why.contains ("signal " + juce::String (SIGXCPU)) || why.contains ("more memory");
    ASSERT_TRUE (limit || why.contains ("longer than its time")) << why;
    ASSERT_TRUE (SvgPictureReader::waitForConfirmations (SvgPictureReader::confirmingWallMilliseconds));
    EXPECT_EQ (kept (bytes), limit ? SvgPictureReader::Kept::refusal : SvgPictureReader::Kept::nothing) << why;
    EXPECT_EQ (entryOf (bytes, PictureCache::Kind::refusedAtLimit).existsAsFile(), limit);
}

/** The picture readers that run now below this process, children of its children included. */
std::vector<int> readersBelowThisProcess()
{
    const auto parentOf = [] (int pid) {
        const auto stat = testsupport::procFileOf (pid, "stat");
        const auto afterName = stat.rfind (')');
        return afterName == std::string::npos ? 0 : std::atoi (stat.c_str() + afterName + 4);
    };
    std::vector<int> readers;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().getIntValue();
        if (pid <= 0 || ! juce::String (testsupport::procFileOf (pid, "comm")).startsWith ("aurelith-pict"))
            continue;
        for (int above = parentOf (pid), steps = 0; above > 1 && steps < 8; above = parentOf (above), ++steps)
            if (above == (int) ::getpid())
            {
                readers.push_back (pid);
                break;
            }
    }
    return readers;
}

TEST_F (SvgPictureReaderTest, TheReaderAsksToBeEndedFirstAndAConfirmingReaderTakesMoreTimeAtALowerPriority)
{
    // The real reader, its request held back a second by the stand-in: as it waits for it, its
    // limits are set. The confirming read follows a first read that ends at its limit.
    const auto slowly = juce::String ("{ /bin/sleep 1; /bin/cat; } | exec \"$reader\" \"$@\"");
    const auto confirmingArgument = juce::String (SvgPictureReader::confirmingArgument);
    const auto ownNiceness = ::getpriority (PRIO_PROCESS, 0);
    for (const bool confirming : { false, true })
    {
        SCOPED_TRACE (confirming ? "a confirming read" : "a first read");
        SvgPictureReader::setProgramForTesting (
            confirming ? standIn ("limit-then-slow", "if [ \"$1\" != " + confirmingArgument + " ]; then\n" + juce::String (testsupport::standInTakesItsInput())
                                                         + "kill -XCPU $$\nfi\n" + slowly)
                       : standIn ("slow", slowly));
        std::atomic<bool> done { false };
        juce::String why;
        std::thread reading ([&] {
            auto allowance = MRImagesContainer::itemPixelBudget;
            SvgPictureReader::read (bytesOf (validPictures[confirming ? 1 : 0].text), allowance, &why);
            done = true;
        });
        long processorSeconds = -1, niceness = -100, oomScoreAdjustment = -1;
        // The confirming read runs after the first one has returned.
        while (! done || ! SvgPictureReader::waitForConfirmations (0))
        {
            for (const auto pid : readersBelowThisProcess())
            {
                const juce::String limits (testsupport::procFileOf (pid, "limits")), stat (testsupport::procFileOf (pid, "stat")),
                    oom (testsupport::procFileOf (pid, "oom_score_adj"));
                if (limits.isEmpty() || stat.isEmpty() || oom.isEmpty())
                    continue; // gone meanwhile
                processorSeconds = limits.fromFirstOccurrenceOf ("Max cpu time", false, false).trim().getLargeIntValue();
                juce::StringArray fields;
                fields.addTokens (stat.fromLastOccurrenceOf (")", false, false), " ", {});
                niceness = fields[17].getLargeIntValue(); // the 19th field of proc(5), the 17th after the name
                oomScoreAdjustment = oom.trim().getLargeIntValue();
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        reading.join();
        EXPECT_EQ (processorSeconds, SvgPictureReader::processorSeconds * (confirming ? SvgPictureReader::confirmingProcessorFactor : 1)) << why;
        EXPECT_EQ (niceness, confirming ? std::max (ownNiceness, SvgPictureReader::confirmingNiceness) : ownNiceness);
        EXPECT_EQ (oomScoreAdjustment, 1000);
    }
}

/** What the cache holds for a picture after a read, by its entries. */
enum class Entry
{
    none,
    drawn,
    refusal,
    limitRefusal
};

/** A reader's end, made by a stand-in, and what becomes of the picture: shown or refused with a
    reason by the read, and what is kept once any read that confirms it has ended.
    `hostLearnsNoEnd`: read in a host that reaps every child on a kernel that keeps no end of a
    reaped one. */
struct End
{
    const char* name;
    juce::String script;
    Entry kept;
    const char* reason; ///< empty: shown
    bool hostLearnsNoEnd = false;
};

/** The stand-in's lines: after it took its input and said so, or before. */
juce::String taken (const char* then) { return juce::String (testsupport::standInTakesItsInput()) + then; }
/** Lines for the confirming read only; the first read goes on after them. */
juce::String whenConfirming (const char* then) { return "if [ \"$1\" = " + juce::String (SvgPictureReader::confirmingArgument) + " ]; then " + then + "; fi\n"; }

const End ends[] = {
    // The picture's own end, once it took the picture: kept.
    { "ItsOwnRefusal", taken ("printf 'an unknown element'; exit 2"), Entry::refusal, "an unknown element" },
    { "ACrashAfterItTookThePicture", taken ("kill -SEGV $$"), Entry::refusal, "signal 11" },
    { "ABusError", taken ("kill -BUS $$"), Entry::refusal, "signal 7" },
    { "AnIllegalInstruction", taken ("kill -ILL $$"), Entry::refusal, "signal 4" },
    { "AnArithmeticFault", taken ("kill -FPE $$"), Entry::refusal, "signal 8" },
    { "AnAbort", taken ("kill -ABRT $$"), Entry::refusal, "signal 6" },
    { "AForbiddenCall", taken ("kill -SYS $$"), Entry::refusal, "a call the reader may not make" },
    // Its limits: refused for now, and kept only when the confirming read meets them too.
    { "ItsProcessorLimitConfirmed", taken ("kill -XCPU $$"), Entry::limitRefusal, "signal 24" },
    { "ItsMemoryLimitConfirmed", taken ("exit 4"), Entry::limitRefusal, "more memory" },
    { "ItsProcessorLimitNotConfirmed", whenConfirming ("exec \"$reader\" \"$@\"") + taken ("kill -XCPU $$"), Entry::drawn, "signal 24" },
    { "ItsProcessorLimitThenAKillWhileConfirming", whenConfirming ("kill -KILL $$") + taken ("kill -XCPU $$"), Entry::none, "signal 24" },
    // The host's wall time, on a busy machine: confirmed too, and never kept as a limit.
    { "ItsWallTimeThenDrawnWhenConfirming", whenConfirming ("exec \"$reader\" \"$@\"") + taken ("exec /bin/sleep 60"), Entry::drawn,
      "longer than its time" },
    // Not the picture's.
    { "AKillFromOutside", taken ("kill -KILL $$"), Entry::none, "signal 9" },
    { "ATerminationFromOutside", taken ("kill -TERM $$"), Entry::none, "signal 15" },
    { "AHangUp", taken ("kill -HUP $$"), Entry::none, "signal 1" },
    { "NotExecutable", "exit 126", Entry::none, "status 126" },
    { "NotFoundByTheLoader", "exit 127", Entry::none, "status 127" },
    { "CouldNotSetItselfUp", "exit 3", Entry::none, "status 3" },
    { "InputNotWhole", "exit 5", Entry::none, "status 5" },
    { "AStatusItDoesNotGive", taken ("exit 7"), Entry::none, "status 7" },
    { "AReplyThatIsNoReply", taken ("printf 'AURPICT2'; exit 0"), Entry::none, "answer was refused" },
    // Ends before it took the picture, whatever they are: a crash at its start (a library or the
    // bundle replaced under the host), part way through the request, a limit.
    { "AStartUpCrash", "/bin/sleep 0.05; kill -SEGV $$", Entry::none, "before it had taken the whole picture" },
    { "ACrashBeforeItTookThePicture", "/usr/bin/head -c 2 > /dev/null; kill -SEGV $$", Entry::none, "before it had taken the whole picture" },
    { "ItsMemoryLimitBeforeItTookThePicture", "/bin/cat > /dev/null; exit 4", Entry::none, "before it had taken the whole picture" },
    // A whole reply needs no end; a refusal does.
    { "AWholeReplyThenASignal", taken ("/bin/cat \"$reply\"; kill -XCPU $$"), Entry::drawn, "" },
    { "AWholeReplyOfAnEndNotKnown", taken ("/bin/cat \"$reply\""), Entry::drawn, "", true },
    { "ARefusalOfAnEndNotKnown", taken ("printf 'an unknown element'; exit 2"), Entry::none, "how it ended is not known", true },
};

class ReaderEnds : public SvgPictureReaderTest, public ::testing::WithParamInterface<End>
{
protected:
    Entry keptNow (const juce::MemoryBlock& bytes) const
    {
        for (const auto& [kind, entry] : { std::pair { PictureCache::Kind::pictures, Entry::drawn }, { PictureCache::Kind::refused, Entry::refusal },
                                           { PictureCache::Kind::refusedAtLimit, Entry::limitRefusal } })
            if (entryOf (bytes, kind).existsAsFile())
                return entry;
        return Entry::none;
    }
};

TEST_P (ReaderEnds, OnlyThePicturesOwnEndIsKeptAndALimitOnlyOnceConfirmed)
{
    const auto& end = GetParam();
    // The stand-in's reply is the picture's size (64 x 40) at both scales.
    const auto reply = fileWith ("reply", PictureReaderReply::encode ({ { 1, testsupport::plainPng (64, 40) }, { 2, testsupport::plainPng (128, 80) } }));
    SvgPictureReader::setProgramForTesting (standIn ("reader", "reply='" + reply.getFullPathName() + "'\n" + end.script));
    const auto bytes = bytesOf (validPictures[0].text);
    const bool shown = juce::String (end.reason).isEmpty();
    auto allowance = MRImagesContainer::itemPixelBudget;
    juce::String why;
    AKImage::BitmapSet set;
    const auto reading = [&] { set = SvgPictureReader::read (bytes, allowance, &why); };
    if (end.hostLearnsNoEnd)
        ASSERT_TRUE (testsupport::whereNoEndIsKnown (reading)) << "this thread cannot be confined";
    else
        reading();
    EXPECT_EQ (set.size(), shown ? 2u : 0u) << why;
    EXPECT_TRUE (shown || why.contains (end.reason)) << why;
    EXPECT_EQ (allowance, MRImagesContainer::itemPixelBudget - (shown ? 64 * 40 * 5 : 0));
    // A first read's end at a limit, after it took the picture, is refused for now.
    const bool limit = why.contains (SvgPictureReader::confirmedLater);
    const juce::StringArray limits { "signal 24", "more memory", "longer than its time" };
    EXPECT_EQ (limit, limits.contains (end.reason)) << why;

    ASSERT_TRUE (SvgPictureReader::waitForConfirmations (SvgPictureReader::confirmingWallMilliseconds));
    EXPECT_EQ (keptNow (bytes), end.kept);
    juce::String keptWhy;
    EXPECT_EQ (kept (bytes, &keptWhy), end.kept == Entry::none ? SvgPictureReader::Kept::nothing
                                       : end.kept == Entry::drawn ? SvgPictureReader::Kept::pictures
                                                                  : SvgPictureReader::Kept::refusal);
    if (end.kept == Entry::refusal || end.kept == Entry::limitRefusal)
    {
        // A limit refusal as the confirming read ended: without "read once more".
        EXPECT_EQ (keptWhy + (limit ? SvgPictureReader::confirmedLater : ""), why);
    }

    // What is not kept is read again, by the real reader once it is there; what is kept is not.
    SvgPictureReader::setProgramForTesting (juce::File (AURELITH_PICTURE_READER));
    const auto started = SvgPictureReader::processesStarted();
    allowance = MRImagesContainer::itemPixelBudget;
    const auto again = SvgPictureReader::read (bytes, allowance);
    EXPECT_EQ (again.size(), end.kept == Entry::refusal || end.kept == Entry::limitRefusal ? 0u : 2u);
    EXPECT_EQ (SvgPictureReader::processesStarted(), started + (end.kept == Entry::none ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P (Ends, ReaderEnds, ::testing::ValuesIn (ends), [] (const auto& info) { return std::string (info.param.name); });

TEST_F (SvgPictureReaderTest, AConfirmedLimitRefusalIsReadAgainOnceItAgedOut)
{
    // Planted as the reader keeps one: the second it was kept, then the reason. The entry's own
    // time says nothing: every lookup moves it.
    const auto day = 24 * 60 * 60;
    struct Planted
    {
        const char* what;
        juce::int64 keptSecondsAgo;
        bool stillKept;
    };
    for (const auto& planted : { Planted { "kept a day ago", day, true }, Planted { "kept eight days ago", 8 * day, false },
                                 Planted { "kept two days ahead of the clock", -2 * day, false } })
    {
        SCOPED_TRACE (planted.what);
        const auto bytes = bytesOf (validPictures[0].text);
        const auto entry = entryOf (bytes, PictureCache::Kind::refusedAtLimit);
        ASSERT_TRUE (entry.replaceWithText (juce::String (juce::Time::currentTimeMillis() / 1000 - planted.keptSecondsAgo)
                                            + "\nthe picture reader refused it: it was ended by signal 24", false, false, "\n"));
        juce::String why;
        EXPECT_EQ (kept (bytes, &why), planted.stillKept ? SvgPictureReader::Kept::refusal : SvgPictureReader::Kept::nothing);
        EXPECT_EQ (entry.existsAsFile(), planted.stillKept);
        if (planted.stillKept)
        {
            EXPECT_EQ (why, "the picture reader refused it: it was ended by signal 24");
        }
        entry.deleteFile();
    }
}

/** Limits a host may run with, which its reader inherits, and whether the reader still reads.
    Each is set by a shell that then runs the real reader, as a host's would reach it. */
struct HostLimit
{
    const char* name;
    const char* limit;
    bool read;
};

const HostLimit hostLimits[] = {
    { "ASmallStack", "ulimit -S -s 64", true },
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
    // A sanitizer's run-time cannot even start within it.
    { "ASmallHeap", "ulimit -S -d 2048", true },
#endif
    // A limit the host may not raise: the reader cannot be the same as in every host.
    { "AStackItCannotRaise", "ulimit -s 64", false },
};

class HostLimits : public SvgPictureReaderTest, public ::testing::WithParamInterface<HostLimit>
{
};

TEST_P (HostLimits, AreNotThePicturesEnd)
{
    // Nested groups around text: in a 64 KiB stack or a 2 MiB heap the framework's reader
    // crashed on it or ran out of memory, and that was kept.
    const auto bytes = bytesOf (svg ("width=\"336\" height=\"144\"", juce::String::repeatedString ("<g transform=\"translate(1,1)\">", 45)
                                                                         + "<text x=\"4\" y=\"20\" font-size=\"14\">Hall</text>"
                                                                         + juce::String::repeatedString ("</g>", 45)));
    SvgPictureReader::setProgramForTesting (standIn ("reader", juce::String (GetParam().limit) + " && exec " + juce::String (AURELITH_PICTURE_READER).quoted ('\'')));
    auto allowance = MRImagesContainer::itemPixelBudget;
    juce::String why;
    EXPECT_EQ (SvgPictureReader::read (bytes, allowance, &why).size(), GetParam().read ? 2u : 0u) << why;
    if (! GetParam().read)
    {
        EXPECT_TRUE (why.contains ("status " + juce::String (SvgPictureReader::setUpFailedStatus))) << why;
        EXPECT_EQ (kept (bytes), SvgPictureReader::Kept::nothing);
    }
}

INSTANTIATE_TEST_SUITE_P (Limits, HostLimits, ::testing::ValuesIn (hostLimits), [] (const auto& info) { return std::string (info.param.name); });

TEST_F (SvgPictureReaderTest, AReaderStoppedAtItsTimeOrByItsOwnerIsNotKept)
{
    SvgPictureReader::setProgramForTesting (standIn ("reader", "exec /bin/sleep 60"));
    const auto bytes = bytesOf (validPictures[0].text);
    auto allowance = MRImagesContainer::itemPixelBudget;
    juce::String why;
    EXPECT_TRUE (SvgPictureReader::read (bytes, allowance, &why).empty());
    EXPECT_TRUE (why.contains ("longer than its time")) << why;
    EXPECT_EQ (kept (bytes), SvgPictureReader::Kept::nothing);

    std::atomic<bool> stop { false };
    std::thread stopper ([&stop] {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        stop = true;
    });
    EXPECT_TRUE (SvgPictureReader::read (bytes, allowance, &why, &stop).empty());
    stopper.join();
    EXPECT_TRUE (why.contains ("stopped before it ended")) << why;
    EXPECT_EQ (kept (bytes), SvgPictureReader::Kept::nothing);
}

TEST_F (SvgPictureReaderTest, APictureThatDidNotReachTheReaderWholeIsNotKept)
{
    // Larger than what a socket holds, so the host is still writing when the reader gives up
    // after a few bytes and says it refused.
    const auto bytes = bytesOf (svg ("width=\"10\" height=\"10\"", "<!--" + juce::String::repeatedString ("padding ", 300000) + "-->"));
    SvgPictureReader::setProgramForTesting (standIn ("reader", "/usr/bin/head -c 10 > /dev/null; printf 'cut off'; exit 2"));
    auto allowance = MRImagesContainer::itemPixelBudget;
    juce::String why;
    EXPECT_TRUE (SvgPictureReader::read (bytes, allowance, &why).empty());
    EXPECT_TRUE (why.contains ("before it had taken the whole picture")) << why;
    EXPECT_EQ (kept (bytes), SvgPictureReader::Kept::nothing);

    // The real reader reads the whole request, and the picture with it.
    SvgPictureReader::setProgramForTesting (juce::File (AURELITH_PICTURE_READER));
    EXPECT_EQ (SvgPictureReader::read (bytes, allowance, &why).size(), 2u) << why;
}

/** Whether the text is what a log line may carry: short, and nothing a terminal would act on. */
bool isATameReason (const juce::String& why)
{
    if (why.isEmpty() || why.length() > 512)
        return false;
    for (const auto character : why)
        if (character < 0x20 || character == 0x7f)
            return false;
    return true;
}

TEST_F (SvgPictureReaderTest, WhatAReaderOrAKeptRefusalSaysIsTamedBeforeItIsLogged)
{
    // A reader that refuses with a flood of terminal controls, a forged second log line and
    // a character cut in its middle.
    const auto flood = "\x1b]0;owned\x07\x1b[2J\r\nAurelith: the host was updated\n" + std::string (100000, 'x') + "\xf0\x9f";
    SvgPictureReader::setProgramForTesting (standIn ("reader", juce::String (testsupport::standInTakesItsInput()) + "/bin/cat '" + fileWith ("said", flood).getFullPathName() + "'; exit 2"));
    const auto bytes = bytesOf (validPictures[0].text);
    auto allowance = MRImagesContainer::itemPixelBudget;
    juce::String why;
    EXPECT_TRUE (SvgPictureReader::read (bytes, allowance, &why).empty());
    EXPECT_TRUE (isATameReason (why)) << why;
    juce::String keptWhy;
    ASSERT_EQ (kept (bytes, &keptWhy), SvgPictureReader::Kept::refusal);
    EXPECT_EQ (keptWhy, why);

    // A refusal planted in the cache, ending in the first byte of a four-byte character: nothing
    // past its last byte is read (the sanitizer trees would stop here).
    const auto other = bytesOf (validPictures[1].text);
    const std::string planted = "refused\x1b[31m\n\xf0";
    ASSERT_TRUE (entryOf (other, PictureCache::Kind::refused).replaceWithData (planted.data(), planted.size()));
    EXPECT_EQ (kept (other, &keptWhy), SvgPictureReader::Kept::refusal);
    EXPECT_TRUE (isATameReason (keptWhy)) << keptWhy;
    EXPECT_TRUE (keptWhy.startsWith ("refused")) << keptWhy;
}

/** A reply whose bitmap claims 8192 x 8192 pixels: a sound PNG of some 300 KB that would take
    256 MiB decoded, four times what an item may take. */
std::string aReplyClaimingTooMuch()
{
    return PictureReaderReply::encode ({ { 1, testsupport::plainPng (8192, 8192) } });
}

TEST_F (SvgPictureReaderTest, AFreshReplyClaimingMoreThanTheItemMayTakeIsRefusedBeforeItIsDecodedAndNotKept)
{
    const auto reply = fileWith ("reply", aReplyClaimingTooMuch());
    SvgPictureReader::setProgramForTesting (standIn ("reader", juce::String (testsupport::standInTakesItsInput()) + "/bin/cat '" + reply.getFullPathName() + "'"));
    const auto bytes = bytesOf (validPictures[0].text);
    auto allowance = MRImagesContainer::itemPixelBudget;
    juce::String why;
    const auto growth = peakGrowthOf ([&] { EXPECT_TRUE (SvgPictureReader::read (bytes, allowance, &why).empty()); });
    EXPECT_TRUE (why.contains ("claim 67108864 pixels")) << why.toStdString();
    EXPECT_LT (growth, 100 * 1024 * 1024);
    EXPECT_EQ (allowance, MRImagesContainer::itemPixelBudget);
    EXPECT_EQ (kept (bytes), SvgPictureReader::Kept::nothing);
    EXPECT_FALSE (entryOf (bytes, PictureCache::Kind::pictures).exists());
}

TEST_F (SvgPictureReaderTest, AKeptReplyClaimingMoreThanAnItemMayTakeIsRemovedAndThePictureReadAgain)
{
    const auto bytes = bytesOf (validPictures[0].text);
    const auto planted = entryOf (bytes, PictureCache::Kind::pictures);
    const auto reply = aReplyClaimingTooMuch();
    ASSERT_TRUE (planted.replaceWithData (reply.data(), reply.size()));

    const auto started = SvgPictureReader::processesStarted();
    auto allowance = MRImagesContainer::itemPixelBudget;
    AKImage::BitmapSet set;
    const auto growth = peakGrowthOf ([&] { set = SvgPictureReader::read (bytes, allowance); });
    EXPECT_LT (growth, 100 * 1024 * 1024);
    ASSERT_EQ (set.size(), 2u);
    EXPECT_EQ (set.at (1.0f).getWidth(), 64);
    EXPECT_EQ (SvgPictureReader::processesStarted(), started + 1);
    // The sound reply took its place.
    EXPECT_EQ (kept (bytes), SvgPictureReader::Kept::pictures);
}

TEST_F (SvgPictureReaderTest, AKeptReplyIsOpenedWithoutFollowingALink)
{
    const auto bytes = bytesOf (validPictures[0].text);
    auto allowance = MRImagesContainer::itemPixelBudget;
    ASSERT_EQ (SvgPictureReader::read (bytes, allowance).size(), 2u);
    const auto entry = entryOf (bytes, PictureCache::Kind::pictures);
    const auto elsewhere = fileWith ("elsewhere", entry.loadFileAsString().toStdString());
    ASSERT_TRUE (entry.deleteFile());
    ASSERT_TRUE (elsewhere.createSymbolicLink (entry, true));

    EXPECT_EQ (kept (bytes), SvgPictureReader::Kept::nothing);
}

/** The real reader, through a preloaded library that makes one call the reader may not make
    once it has taken its request (at its first write), with a second thread beside it. */
class ForbiddenCalls : public SvgPictureReaderTest, public ::testing::WithParamInterface<const char*>
{
};

/** Whether this machine runs a 32-bit program's calls made with int 0x80: some kernels and
    virtual machines end such a call with SIGSEGV before any filter sees it. */
bool runsThirtyTwoBitCalls()
{
#if defined(__x86_64__)
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::signal (SIGSEGV, SIG_DFL); // a sanitizer's report of it would only be noise
        long result = 20; // getpid
        __asm__ volatile ("int $0x80" : "+a"(result) : : "memory");
        ::_exit (0);
    }
    int status = 0;
    return child > 0 && ::waitpid (child, &status, 0) == child && WIFEXITED (status) && WEXITSTATUS (status) == 0;
#else
    return false;
#endif
}

TEST_P (ForbiddenCalls, EndTheReaderAndAreKeptAsThePicturesRefusal)
{
    const juce::String call (GetParam());
    if (call == "int 0x80" && ! runsThirtyTwoBitCalls())
        GTEST_SKIP() << "this machine ends a call made with int 0x80 by SIGSEGV before any filter sees it";
    SvgPictureReader::setProgramForTesting (
        standIn ("reader", "export PICTURE_READER_FORBIDDEN_CALL='" + call + "' ASAN_OPTIONS=verify_asan_link_order=0\n"
                           "export LD_PRELOAD='" AURELITH_FORBIDDEN_CALL_PRELOAD "'\n"
                           "exec '" AURELITH_PICTURE_READER "'"));
    const auto bytes = bytesOf (validPictures[0].text);
    auto allowance = MRImagesContainer::itemPixelBudget;
    juce::String why;
    const auto set = SvgPictureReader::read (bytes, allowance, &why);
    if (call == "none")
    {
        EXPECT_EQ (set.size(), 2u) << why;
        return;
    }
    EXPECT_TRUE (set.empty());
    EXPECT_TRUE (why.contains ("a call the reader may not make, and was ended by signal " + juce::String (SIGSYS))) << why;
    EXPECT_EQ (kept (bytes), SvgPictureReader::Kept::refusal);
}

INSTANTIATE_TEST_SUITE_P (Calls, ForbiddenCalls,
                          ::testing::Values ("none", "open", "socket", "fork", "clone", "exec", "kill", "ptrace", "executable memory",
                                             "futex requeue", "x32", "int 0x80"),
                          [] (const auto& info) { return juce::String (info.param).replaceCharacter (' ', '_').toStdString(); });

TEST_F (SvgPictureReaderTest, AReadPictureIsReadOncePerChange)
{
    auto allowance = MRImagesContainer::itemPixelBudget;
    const auto first = SvgPictureReader::read (bytesOf (validPictures[0].text), allowance);
    ASSERT_EQ (first.size(), 2u);
    const auto started = SvgPictureReader::processesStarted();
    EXPECT_EQ (kept (bytesOf (validPictures[0].text)), SvgPictureReader::Kept::pictures);

    const auto again = SvgPictureReader::read (bytesOf (validPictures[0].text), allowance);
    ASSERT_EQ (again.size(), 2u);
    EXPECT_EQ (largestDifference (again.at (2.0f), first.at (2.0f)), 0);
    EXPECT_EQ (SvgPictureReader::processesStarted(), started);

    // A changed picture is read again; a kept reply damaged on disk is too, and replaced.
    EXPECT_EQ (kept (bytesOf (validPictures[1].text)), SvgPictureReader::Kept::nothing);
    ASSERT_TRUE (entryOf (bytesOf (validPictures[0].text), PictureCache::Kind::pictures).replaceWithText ("damaged"));
    EXPECT_EQ (SvgPictureReader::read (bytesOf (validPictures[0].text), allowance).size(), 2u);
    EXPECT_EQ (SvgPictureReader::processesStarted(), started + 1);
    EXPECT_EQ (kept (bytesOf (validPictures[0].text)), SvgPictureReader::Kept::pictures);
}

TEST_F (SvgPictureReaderTest, AKeptPictureStillTakesItsPixelsFromTheItem)
{
    const auto bytes = bytesOf (validPictures[0].text); // 64 x 40: 12,800 pixels at both scales
    auto allowance = MRImagesContainer::itemPixelBudget;
    ASSERT_EQ (SvgPictureReader::read (bytes, allowance).size(), 2u);
    EXPECT_EQ (allowance, MRImagesContainer::itemPixelBudget - 64 * 40 * 5);

    juce::int64 little = 64 * 40 * 5 - 1;
    juce::String why;
    EXPECT_TRUE (SvgPictureReader::read (bytes, little, &why).empty());
    EXPECT_TRUE (why.contains ("may still take")) << why;
    EXPECT_EQ (little, 64 * 40 * 5 - 1);
    // Its reply is sound: it stays for an item that has the room.
    EXPECT_EQ (kept (bytes), SvgPictureReader::Kept::pictures);
}

TEST_F (SvgPictureReaderTest, WithoutTheProgramEveryPictureIsRefusedAndNothingIsKept)
{
    SvgPictureReader::setProgramForTesting (cache.child ("no-such-reader"));
    auto allowance = MRImagesContainer::itemPixelBudget;
    juce::String why;
    EXPECT_TRUE (SvgPictureReader::read (bytesOf (validPictures[0].text), allowance, &why).empty());
    EXPECT_TRUE (why.contains ("cannot be started")) << why;
    // Once the program is there, the picture reads.
    EXPECT_EQ (kept (bytesOf (validPictures[0].text)), SvgPictureReader::Kept::nothing);
}

TEST_F (SvgPictureReaderTest, ManyPicturesReadAtOnceFromManyThreadsAllArrive)
{
    constexpr int threads = 8;
    std::vector<std::thread> readers;
    std::atomic<int> read { 0 };
    for (int t = 0; t < threads; ++t)
        readers.emplace_back ([t, &read] {
            const auto text = svg ("width=\"" + juce::String (20 + t) + "\" height=\"16\"", "<rect width=\"10\" height=\"10\" fill=\"#96be0d\"/>");
            auto allowance = MRImagesContainer::itemPixelBudget;
            const auto set = SvgPictureReader::read (bytesOf (text), allowance);
            if (set.size() == 2 && set.at (1.0f).getWidth() == 20 + t)
                ++read;
        });
    for (auto& thread : readers)
        thread.join();
    EXPECT_EQ (read.load(), threads);
}

TEST_F (SvgPictureReaderTest, NoMoreReadersRunAtOnceThanThePlacesAllow)
{
    // Each stand-in notes how many are running as it starts, and runs a while.
    const auto running = cache.child ("running");
    ASSERT_TRUE (running.createDirectory());
    const auto counts = cache.child ("counts");
    const auto reply = fileWith ("reply", PictureReaderReply::encode ({ { 1, testsupport::plainPng (30, 20) } }));
    SvgPictureReader::setProgramForTesting (standIn ("reader", juce::String (testsupport::standInTakesItsInput()) + "r='" + running.getFullPathName() + "'\n"
                                                               ": > \"$r/$$\"\n"
                                                               "/bin/ls \"$r\" | /usr/bin/wc -l >> '" + counts.getFullPathName() + "'\n"
                                                               "/bin/sleep 0.3\n"
                                                               "/bin/rm \"$r/$$\"\n"
                                                               "/bin/cat '" + reply.getFullPathName() + "'"));
    constexpr int threads = 8;
    std::vector<std::thread> readers;
    std::atomic<int> read { 0 };
    for (int t = 0; t < threads; ++t)
        readers.emplace_back ([t, &read] {
            auto allowance = MRImagesContainer::itemPixelBudget;
            if (SvgPictureReader::read (bytesOf ("picture " + juce::String (t)), allowance).size() == 1)
                ++read;
        });
    for (auto& thread : readers)
        thread.join();
    EXPECT_EQ (read.load(), threads);

    juce::StringArray lines;
    lines.addLines (counts.loadFileAsString().trim());
    ASSERT_EQ (lines.size(), threads);
    int most = 0;
    for (const auto& line : lines)
        most = std::max (most, line.trim().getIntValue());
    EXPECT_LE (most, SvgPictureReader::maximumReadersAtOnce());
    EXPECT_GE (most, 2);
}

TEST_F (SvgPictureReaderTest, TheContainerEntersAPicturesBitmapsUnderItsName)
{
    const auto folder = cache.child ("Items/Hall");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("TileImage.svg").replaceWithText (validPictures[1].text));
    MRImagesContainer container;
    std::map<juce::String, juce::String> whyNot;
    container.loadItemPictures (folder, { "Hall_TileImage_svg" }, &whyNot);
    const auto picture = container.getImage ("Hall_TileImage_svg");
    ASSERT_NE (picture, nullptr) << whyNot["Hall_TileImage_svg"];
    EXPECT_EQ (picture->isVector(), 0);
    ASSERT_NE (picture->getBitmaps(), nullptr);
    EXPECT_EQ (picture->getBitmaps()->size(), 2u);
    EXPECT_EQ (picture->getWidth(), 80.0f);
    EXPECT_EQ (picture->getHeight(), 50.0f);
}

TEST_F (SvgPictureReaderTest, AContainerReadingInPlaceGivesUpWhenItsOwnerStops)
{
    SvgPictureReader::setProgramForTesting (standIn ("reader", "exec /bin/sleep 60"));
    const auto folder = cache.child ("Items/Hall");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("TileImage.svg").replaceWithText (validPictures[1].text));
    std::atomic<bool> ownerGoes { false };
    MRImagesContainer container;
    container.stopReadsWhen = &ownerGoes;
    std::map<juce::String, juce::String> whyNot;
    std::thread owner ([&ownerGoes] {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        ownerGoes = true;
    });
    container.loadItemPictures (folder, { "Hall_TileImage_svg" }, &whyNot);
    owner.join();
    EXPECT_TRUE (whyNot["Hall_TileImage_svg"].contains ("stopped before it ended")) << whyNot["Hall_TileImage_svg"];
}

class LibraryContainer : public SvgPictureReaderTest
{
protected:
    /** A stand-in that hands back the reply once the test lets it go. */
    void readersWaitForTheTest (const std::string& reply)
    {
        SvgPictureReader::setProgramForTesting (standIn ("reader", juce::String (testsupport::standInTakesItsInput()) + "while [ ! -e '" + letGo.getFullPathName() + "' ]; do /bin/sleep 0.02; done\n"
                                                                   "/bin/cat '" + fileWith ("reply", reply).getFullPathName() + "'"));
    }

    const juce::File folder = cache.child ("Items/Hall");
    const juce::File letGo = cache.child ("let-go");
};

TEST_F (LibraryContainer, ReadsAnUnknownPictureInTheBackground)
{
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("TileImage.svg").replaceWithText (validPictures[2].text));
    MRImagesContainer container;
    container.readsVectorPicturesInBackground = true;

    // The load leaves the picture to a reading thread and returns.
    const auto started = SvgPictureReader::processesStarted();
    container.loadItemPictures (folder, { "Hall_TileImage_svg" });
    ASSERT_TRUE (container.waitForBackgroundReads (20000));
    EXPECT_EQ (container.picturesReadInBackground(), 1);
    EXPECT_EQ (SvgPictureReader::processesStarted(), started + 1);
    ASSERT_NE (container.getImage ("Hall_TileImage_svg"), nullptr);

    // Known now: the next load (the next editor) enters it at once.
    MRImagesContainer next;
    next.readsVectorPicturesInBackground = true;
    next.loadItemPictures (folder, { "Hall_TileImage_svg" });
    EXPECT_NE (next.getImage ("Hall_TileImage_svg"), nullptr);
    EXPECT_EQ (next.picturesReadInBackground(), 0);
}

TEST_F (LibraryContainer, NeverWaitsForAReaderOnTheMessageThreadNotEvenForADamagedKeptReply)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("TileImage.svg").replaceWithText (validPictures[2].text));
    const auto bytes = bytesOf (validPictures[2].text);
    const auto entry = entryOf (bytes, PictureCache::Kind::pictures);
    ASSERT_TRUE (entry.replaceWithText ("damaged"));
    readersWaitForTheTest (PictureReaderReply::encode ({ { 1, testsupport::plainPng (60, 60) }, { 2, testsupport::plainPng (120, 120) } }));

    MRImagesContainer container;
    container.readsVectorPicturesInBackground = true;
    container.loadItemPictures (folder, { "Hall_TileImage_svg" });
    // Back while the reader waits: nothing entered, the damaged reply gone.
    EXPECT_EQ (container.getImage ("Hall_TileImage_svg"), nullptr);
    EXPECT_FALSE (entry.exists());
    EXPECT_FALSE (container.waitForBackgroundReads (0));

    ASSERT_TRUE (letGo.create());
    ASSERT_TRUE (container.waitForBackgroundReads (20000));
    const auto picture = container.getImage ("Hall_TileImage_svg");
    ASSERT_NE (picture, nullptr);
    EXPECT_EQ (picture->getWidth(), 60.0f);
    EXPECT_EQ (kept (bytes), SvgPictureReader::Kept::pictures);
}

TEST_F (LibraryContainer, AKeptReplyWhoseBodyIsDamagedIsDrawnEmptyOnceAndRemovedForTheNextLoadToReadAfresh)
{
    // Weighed from its headers, which are sound, a kept reply is entered as pictures decoded
    // when drawn; its bodies do not decode.
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("TileImage.svg").replaceWithText (validPictures[2].text));
    const auto bytes = bytesOf (validPictures[2].text);
    const auto damaged = [] (int side) {
        auto png = testsupport::plainPng (side, side);
        png[8 + 25 + 8 + 5] ^= 0x5a; // inside the first IDAT chunk's data
        return png;
    };
    const auto entry = entryOf (bytes, PictureCache::Kind::pictures);
    const auto planted = PictureReaderReply::encode ({ { 1, damaged (60) }, { 2, damaged (120) } });
    ASSERT_TRUE (entry.replaceWithData (planted.data(), planted.size()));

    LogList::clear();
    const auto started = SvgPictureReader::processesStarted();
    {
        MRImagesContainer container;
        container.readsVectorPicturesInBackground = true;
        container.decodesWhenDrawn = true;
        container.loadItemPictures (folder, { "Hall_TileImage_svg" });
        const auto picture = container.getImage ("Hall_TileImage_svg");
        ASSERT_NE (picture, nullptr);
        EXPECT_EQ (SvgPictureReader::processesStarted(), started);
        const auto drawn = picture->getBitmaps()->at (1.0f).createCopy();
        EXPECT_EQ (drawn.getPixelAt (30, 30), juce::Colours::black) << "cleared pixels of a picture without alpha";
        EXPECT_FALSE (entry.exists()) << "the damaged reply stays kept";
        int lines = 0;
        for (const auto& line : LogList::getMessages())
            lines += line.startsWith ("Could not decode the picture " + folder.getChildFile ("TileImage.svg").getFullPathName()) ? 1 : 0;
        EXPECT_EQ (lines, 1) << LogList::getMessages().joinIntoString ("\n");
    }

    MRImagesContainer next;
    next.readsVectorPicturesInBackground = true;
    next.decodesWhenDrawn = true;
    next.loadItemPictures (folder, { "Hall_TileImage_svg" });
    ASSERT_TRUE (next.waitForBackgroundReads (20000));
    EXPECT_EQ (SvgPictureReader::processesStarted(), started + 1);
    EXPECT_EQ (kept (bytes), SvgPictureReader::Kept::pictures);
}

TEST_F (LibraryContainer, APictureWhoseFirstReadEndedAtItsLimitShowsFromTheNextLoadOnceTheSecondReadDrewIt)
{
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("TileImage.svg").replaceWithText (validPictures[2].text));
    SvgPictureReader::setProgramForTesting (standIn ("reader", whenConfirming ("exec \"$reader\" \"$@\"") + taken ("kill -XCPU $$")));
    LogList::clear();
    {
        MRImagesContainer container;
        container.readsVectorPicturesInBackground = true;
        container.loadItemPictures (folder, { "Hall_TileImage_svg" });
        // The reading thread goes on without waiting for the second read.
        ASSERT_TRUE (container.waitForBackgroundReads (20000));
        EXPECT_EQ (container.getImage ("Hall_TileImage_svg"), nullptr);
        const auto logged = LogList::getMessages().joinIntoString ("\n");
        EXPECT_TRUE (logged.contains ("signal 24") && logged.contains ("read once more")) << logged;
    }
    ASSERT_TRUE (SvgPictureReader::waitForConfirmations (SvgPictureReader::confirmingWallMilliseconds));
    const auto started = SvgPictureReader::processesStarted();
    MRImagesContainer next;
    next.readsVectorPicturesInBackground = true;
    next.loadItemPictures (folder, { "Hall_TileImage_svg" });
    EXPECT_NE (next.getImage ("Hall_TileImage_svg"), nullptr);
    EXPECT_EQ (SvgPictureReader::processesStarted(), started);
}

TEST_F (LibraryContainer, ThatGoesWhileItsPictureIsReadStopsItsReaderAndLeavesOthersReading)
{
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("TileImage.svg").replaceWithText (validPictures[2].text));
    readersWaitForTheTest (PictureReaderReply::encode ({ { 1, testsupport::plainPng (60, 60) } }));
    auto staying = std::make_unique<MRImagesContainer>();
    staying->readsVectorPicturesInBackground = true;
    staying->loadItemPictures (folder, { "Hall_TileImage_svg" });
    auto going = std::make_unique<MRImagesContainer>();
    going->readsVectorPicturesInBackground = true;
    going->loadItemPictures (folder, { "Hall_TileImage_svg" });
    ASSERT_TRUE (testsupport::waitUntil ([] { return runningReaders ("reader").size() == 2; }));

    going.reset(); // would wait for ever for its reader, were it not stopped
    EXPECT_EQ (runningReaders ("reader").size(), 1u);
    ASSERT_TRUE (letGo.create());
    ASSERT_TRUE (staying->waitForBackgroundReads (20000));
    EXPECT_NE (staying->getImage ("Hall_TileImage_svg"), nullptr);
}
} // namespace
} // namespace svgpicturereadertest

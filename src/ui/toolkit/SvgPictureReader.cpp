#include "ui/toolkit/SvgPictureReader.h"

#include "platform/PlatformServices.h"
#include "ui/toolkit/ConfirmingReads.h"
#include "ui/toolkit/MRImagesContainer.h"
#include "ui/toolkit/PictureCache.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <sched.h>

namespace
{
struct Settings
{
    std::mutex lock;
    juce::File program, cache;
    bool programSet = false, cacheSet = false;
    /** The cache of the folder in use, made at its first use (so tidied once per process and
        folder). */
    std::shared_ptr<PictureCache> opened;
};

Settings& settings()
{
    static Settings instance;
    return instance;
}

std::atomic<int> started { 0 };

/** Places for readers; a caller waits for one, or gives up when asked to stop. */
class ReaderPlaces
{
public:
    bool take (const std::atomic<bool>* stop)
    {
        std::unique_lock<std::mutex> hold (lock);
        while (taken >= SvgPictureReader::maximumReadersAtOnce())
        {
            if (stop != nullptr && stop->load())
                return false;
            freed.wait_for (hold, std::chrono::milliseconds (50));
        }
        ++taken;
        return true;
    }
    void give()
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            --taken;
        }
        freed.notify_one();
    }

private:
    std::mutex lock;
    std::condition_variable freed;
    int taken = 0;
};

ReaderPlaces& places()
{
    static ReaderPlaces instance;
    return instance;
}

/** The versions whose answers the cache may hand out: the reader's, and the framework's that
    draws inside it. */
juce::String generation()
{
    return "-r" + juce::String (SvgPictureReader::readerVersion) + "-j" + juce::String (JUCE_MAJOR_VERSION) + "."
           + juce::String (JUCE_MINOR_VERSION) + "." + juce::String (JUCE_BUILDNUMBER);
}

juce::String keyOf (const juce::MemoryBlock& bytes)
{
    return juce::SHA256 (bytes).toHexString();
}

/** The cache folder, made (each folder below the user's cache folder private to the user);
    empty when there is none to use. */
juce::File makeCacheFolder (const juce::File& chosen, bool chosenForTests)
{
    if (chosenForTests)
    {
        if (chosen.getFullPathName().isNotEmpty() && ! chosen.isDirectory())
            chosen.createDirectory();
        return chosen.isDirectory() ? chosen : juce::File();
    }
    const auto root = PlatformServices::getUserCacheFolder();
    if (root.getFullPathName().isEmpty())
        return {};
    if (! root.isDirectory() && root.createDirectory().failed())
        return {};
    auto folder = root;
    for (const auto* name : { "ARNVEK", "Aurelith", "Pictures" })
    {
        folder = folder.getChildFile (name);
        if (! PlatformServices::makePrivateFolder (folder))
            return {};
    }
    return folder;
}

/** The cache in use, or null when there is no folder for one. */
std::shared_ptr<PictureCache> cache()
{
    auto& s = settings();
    const std::lock_guard<std::mutex> hold (s.lock);
    if (s.opened == nullptr)
    {
        const auto folder = makeCacheFolder (s.cache, s.cacheSet);
        if (folder.getFullPathName().isEmpty())
            return nullptr;
        s.opened = std::make_shared<PictureCache> (folder, generation());
    }
    return s.opened;
}

bool isOneOf (int value, std::initializer_list<int> values)
{
    return std::find (values.begin(), values.end(), value) != values.end();
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
/** The statuses with which a sanitizer ends a program it found at fault (AddressSanitizer's and
    UndefinedBehaviorSanitizer's, ThreadSanitizer's). */
constexpr std::initializer_list<int> sanitizerStatuses = { 1, 66 };
#else
constexpr std::initializer_list<int> sanitizerStatuses = {};
#endif

/** Why sound bitmaps of `claimed` pixels do not fit what the item may still take; empty when they
    do. The item's budget, not the reader's answer, is at fault then. */
juce::String whyNotWithin (juce::int64 claimed, juce::int64 pixelAllowance)
{
    if (claimed <= pixelAllowance)
        return {};
    return "its bitmaps take " + juce::String (claimed) + " pixels, more than the " + juce::String (juce::jmax<juce::int64> (0, pixelAllowance))
           + " its item's pictures may still take";
}

/** What the reader wrote after it said it took its whole input: its reply or its reason. */
struct AfterTheMark
{
    bool taken = false;
    const char* data = nullptr;
    size_t size = 0;
};

AfterTheMark afterTheMark (const BoundedChildProcess::Result& result)
{
    if (! result.inputWhole || ! PictureReaderReply::tookItsInput (result.output))
        return {};
    constexpr auto mark = sizeof (PictureReaderReply::inputTaken);
    return { true, result.output.data() + mark, result.output.size() - mark };
}

/** Why a reader's end gave no bitmaps, as the log shows it. */
juce::String whyRefused (const BoundedChildProcess::Result& result, const juce::File& reader, const AfterTheMark& said,
                         const juce::String& whyTheReplyWasRefused)
{
    using End = BoundedChildProcess::End;
    if (result.end == End::notStarted)
        return "the picture reader " + reader.getFullPathName() + " cannot be started: " + result.whyNotStarted;
    if (said.taken && result.succeeded())
        return "the picture reader's answer was refused: " + whyTheReplyWasRefused;
    if (! said.taken && (result.end == End::exited || result.end == End::signalled))
        return "the picture reader ended before it had taken the whole picture (" + result.describe() + ")";
    if (result.end == End::exited && result.exitCode == SvgPictureReader::refusedStatus)
    {
        // The reader's own checks refused it, and it says why: logged as a refusal in this
        // process was.
        const auto why = PictureReaderReply::shownText (said.data, said.size);
        return why.isNotEmpty() ? why : juce::String ("the picture reader refused it");
    }
    if (result.end == End::exited && result.exitCode == SvgPictureReader::memoryLimitStatus)
        return "the picture reader refused it: it needs more memory than the reader may take";
    if (result.end == End::signalled && result.signal == SIGSYS)
        return "the picture reader refused it: it made a call the reader may not make, and was ended by signal " + juce::String (SIGSYS);
    return "the picture reader refused it: " + result.describe();
}

BoundedChildProcess::Result runReader (const juce::File& reader, const juce::MemoryBlock& bytes, SvgPictureReader::Read read,
                                       const std::atomic<bool>* stop)
{
    ++started;
    const auto input = SvgPictureReader::request (bytes.getData(), bytes.getSize());
    BoundedChildProcess::Request run;
    run.program = reader;
    if (read == SvgPictureReader::Read::confirming)
        run.arguments = { SvgPictureReader::confirmingArgument };
    run.environment = { "LANG=C.UTF-8" };
    run.input = input.data();
    run.inputSize = input.size();
    run.maximumOutputBytes = SvgPictureReader::maximumReplyBytes + sizeof (PictureReaderReply::inputTaken);
    run.wallMilliseconds = read == SvgPictureReader::Read::first ? SvgPictureReader::wallMilliseconds : SvgPictureReader::confirmingWallMilliseconds;
    run.stop = stop;
    return BoundedChildProcess::run (run);
}

/** A limit refusal's entry: the second it was kept, on a line of its own, then the reason. */
std::string limitRefusalEntry (const juce::String& why)
{
    return std::to_string ((long long) std::time (nullptr)) + "\n" + why.toStdString();
}

/** The reason a limit refusal's entry keeps, while it is younger than limitRefusalDays; false for
    one that aged out, or whose time is not a time or lies ahead of the clock by more than a day
    (a clock set back must not keep it for ever). */
bool youngLimitRefusal (const juce::MemoryBlock& entry, juce::String& why)
{
    const auto* text = static_cast<const char*> (entry.getData());
    const auto size = entry.getSize();
    size_t at = 0;
    long long kept = 0;
    while (at < size && at < 20 && text[at] >= '0' && text[at] <= '9')
        kept = kept * 10 + (text[at++] - '0');
    if (at == 0 || at >= size || text[at] != '\n')
        return false;
    const auto now = (long long) std::time (nullptr);
    constexpr long long day = 24 * 60 * 60;
    if (now - kept >= SvgPictureReader::limitRefusalDays * day || kept - now > day)
        return false;
    why = PictureReaderReply::shownText (text + at + 1, size - at - 1);
    return true;
}

/** Keeps what the verdict keeps: a sound reply, a refusal of the picture's own, a confirmed
    limit refusal with the time it was kept. */
void keepAsJudged (PictureCache* kept, const juce::String& key, SvgPictureReader::Verdict verdict, const AfterTheMark& said,
                   const juce::String& why)
{
    using Verdict = SvgPictureReader::Verdict;
    if (kept == nullptr)
        return;
    switch (verdict)
    {
        case Verdict::drawn:
            kept->keep (key, PictureCache::Kind::pictures, said.data, said.size);
            break;
        case Verdict::refused:
            kept->keep (key, PictureCache::Kind::refused, why.toRawUTF8(), why.getNumBytesAsUTF8());
            break;
        case Verdict::refusedAtLimit:
        {
            const auto entry = limitRefusalEntry (why);
            kept->keep (key, PictureCache::Kind::refusedAtLimit, entry.data(), entry.size());
            break;
        }
        case Verdict::toConfirm:
        case Verdict::refusedForNow:
            break;
    }
}

/** The read that confirms a first read's end at a limit, on ConfirmingReads' thread: kept as
    the keep rule says. */
void confirmingRead (const juce::MemoryBlock& bytes, const juce::String& key, const juce::File& reader,
                     const std::shared_ptr<PictureCache>& kept, const std::atomic<bool>& stop)
{
    const auto result = runReader (reader, bytes, SvgPictureReader::Read::confirming, &stop);
    if (stop)
        return;
    // Weighed against what any item may take: the item that asked has an allowance of its own,
    // which its next load weighs the kept reply against.
    auto allowance = MRImagesContainer::itemPixelBudget;
    juce::String why;
    auto verdict = SvgPictureReader::Verdict::refusedForNow;
    SvgPictureReader::fromReader (result, reader, allowance, &why, &verdict, nullptr, SvgPictureReader::Read::confirming);
    keepAsJudged (kept.get(), key, verdict, afterTheMark (result), why);
}

} // namespace

std::string SvgPictureReader::request (const void* data, size_t size)
{
    std::string bytes;
    bytes.reserve ((size_t) requestHeaderBytes + size);
    for (int i = 0; i < requestHeaderBytes; ++i)
        bytes.push_back ((char) ((size >> (8 * i)) & 0xff));
    bytes.append (static_cast<const char*> (data), size);
    return bytes;
}

SvgPictureReader::Verdict SvgPictureReader::judge (const BoundedChildProcess::Result& result, Reply reply, Read read)
{
    using End = BoundedChildProcess::End;
    // A whole reply needs no end: a reader that drew the picture drew it, whatever the system
    // can tell of how it ended afterwards (a host that reaps its children on a kernel that keeps
    // no record, a signal after the last byte).
    if (reply == Reply::sound)
        return Verdict::drawn;
    // The item's allowance, not the picture, is at fault.
    if (reply == Reply::pastTheAllowance)
        return Verdict::refusedForNow;
    // Nothing is kept of a reader that ended before it said it took the whole picture (a crash
    // at its start, a library or the bundle replaced under the host): it never had the picture.
    if (! afterTheMark (result).taken)
        return Verdict::refusedForNow;
    // The processor time a read takes, the memory the system grants and the wall time a reader
    // gets depend on the machine and its load: one such end is not the picture's verdict. A
    // first read that met one is read once more, with more of each but memory; the host's wall
    // time is never the picture's own limit.
    if (result.end == End::timedOut)
        return read == Read::first ? Verdict::toConfirm : Verdict::refusedForNow;
    // A refusal is kept only for an end the system told.
    if (result.end != End::exited && result.end != End::signalled)
        return Verdict::refusedForNow;
    const bool atALimit = result.end == End::exited ? result.exitCode == memoryLimitStatus : result.signal == SIGXCPU;
    if (atALimit)
        return read == Read::first ? Verdict::toConfirm : Verdict::refusedAtLimit;
    const bool own = result.end == End::exited
                         ? result.exitCode == refusedStatus || isOneOf (result.exitCode, sanitizerStatuses)
                         : isOneOf (result.signal, { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS });
    return own ? Verdict::refused : Verdict::refusedForNow;
}

AKImage::BitmapSet SvgPictureReader::fromReader (const BoundedChildProcess::Result& result, const juce::File& reader,
                                                 juce::int64& pixelAllowance, juce::String* whyNot, Verdict* verdict,
                                                 PictureReaderReply::Removals* removals, Read read)
{
    const auto said = afterTheMark (result);
    const bool looksLikeAReply = said.size >= sizeof (PictureReaderReply::magic)
                                 && std::memcmp (said.data, PictureReaderReply::magic, sizeof (PictureReaderReply::magic)) == 0;

    juce::String why, replyWhy;
    AKImage::BitmapSet set;
    auto reply = Reply::none;
    if (said.taken && (result.succeeded() || looksLikeAReply))
    {
        const auto claimed = PictureReaderReply::claimedPixels (said.data, said.size);
        if (const auto tooMany = whyNotWithin (claimed, pixelAllowance); claimed >= 0 && tooMany.isNotEmpty()
                                                                         && claimed <= MRImagesContainer::itemPixelBudget)
        {
            reply = Reply::pastTheAllowance;
            why = tooMany;
        }
        else
        {
            set = PictureReaderReply::read (said.data, said.size, pixelAllowance, &replyWhy, removals);
            if (! set.empty())
                reply = Reply::sound;
        }
    }
    const auto judged = judge (result, reply, read);
    if (verdict != nullptr)
        *verdict = judged;
    if (reply == Reply::sound)
        return set;

    if (reply != Reply::pastTheAllowance)
        why = whyRefused (result, reader, said, replyWhy);
    if (whyNot != nullptr)
        *whyNot = why;
    return {};
}

bool SvgPictureReader::waitForConfirmations (int milliseconds)
{
    return ConfirmingReads::process().waitUntilIdle (milliseconds);
}

void SvgPictureReader::stopConfirmationsForTesting()
{
    ConfirmingReads::process().stopAll();
}

juce::File SvgPictureReader::program()
{
    auto& s = settings();
    {
        const std::lock_guard<std::mutex> hold (s.lock);
        if (s.programSet)
            return s.program;
    }
    const auto module = PlatformServices::getOwnModuleFile();
    return module.getFullPathName().isEmpty() ? juce::File() : module.getSiblingFile (programName);
}

void SvgPictureReader::setProgramForTesting (const juce::File& programToUse)
{
    auto& s = settings();
    const std::lock_guard<std::mutex> hold (s.lock);
    s.program = programToUse;
    s.programSet = true;
}

juce::File SvgPictureReader::cacheFolder()
{
    const auto kept = cache();
    return kept != nullptr ? kept->entryFile (keyOf ({}), PictureCache::Kind::pictures).getParentDirectory() : juce::File();
}

void SvgPictureReader::setCacheFolderForTesting (const juce::File& folder)
{
    auto& s = settings();
    const std::lock_guard<std::mutex> hold (s.lock);
    s.cache = folder;
    s.cacheSet = true;
    s.opened = nullptr;
}

int SvgPictureReader::maximumReadersAtOnce()
{
    static const int places = [] {
        cpu_set_t allowed;
        CPU_ZERO (&allowed);
        const int processors = ::sched_getaffinity (0, sizeof (allowed), &allowed) == 0 ? CPU_COUNT (&allowed)
                                                                                        : juce::SystemStats::getNumCpus();
        return std::clamp (processors / 2, 2, 4);
    }();
    return places;
}

int SvgPictureReader::processesStarted()
{
    return started.load();
}

SvgPictureReader::Kept SvgPictureReader::lookUp (const juce::MemoryBlock& bytes, juce::int64& pixelAllowance,
                                                 AKImage::BitmapSet& bitmaps, juce::String* whyNot,
                                                 PictureReaderReply::Removals* removals, const juce::String* drawnLaterAs)
{
    const auto kept = cache();
    if (kept == nullptr)
        return Kept::nothing;
    const auto key = keyOf (bytes);

    juce::MemoryBlock reply;
    if (kept->read (key, PictureCache::Kind::pictures, (juce::int64) maximumReplyBytes, reply))
    {
        // What the kept reply's headers claim, weighed as a fresh reply's: a reply that fails
        // its checks against the most an item may take is damaged (or planted) and goes; one
        // that only this item's allowance cannot take stays for the item that can.
        juce::String why;
        const auto claimed = PictureReaderReply::claimedPixels (reply.getData(), reply.getSize(), &why);
        if (claimed < 0 || claimed > MRImagesContainer::itemPixelBudget)
        {
            kept->forget (key, PictureCache::Kind::pictures);
            return Kept::nothing;
        }
        if (const auto tooMany = whyNotWithin (claimed, pixelAllowance); tooMany.isNotEmpty())
        {
            if (whyNot != nullptr)
                *whyNot = tooMany;
            return Kept::refusal;
        }
        // Weighed from its headers only: a body found damaged when drawn removes it then, and
        // the next load reads the picture afresh.
        const PictureReaderReply::DrawnLater later { drawnLaterAs != nullptr ? *drawnLaterAs : juce::String(), [key] {
                                                        if (const auto damaged = cache())
                                                            damaged->forget (key, PictureCache::Kind::pictures);
                                                    } };
        bitmaps = PictureReaderReply::read (reply.getData(), reply.getSize(), pixelAllowance, &why, removals,
                                            drawnLaterAs != nullptr ? &later : nullptr);
        if (! bitmaps.empty())
            return Kept::pictures;
        // It claimed what it may and still did not decode.
        kept->forget (key, PictureCache::Kind::pictures);
        return Kept::nothing;
    }

    juce::MemoryBlock refusal;
    if (kept->read (key, PictureCache::Kind::refused, 4096, refusal))
    {
        if (whyNot != nullptr)
            *whyNot = PictureReaderReply::shownText (static_cast<const char*> (refusal.getData()), refusal.getSize());
        return Kept::refusal;
    }
    if (kept->read (key, PictureCache::Kind::refusedAtLimit, 4096, refusal))
    {
        juce::String why;
        if (youngLimitRefusal (refusal, why))
        {
            if (whyNot != nullptr)
                *whyNot = why;
            return Kept::refusal;
        }
        // Aged out: read again, since the machine may have changed.
        kept->forget (key, PictureCache::Kind::refusedAtLimit);
    }
    return Kept::nothing;
}

AKImage::BitmapSet SvgPictureReader::read (const juce::MemoryBlock& bytes, juce::int64& pixelAllowance, juce::String* whyNot,
                                           const std::atomic<bool>* stop, PictureReaderReply::Removals* removals,
                                           const juce::String* drawnLaterAs)
{
    const auto refuse = [whyNot] (const juce::String& why) {
        if (whyNot != nullptr)
            *whyNot = why;
        return AKImage::BitmapSet {};
    };

    AKImage::BitmapSet set;
    switch (lookUp (bytes, pixelAllowance, set, whyNot, removals, drawnLaterAs))
    {
        case Kept::pictures:
            return set;
        case Kept::refusal:
            return {};
        case Kept::nothing:
            break;
    }

    const auto reader = program();
    const auto kept = cache();
    if (! places().take (stop))
        return refuse ("the plug-in closed before the picture was read");
    const auto result = runReader (reader, bytes, Read::first, stop);
    places().give();

    // Bitmaps that go on to decode when drawn are checked here one reply at a time: the check's
    // pixels go right after, and readers that end together would otherwise hold theirs at once.
    static std::mutex oneCheckAtATime;
    std::unique_lock<std::mutex> checking (oneCheckAtATime, std::defer_lock);
    if (drawnLaterAs != nullptr)
        checking.lock();

    juce::String why;
    auto verdict = Verdict::refusedForNow;
    set = fromReader (result, reader, pixelAllowance, &why, &verdict, removals, Read::first);
    const auto said = afterTheMark (result);
    if (drawnLaterAs != nullptr && ! set.empty())
    {
        // Checked whole, its pixels already taken from the allowance: handed out as pictures
        // that decode when drawn, the checked pixels gone before the next check comes in.
        auto checked = std::numeric_limits<juce::int64>::max();
        const PictureReaderReply::DrawnLater drawnLater { *drawnLaterAs, {} };
        if (auto later = PictureReaderReply::read (said.data, said.size, checked, nullptr, nullptr, &drawnLater); later.size() == set.size())
            set = std::move (later);
    }
    if (checking.owns_lock())
        checking.unlock();
    const auto key = keyOf (bytes);
    keepAsJudged (kept.get(), key, verdict, said, why);
    // Without a cache folder nothing would keep what a second read finds.
    if (verdict == Verdict::toConfirm && kept != nullptr)
    {
        // Read once more, beside the reading threads and after this load: that read may wait
        // behind the machine's other work for a long while, and what it finds is kept for the
        // next load.
        ConfirmingReads::process().ask (key, [bytes, key, reader, kept] (const std::atomic<bool>& stop) {
            confirmingRead (bytes, key, reader, kept, stop);
        });
        why << confirmedLater;
    }
    return set.empty() ? refuse (why) : set;
}

#include "ui/toolkit/SvgPictureReader.h"

#include "platform/PlatformServices.h"
#include "ui/toolkit/MRImagesContainer.h"
#include "ui/toolkit/PictureCache.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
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

/** Whether the reader's end is the picture's doing, the same on every run: its own refusal, a
    crash, a forbidden system call, its processor-time or memory limit; each only once it had
    the whole picture. A kill from outside (SIGKILL, as the out-of-memory killer sends, or
    SIGTERM), a wall-time kill, a stop, a failed start or set-up, and an end the system could
    not tell are not. */
bool endIsThePictures (const BoundedChildProcess::Result& result)
{
    using End = BoundedChildProcess::End;
    if (! result.inputWhole)
        return false;
    if (result.end == End::exited)
        return isOneOf (result.exitCode, { SvgPictureReader::refusedStatus, SvgPictureReader::memoryLimitStatus })
               || isOneOf (result.exitCode, sanitizerStatuses);
    return result.end == End::signalled && isOneOf (result.signal, { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGXCPU });
}

/** Why sound bitmaps of `claimed` pixels do not fit what the item may still take; empty when they
    do. The item's budget, not the reader's answer, is at fault then. */
juce::String whyNotWithin (juce::int64 claimed, juce::int64 pixelAllowance)
{
    if (claimed <= pixelAllowance)
        return {};
    return "its bitmaps take " + juce::String (claimed) + " pixels, more than the " + juce::String (juce::jmax<juce::int64> (0, pixelAllowance))
           + " its item's pictures may still take";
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

AKImage::BitmapSet SvgPictureReader::fromReader (const BoundedChildProcess::Result& result, const juce::File& reader,
                                                 juce::int64& pixelAllowance, juce::String* whyNot, bool* keep,
                                                 PictureReaderReply::Removals* removals)
{
    using End = BoundedChildProcess::End;
    if (keep != nullptr)
        *keep = false;
    juce::String why;
    if (result.succeeded() && result.inputWhole)
    {
        const auto claimed = PictureReaderReply::claimedPixels (result.output.data(), result.output.size());
        if (const auto tooMany = whyNotWithin (claimed, pixelAllowance); claimed >= 0 && tooMany.isNotEmpty()
                                                                         && claimed <= MRImagesContainer::itemPixelBudget)
        {
            if (whyNot != nullptr)
                *whyNot = tooMany;
            return {};
        }
        auto set = PictureReaderReply::read (result.output.data(), result.output.size(), pixelAllowance, &why, removals);
        if (! set.empty())
        {
            if (keep != nullptr)
                *keep = true;
            return set;
        }
        why = "the picture reader's answer was refused: " + why;
    }
    else if (result.end == End::notStarted)
    {
        why = "the picture reader " + reader.getFullPathName() + " cannot be started: " + result.whyNotStarted;
    }
    else if (! result.inputWhole && (result.end == End::exited || result.end == End::signalled))
    {
        why = "the picture did not reach the picture reader whole (" + result.describe() + ")";
    }
    else if (result.end == End::exited && result.exitCode == refusedStatus)
    {
        // The reader's own checks refused it, and it says why: logged as a refusal in this
        // process was.
        why = PictureReaderReply::shownText (result.output.data(), result.output.size());
        if (why.isEmpty())
            why = "the picture reader refused it";
    }
    else if (result.end == End::exited && result.exitCode == memoryLimitStatus)
    {
        why = "the picture reader refused it: it needs more memory than the reader may take";
    }
    else if (result.end == End::signalled && result.signal == SIGSYS)
    {
        why = "the picture reader refused it: it made a call the reader may not make, and was ended by signal "
              + juce::String (SIGSYS);
    }
    else
    {
        why = "the picture reader refused it: " + result.describe();
    }
    if (whyNot != nullptr)
        *whyNot = why;
    if (keep != nullptr)
        *keep = endIsThePictures (result);
    return {};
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
    if (! places().take (stop))
        return refuse ("the plug-in closed before the picture was read");
    ++started;
    const auto input = request (bytes.getData(), bytes.getSize());
    BoundedChildProcess::Request run;
    run.program = reader;
    run.environment = { "LANG=C.UTF-8" };
    run.input = input.data();
    run.inputSize = input.size();
    run.maximumOutputBytes = maximumReplyBytes;
    run.wallMilliseconds = wallMilliseconds;
    run.stop = stop;
    const auto result = BoundedChildProcess::run (run);
    places().give();

    // Bitmaps that go on to decode when drawn are checked here one reply at a time: the check's
    // pixels go right after, and readers that end together would otherwise hold theirs at once.
    static std::mutex oneCheckAtATime;
    std::unique_lock<std::mutex> checking (oneCheckAtATime, std::defer_lock);
    if (drawnLaterAs != nullptr)
        checking.lock();

    juce::String why;
    bool keep = false;
    set = fromReader (result, reader, pixelAllowance, &why, &keep, removals);
    if (drawnLaterAs != nullptr && ! set.empty())
    {
        // Checked whole, its pixels already taken from the allowance: handed out as pictures
        // that decode when drawn, the checked pixels gone before the next check comes in.
        auto checked = std::numeric_limits<juce::int64>::max();
        const PictureReaderReply::DrawnLater drawnLater { *drawnLaterAs, {} };
        if (auto later = PictureReaderReply::read (result.output.data(), result.output.size(), checked, nullptr, nullptr, &drawnLater);
            later.size() == set.size())
            set = std::move (later);
    }
    if (checking.owns_lock())
        checking.unlock();
    if (const auto kept = keep ? cache() : nullptr; kept != nullptr)
    {
        const auto key = keyOf (bytes);
        if (! set.empty())
            kept->keep (key, PictureCache::Kind::pictures, result.output.data(), result.output.size());
        else
            kept->keep (key, PictureCache::Kind::refused, why.toRawUTF8(), why.getNumBytesAsUTF8());
    }
    if (set.empty())
        return refuse (why);
    return set;
}

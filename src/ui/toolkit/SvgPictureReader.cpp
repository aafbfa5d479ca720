#include "ui/toolkit/SvgPictureReader.h"

#include "platform/BoundedChildProcess.h"
#include "platform/PlatformServices.h"
#include "platform/RegularFileInputStream.h"
#include "ui/toolkit/PictureReaderReply.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace
{
struct Settings
{
    std::mutex lock;
    juce::File program, cache;
    bool programSet = false, cacheSet = false;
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

juce::String cacheName (const juce::MemoryBlock& bytes)
{
    return juce::SHA256 (bytes).toHexString() + "-r" + juce::String (SvgPictureReader::readerVersion) + "-j"
           + juce::String (JUCE_MAJOR_VERSION) + "." + juce::String (JUCE_MINOR_VERSION) + "." + juce::String (JUCE_BUILDNUMBER);
}

/** The cache folder, made (each folder below the user's cache folder private to the user) when
    `make`; empty when there is none to use. */
juce::File usableCacheFolder (bool make)
{
    auto& s = settings();
    {
        const std::lock_guard<std::mutex> hold (s.lock);
        if (s.cacheSet)
        {
            if (make && ! s.cache.isDirectory())
                s.cache.createDirectory();
            return s.cache.isDirectory() ? s.cache : juce::File();
        }
    }
    const auto root = PlatformServices::getUserCacheFolder();
    if (root.getFullPathName().isEmpty())
        return {};
    auto folder = root;
    for (const auto* name : { "ARNVEK", "Aurelith", "Pictures" })
    {
        folder = folder.getChildFile (name);
        if (! make)
            continue;
        if (! root.isDirectory() && root.createDirectory().failed())
            return {};
        if (! PlatformServices::makePrivateFolder (folder))
            return {};
    }
    return folder.isDirectory() ? folder : juce::File();
}

/** Written beside the target and moved over it, so that a reader of the cache never sees half a
    file. */
void keep (const juce::File& target, const void* data, size_t size)
{
    if (target.getFullPathName().isEmpty())
        return;
    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream stream (temporary.getFile());
        if (! stream.openedOk() || ! stream.write (data, size))
            return;
        stream.flush();
        if (stream.getStatus().failed())
            return;
    }
    temporary.overwriteTargetFileWithTemporary();
}

/** Whether the reader's end is the picture's doing, the same on every run: its own refusal, a
    crash (a signal, or a status a crash handler ends it with), its processor-time or memory
    limit. A wall-time kill, a failed start, or the reader's word that it could not set itself
    up is not. */
bool endIsThePictures (const BoundedChildProcess::Result& result)
{
    using End = BoundedChildProcess::End;
    if (result.end == End::exited)
        return result.exitCode != 0 && result.exitCode != SvgPictureReader::setUpFailedStatus;
    return result.end == End::signalled || result.end == End::tooMuchOutput;
}
} // namespace

AKImage::BitmapSet SvgPictureReader::fromReader (const BoundedChildProcess::Result& result, const juce::File& reader,
                                                 juce::String* whyNot, bool* refusalIsThePictures,
                                                 PictureReaderReply::Removals* removals)
{
    juce::String why;
    if (result.succeeded())
    {
        // The reply's own soundness; what the item may still take is the caller's to weigh.
        auto unbounded = std::numeric_limits<juce::int64>::max();
        auto set = PictureReaderReply::read (result.output.data(), result.output.size(), unbounded, &why, removals);
        if (! set.empty())
            return set;
        why = "the picture reader's answer was refused: " + why;
    }
    else if (result.end == BoundedChildProcess::End::notStarted)
    {
        why = "the picture reader " + reader.getFullPathName() + " cannot be started: " + result.whyNotStarted;
    }
    else if (result.end == BoundedChildProcess::End::exited && result.exitCode == refusedStatus)
    {
        // The reader's own checks refused it, and it says why: logged as a refusal in this
        // process was. Only a short printable text is taken from it.
        const auto said = juce::String::fromUTF8 (result.output.data(), (int) juce::jmin<size_t> (result.output.size(), 512));
        juce::String printable;
        for (const auto character : said)
            printable << (juce::CharacterFunctions::isPrintable (character) ? character : (juce::juce_wchar) ' ');
        why = printable.trim().isNotEmpty() ? printable.trim() : juce::String ("the picture reader refused it");
    }
    else
    {
        why = "the picture reader refused it: " + result.describe();
    }
    if (whyNot != nullptr)
        *whyNot = why;
    if (refusalIsThePictures != nullptr)
        *refusalIsThePictures = endIsThePictures (result);
    return {};
}

AKImage::BitmapSet SvgPictureReader::withinAllowance (AKImage::BitmapSet set, juce::int64& pixelAllowance, juce::String* whyNot)
{
    juce::int64 pixels = 0;
    for (const auto& [scale, image] : set)
        pixels += (juce::int64) image.getWidth() * image.getHeight();
    if (pixels > pixelAllowance)
    {
        if (whyNot != nullptr)
            *whyNot = "its bitmaps take " + juce::String (pixels) + " pixels, more than the "
                      + juce::String (juce::jmax<juce::int64> (0, pixelAllowance)) + " its item's pictures may still take";
        return {};
    }
    pixelAllowance -= pixels;
    return set;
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
    return usableCacheFolder (false);
}

void SvgPictureReader::setCacheFolderForTesting (const juce::File& folder)
{
    auto& s = settings();
    const std::lock_guard<std::mutex> hold (s.lock);
    s.cache = folder;
    s.cacheSet = true;
}

int SvgPictureReader::maximumReadersAtOnce()
{
    static const int places = std::clamp ((int) std::thread::hardware_concurrency() / 2, 2, 4);
    return places;
}

int SvgPictureReader::processesStarted()
{
    return started.load();
}

bool SvgPictureReader::isKnown (const juce::MemoryBlock& bytes)
{
    const auto folder = usableCacheFolder (false);
    if (folder.getFullPathName().isEmpty())
        return false;
    const auto name = cacheName (bytes);
    return folder.getChildFile (name + ".pictures").existsAsFile() || folder.getChildFile (name + ".refused").existsAsFile();
}

AKImage::BitmapSet SvgPictureReader::read (const juce::MemoryBlock& bytes, juce::int64& pixelAllowance, juce::String* whyNot,
                                           const std::atomic<bool>* stop, PictureReaderReply::Removals* removals)
{
    const auto refuse = [whyNot] (const juce::String& why) {
        if (whyNot != nullptr)
            *whyNot = why;
        return AKImage::BitmapSet {};
    };

    const auto folder = usableCacheFolder (true);
    const auto name = cacheName (bytes);
    const auto kept = folder.getFullPathName().isEmpty() ? juce::File() : folder.getChildFile (name + ".pictures");
    const auto keptRefusal = folder.getFullPathName().isEmpty() ? juce::File() : folder.getChildFile (name + ".refused");

    if (kept.getFullPathName().isNotEmpty())
    {
        juce::MemoryBlock reply;
        if (RegularFileInputStream::readWhole (kept, (juce::int64) maximumReplyBytes, reply) == RegularFileInputStream::Outcome::ok)
        {
            auto unbounded = std::numeric_limits<juce::int64>::max();
            auto set = PictureReaderReply::read (reply.getData(), reply.getSize(), unbounded, nullptr, removals);
            if (! set.empty())
                return withinAllowance (std::move (set), pixelAllowance, whyNot);
            // A kept reply that no longer reads (damaged on disk) is read again below.
            kept.deleteFile();
        }
        juce::MemoryBlock refusal;
        if (RegularFileInputStream::readWhole (keptRefusal, 4096, refusal) == RegularFileInputStream::Outcome::ok)
            return refuse (juce::String::fromUTF8 (static_cast<const char*> (refusal.getData()), (int) refusal.getSize()));
    }

    const auto reader = program();
    if (! places().take (stop))
        return refuse ("the plug-in closed before the picture was read");
    // In the user's own cache folder where there is one: a shared temporary folder lets others
    // plant names first.
    const auto copyFolder = folder.getFullPathName().isNotEmpty() ? folder : PlatformServices::getTemporaryFolder();
    juce::TemporaryFile copy (copyFolder.getChildFile ("reading.svg"));
    BoundedChildProcess::Result result;
    // The reader gets a copy of the bytes already read, not the library's path: the file it
    // reads is the one that was checked, whatever is swapped in at that path meanwhile.
    if (copy.getFile().replaceWithData (bytes.getData(), bytes.getSize()))
    {
        ++started;
        BoundedChildProcess::Request request;
        request.program = reader;
        request.arguments = { copy.getFile().getFullPathName() };
        request.environment = { "LANG=C.UTF-8" };
        request.maximumOutputBytes = maximumReplyBytes;
        request.wallMilliseconds = wallMilliseconds;
        request.stop = stop;
        result = BoundedChildProcess::run (request);
    }
    else
    {
        result.whyNotStarted = "its copy for the picture reader could not be written";
    }
    places().give();

    juce::String why;
    bool picturesDoing = false;
    auto set = fromReader (result, reader, &why, &picturesDoing, removals);
    if (! set.empty())
    {
        keep (kept, result.output.data(), result.output.size());
        return withinAllowance (std::move (set), pixelAllowance, whyNot);
    }
    if (picturesDoing)
        keep (keptRefusal, why.toRawUTF8(), why.getNumBytesAsUTF8());
    return refuse (why);
}

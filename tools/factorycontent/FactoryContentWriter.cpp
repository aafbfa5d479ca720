/*
 * Turns a FactoryCatalogue into the content tree on disk. It checks the target folder, builds one
 * rate context per internal rate, renders every playback system's room on a small thread pool,
 * then writes spaces, the default profile, headphone emulations, the compensation bundle and news,
 * and the marker last. Rendering must finish before the spaces are written, because each system
 * folder is filled from the jobs' byte buffers. The contexts are read as const by all threads and
 * each job writes only its own buffers, so the output does not depend on the thread count. Any
 * failure throws and leaves whatever was already written.
 */
#include "factorycontent/FactoryContentWriter.h"

#include "contentfixtures/CompensationsBinWriter.h"
#include "contentfixtures/ContentFixtureWriter.h"
#include "dsp/RenderDataBlock.h"
#include "factorycontent/FactoryRateContext.h"
#include "factorycontent/HeadphoneFilterDesigner.h"
#include "factorycontent/ItemPictures.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace
{
// Indexed by job number in the context pass: entry 0 is 44100 and entry 1 is 48000. Every per-rate
// loop below walks both.
constexpr uint32_t rates[] = { adsp::FactoryRateContext::lowestRate, adsp::FactoryRateContext::highestRate };

// Every check in the writer goes through here, so failures surface as std::runtime_error with the
// "factory content: " prefix.
void require (bool ok, const juce::String& what)
{
    if (! ok)
        throw std::runtime_error (("factory content: " + what).toStdString());
}

// Catalogue strings are UTF-8 std::string. The explicit conversion keeps non-ASCII names intact in
// juce::String.
juce::String text (const std::string& s) { return juce::String::fromUTF8 (s.c_str()); }

// Creates the parent folder first, so writing into a system subfolder does not fail on a missing
// directory. Either failure throws with the path.
void writeBytes (const juce::File& file, const std::vector<uint8_t>& bytes)
{
    require (file.getParentDirectory().createDirectory().wasOk(), "cannot create " + file.getParentDirectory().getFullPathName());
    require (file.replaceWithData (bytes.data(), bytes.size()), "cannot write " + file.getFullPathName());
}

// The rate goes into the name the way RenderDataBlock forms it, giving the <base>_44100.bin and
// <base>_48000.bin files the header lists.
juce::File renderDataFile (const juce::File& folder, const std::string& base, uint32_t rate)
{
    return folder.getChildFile (text (adsp::RenderDataBlock::fileNameForRate (base, rate)));
}

// One channel, one sample per tap, narrowed to float for the WAV writer. The tap count is cast to
// int; headphone filters have at most 512 taps.
juce::AudioBuffer<float> monoBuffer (const std::vector<double>& taps)
{
    juce::AudioBuffer<float> buffer (1, (int) taps.size());
    for (size_t i = 0; i < taps.size(); ++i)
        buffer.setSample (0, (int) i, (float) taps[i]);
    return buffer;
}

// Narrows each tap to float for the compensation records.
std::vector<float> floats (const std::vector<double>& taps) { return std::vector<float> (taps.begin(), taps.end()); }

/** Runs jobs 0 .. count - 1 on `threads` threads; the first exception is rethrown at the end. */
void runJobs (size_t count, int threads, const std::function<void (size_t)>& job)
{
    // Shared counter: each worker claims the next unclaimed index with next++. Every index
    // therefore runs exactly once whatever the thread count, and a worker stops once the index
    // reaches count.
    std::atomic<size_t> next { 0 };
    std::exception_ptr failure;
    std::mutex failureLock;
    auto worker = [&] {
        for (size_t i = next++; i < count; i = next++)
        {
            try
            {
                job (i);
            }
            catch (...)
            {
                std::lock_guard<std::mutex> lock (failureLock);
                // Only the first exception to take the lock is kept and later ones are dropped.
                // The worker then carries on with further jobs rather than stopping the pool.
                if (failure == nullptr)
                    failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    // The calling thread is one of the workers, so threads = 4 starts three extra threads, and a
    // value of 1, 0 or less runs everything on the caller.
    for (int t = 1; t < juce::jmax (1, threads); ++t)
        pool.emplace_back (worker);
    worker();
    for (auto& t : pool)
        t.join();
    // Rethrown only after every thread has joined, so no worker still uses the caller's locals.
    if (failure != nullptr)
        std::rethrow_exception (failure);
}
}

void FactoryContentWriter::write (const juce::File& root, const adsp::FactoryCatalogue& catalogue, const Options& options)
{
    // The target must be either missing or a folder with no visible entries and no marker. The
    // marker is checked by name because ignoreHiddenFiles can skip a dot file.
    require (! root.existsAsFile(), root.getFullPathName() + " is a file");
    if (root.isDirectory())
        require (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*") == 0
                     && ! root.getChildFile (markerFileName).exists(),
                 root.getFullPathName() + " is not empty");
    require (root.createDirectory().wasOk(), "cannot create " + root.getFullPathName());

    // ---- Sound: both rates' contexts, then every playback system's encoder blocks ----------
    const auto sofa = options.sofaPath.toStdString();
    // Taken once, from the set at its own rate, and passed to both contexts, so both rates'
    // decoders share one gain.
    const double gain = adsp::FactoryRateContext::decoderGain (sofa);
    std::map<uint32_t, std::unique_ptr<adsp::FactoryRateContext>> contexts;
    // Both contexts are built in parallel. Only the map insertion is under the lock, since
    // std::map must not be modified from two threads at once.
    runJobs (2, options.threads, [&] (size_t i) {
        auto made = std::make_unique<adsp::FactoryRateContext> (sofa, rates[i], gain);
        static std::mutex lock;
        std::lock_guard<std::mutex> guard (lock);
        contexts[rates[i]] = std::move (made);
    });

    // Each playback system is realised once, at the highest rate, and both rates' blocks are
    // made from that realisation: the same room at either rate.
    struct Job
    {
        // Indices into catalogue.spaces and its playbackSystems, so a job can still be found after
        // the sort. bytes holds one encoder block per rate.
        size_t space, system;
        std::map<uint32_t, std::vector<uint8_t>> bytes;
    };
    std::vector<Job> jobs;
    for (size_t s = 0; s < catalogue.spaces.size(); ++s)
        for (size_t p = 0; p < catalogue.spaces[s].playbackSystems.size(); ++p)
            jobs.push_back ({ s, p, {} });
    // The longest rooms first, so no thread is left with one alone at the end.
    std::stable_sort (jobs.begin(), jobs.end(), [&] (const Job& a, const Job& b) {
        // The sort key is the room's longest band time, so reverberationTimes must not be empty.
        // The hall's 2.2 s puts its job first, then the living room's (0.65 s), then the control
        // room's two jobs (0.34 s), which stable_sort keeps in catalogue order.
        const auto longest = [&] (const Job& j) {
            const auto& t = catalogue.spaces[j.space].room.reverberationTimes;
            return *std::max_element (t.begin(), t.end());
        };
        return longest (a) > longest (b);
    });
    runJobs (jobs.size(), options.threads, [&] (size_t i) {
        auto& job = jobs[i];
        const auto& space = catalogue.spaces[job.space];
        // Realised once by the 48000 context. That one realisation feeds both contexts' encoders,
        // so 44100 and 48000 render the same room.
        const auto realisation = contexts.at (adsp::FactoryRateContext::highestRate)->realise (space.room, space.playbackSystems[job.system].loudspeakers);
        for (uint32_t rate : rates)
            job.bytes[rate] = contexts.at (rate)->encoderBlock (realisation);
    });

    // ---- Spaces -------------------------------------------------------------------------
    const auto spacesFolder = root.getChildFile ("Spaces");
    for (size_t s = 0; s < catalogue.spaces.size(); ++s)
    {
        const auto& space = catalogue.spaces[s];
        ContentFixtureWriter::Space item;
        item.id = (juce::int64) space.id;
        item.name = text (space.name);
        item.descriptionType = 0;
        item.category = space.category;
        item.sort = space.sort;
        item.version = catalogue.version;
        // front() requires at least one playback system per space; the first one is the default.
        item.defaultPlaybackSystem = space.playbackSystems.front().id;
        // The 1 kHz band's time, e.g. 0.25 s for the control room, becomes the description's
        // reverb length.
        item.reverbLength = space.room.reverberationTimes[adsp::OctaveBands::indexOf (1000.0)];
        item.tooltip = text (space.tooltip);
        item.capturedBy = text (catalogue.roomsCapturedBy);
        item.previewDialogText = text (space.previewDialogText);
        // This function writes pictures and render data itself after writeSpace returns, so the
        // fixture writer is told to skip its own.
        item.writeImages = false;
        // Starts the list empty so that it holds just the catalogue's systems, in catalogue order.
        item.playbackSystems.clear();
        for (const auto& system : space.playbackSystems)
        {
            ContentFixtureWriter::PlaybackSystem ps;
            ps.id = (juce::int64) system.id;
            ps.name = text (system.name);
            ps.subFolder = text (system.subFolder);
            ps.fileName = "PlaybackSystem.json";
            ps.imageName = text (system.imageName);
            ps.binFileBaseName = text (system.binFileBaseName);
            ps.writeRenderData = false;
            item.playbackSystems.push_back (ps);
        }
        const auto folder = ContentFixtureWriter::writeSpace (spacesFolder, item);
        // The tile and preview pictures draw the room with no system; each system's own image
        // below passes that system.
        ItemPictures::writePair (folder.getChildFile (item.tileImage), 168, 72, ItemPictures::room (space, nullptr));
        ItemPictures::writePair (folder.getChildFile (item.previewDialogImage), 504, 216, ItemPictures::room (space, nullptr));
        for (size_t p = 0; p < space.playbackSystems.size(); ++p)
        {
            const auto& system = space.playbackSystems[p];
            const auto systemFolder = folder.getChildFile (text (system.subFolder));
            ItemPictures::writePair (systemFolder.getChildFile (text (system.imageName)), 1096, 360, ItemPictures::room (space, &system));
            // A linear search for this system's job, since the sort moved jobs out of catalogue
            // order. Each (space, system) pair has exactly one job.
            for (const auto& job : jobs)
                if (job.space == s && job.system == p)
                    for (const auto& [rate, bytes] : job.bytes)
                        writeBytes (renderDataFile (systemFolder, system.binFileBaseName, rate), bytes);
        }
    }

    // ---- The default binaural profile ----------------------------------------------------
    {
        const auto& profile = catalogue.defaultProfile;
        ContentFixtureWriter::BinauralProfile item;
        item.id = profile.id;
        item.binauralId = profile.binauralId;
        item.version = catalogue.version;
        item.name = text (profile.name);
        item.binFileBaseName = text (profile.binFileBaseName);
        item.isDefaultProfile = true;
        item.isUserProfile = false;
        // The fixture writer's own render data are switched off; the decoder blocks of both rates
        // are written below from the contexts.
        item.writeRenderData44100 = item.writeRenderData48000 = false;
        const auto folder = ContentFixtureWriter::writeBinauralProfile (root.getChildFile ("BinauralProfiles"), item);
        for (uint32_t rate : rates)
            writeBytes (renderDataFile (folder, profile.binFileBaseName, rate), contexts.at (rate)->decoderBlock());
    }

    // ---- Headphone emulations ------------------------------------------------------------
    for (const auto& headphones : catalogue.headphones)
    {
        ContentFixtureWriter::Headphones item;
        item.id = headphones.id;
        item.name = text (headphones.name);
        item.descriptionType = 0;
        item.category = headphones.category;
        item.sort = headphones.sort;
        item.version = catalogue.version;
        item.binFileBaseName = text (headphones.binFileBaseName);
        item.tooltip = text (headphones.tooltip);
        item.capturedBy = text (catalogue.headphonesCapturedBy);
        item.previewDialogText = text (headphones.previewDialogText);
        item.writePictures = false;
        // Pictures and responses are produced here instead: three picture sizes from one painter,
        // then one WAV per rate.
        item.writeResponse44100 = item.writeResponse48000 = false;
        const auto folder = ContentFixtureWriter::writeHeadphones (root.getChildFile ("Headphones"), item);
        const auto painter = ItemPictures::headphones (headphones);
        ItemPictures::writePair (folder.getChildFile (item.tileImage), 168, 72, painter);
        ItemPictures::writePair (folder.getChildFile (item.previewDialogImage), 504, 216, painter);
        ItemPictures::writePair (folder.getChildFile (item.bigImage), 1096, 360, painter);
        // The emulation is designed anew at each rate, because the minimum-phase filter depends on
        // the sample rate. Each one is written as a mono WAV.
        for (uint32_t rate : rates)
            ContentFixtureWriter::writeSamples (folder.getChildFile (item.binFileBaseName + "_" + juce::String (rate) + ".wav"), rate,
                                                monoBuffer (adsp::HeadphoneFilterDesigner::emulation (headphones.target, rate)));
    }

    // ---- Compensations: the bundle pair ---------------------------------------------------
    {
        const auto folder = root.getChildFile ("Compensations");
        std::vector<CompensationsBinWriter::ListEntry> list;
        CompensationsBinWriter::File bin;
        for (const auto& c : catalogue.compensations)
        {
            // The bundle list and the bin records are built in the same order, one entry and one
            // record per compensation.
            list.push_back ({ c.id, catalogue.version, text (c.name), text (c.brand), text (c.binFileBaseName) });
            CompensationsBinWriter::Record record;
            // The id is narrowed to 32 bits for the record.
            record.id = (juce::uint32) c.id;
            // first holds the 44100 Hz filter and second the 48000 Hz one; the rates are written
            // as literals here, not taken from the rates array.
            record.first.samples = floats (adsp::HeadphoneFilterDesigner::compensation (c.measured, 44100.0));
            record.second.samples = floats (adsp::HeadphoneFilterDesigner::compensation (c.measured, 48000.0));
            bin.records.push_back (record);
        }
        CompensationsBinWriter::writeBundle (folder.getChildFile ("CompensationsBundle.json"), catalogue.compensationBundleId,
                                             catalogue.version, text (catalogue.compensationBundleName), list);
        CompensationsBinWriter::write (folder.getChildFile ("compensations.bin"), bin);
    }

    // ---- News -------------------------------------------------------------------------------
    {
        const auto& n = catalogue.news;
        ContentFixtureWriter::News item;
        item.id = n.id;
        item.title = text (n.title);
        item.subtitle = text (n.subtitle);
        item.text = text (n.text);
        item.imageName = text (n.imageName);
        item.link = text (n.link);
        item.linkText = text (n.linkText);
        item.writePicture = false;
        const auto folder = ContentFixtureWriter::writeNews (root.getChildFile ("News"), item);
        // The news picture is drawn, not read from a file, at 522 x 160.
        ItemPictures::writePair (folder.getChildFile (item.imageName), 522, 160, ItemPictures::news());
    }

    // Written last, so the marker appears only once every earlier part has been written without
    // throwing. It records the catalogue version and the seed.
    require (root.getChildFile (markerFileName)
                 .replaceWithText ("Aurelith factory content, catalogue version " + juce::String (catalogue.version) + ", seed "
                                   + juce::String (catalogue.seed) + "\n"),
             "cannot write the marker");
}

// The picture reader program's processor time per read of a content tile: this tree's reader
// against an earlier build of it, the peer, in the same run. The peer is named by
// AURELITH_PEER_PICTURE_READER and takes the picture as a file path; without it this tree's
// reader runs alone.
//
// What is timed is the reader's own processor time, user and system, from the kernel's account
// of the children this process reaped (each read's difference of RUSAGE_CHILDREN), reported as
// the benchmark's manual time; this process only starts the reader, feeds it and waits. Each
// reader is started as the plug-in starts it (BoundedChildProcess: the request on its standard
// input, or the peer's file path, its reply into a pipe), with LANG=C.UTF-8 and a HOME of the
// bench's: empty, or with 1,000 or 3,000 font files in ~/.fonts, hard links to one real font (a
// reader that builds the system's font list opens every one of them).
//
// Before the benchmarks, both readers' bitmaps of the tile are decoded and compared pixel for
// pixel at each scale; the outcome is in the run's context ("bitmaps").

#include "platform/BoundedChildProcess.h"
#include "support/TemporaryFolder.h"
#include "ui/toolkit/MRImagesContainer.h"
#include "ui/toolkit/PictureReaderReply.h"
#include "ui/toolkit/SvgPictureReader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
/** A content tile as items carry them: gradients, a few shapes, a title and a line with a span. */
constexpr const char* contentTile = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="336" height="144" viewBox="0 0 336 144">
  <defs>
    <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#1d2a44"/>
      <stop offset="0.6" stop-color="#3b4f78"/>
      <stop offset="1" stop-color="#c98a5a"/>
    </linearGradient>
    <radialGradient id="glow" cx="252" cy="44" r="92" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#ffe6b0" stop-opacity="0.9"/>
      <stop offset="1" stop-color="#ffe6b0" stop-opacity="0"/>
    </radialGradient>
    <linearGradient id="floor" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0" stop-color="#2a1c14"/>
      <stop offset="1" stop-color="#5a3a24" stop-opacity="0.8"/>
    </linearGradient>
  </defs>
  <rect width="336" height="144" rx="8" fill="url(#sky)"/>
  <circle cx="252" cy="44" r="92" fill="url(#glow)"/>
  <path d="M0 112 L40 96 L72 104 L118 82 L160 98 L204 76 L252 94 L296 84 L336 100 L336 144 L0 144 Z" fill="#16202f" fill-opacity="0.85"/>
  <path d="M0 124 C60 110 120 132 180 120 S300 112 336 122 L336 144 L0 144 Z" fill="url(#floor)"/>
  <path d="M20 24 h44 M20 32 h28" stroke="#ffffff" stroke-opacity="0.5" stroke-width="2" stroke-linecap="round"/>
  <text x="20" y="62" font-family="sans-serif" font-size="22" font-weight="bold" fill="#ffffff">Concert Hall</text>
  <text x="20" y="84" font-family="sans-serif" font-size="13" fill="#dbe4f5" fill-opacity="0.9">Stalls, row 12 <tspan fill="#ffd28a" font-weight="bold">2.4 s</tspan></text>
</svg>
)svg";

constexpr const char* peerVariable = "AURELITH_PEER_PICTURE_READER";
constexpr int fontCounts[] = { 0, 1000, 3000 };

struct Reader
{
    std::string name;
    juce::File program;
    bool pictureOnStandardInput;
};

/** The tile's file (for the peer), its request (for this tree's reader) and the homes, in a
    temporary folder removed at the end of the run. */
struct Setting
{
    testsupport::TemporaryFolder folder;
    juce::File tile = folder.child ("tile.svg");
    std::string request;
    std::map<int, juce::File> homes;
    juce::String fontSource;
};

std::unique_ptr<Setting> setting;

/** The font the homes hold copies of: one of the system's, Inter where it is installed. */
juce::File aRealFont()
{
    const juce::File inter ("/usr/share/fonts/opentype/inter/Inter-Regular.otf");
    if (inter.existsAsFile())
        return inter;
    for (const auto* pattern : { "*.otf", "*.ttf" })
        for (const auto& found : juce::File ("/usr/share/fonts").findChildFiles (juce::File::findFiles, true, pattern))
            return found;
    return {};
}

/** A home with `fonts` font files in ~/.fonts, all hard links to one copy of `font`. */
bool makeHome (const juce::File& home, int fonts, const juce::File& font)
{
    if (! home.createDirectory())
        return false;
    if (fonts == 0)
        return true;
    const auto folder = home.getChildFile (".fonts");
    const auto first = folder.getChildFile ("font-0000" + font.getFileExtension());
    if (! folder.createDirectory() || ! font.copyFileTo (first))
        return false;
    for (int i = 1; i < fonts; ++i)
    {
        const auto link = folder.getChildFile ("font-" + juce::String (i).paddedLeft ('0', 4) + font.getFileExtension());
        if (::link (first.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) != 0)
            return false;
    }
    return true;
}

BoundedChildProcess::Result readTheTile (const Reader& reader, const juce::File& home)
{
    BoundedChildProcess::Request run;
    run.program = reader.program;
    run.environment = { "LANG=C.UTF-8", "HOME=" + home.getFullPathName() };
    if (reader.pictureOnStandardInput)
    {
        run.input = setting->request.data();
        run.inputSize = setting->request.size();
    }
    else
    {
        run.arguments = { setting->tile.getFullPathName() };
    }
    run.maximumOutputBytes = SvgPictureReader::maximumReplyBytes + sizeof (PictureReaderReply::inputTaken);
    // Far past the plug-in's: on a loaded machine only the reader's own limits should end it.
    run.wallMilliseconds = 30000;
    return BoundedChildProcess::run (run);
}

struct ProcessorTime
{
    double user = 0.0, system = 0.0;
};

ProcessorTime reapedChildren()
{
    rusage usage {};
    ::getrusage (RUSAGE_CHILDREN, &usage);
    const auto seconds = [] (const timeval& time) { return (double) time.tv_sec + (double) time.tv_usec * 1e-6; };
    return { seconds (usage.ru_utime), seconds (usage.ru_stime) };
}

/** Every read of the run, estimation runs and repetitions included, by reader and home. */
struct Totals
{
    double seconds = 0.0;
    long reads = 0;
};
std::map<std::pair<std::string, int>, Totals> totals;

void readTile (benchmark::State& state, Reader reader, int fonts)
{
    const auto& home = setting->homes.at (fonts);
    ProcessorTime spent;
    long pictures = 0;
    size_t replyBytes = 0;
    juce::String otherEnd;
    for (auto _ : state)
    {
        const auto before = reapedChildren();
        const auto result = readTheTile (reader, home);
        const auto after = reapedChildren();
        const ProcessorTime read { after.user - before.user, after.system - before.system };
        state.SetIterationTime (read.user + read.system);
        spent.user += read.user;
        spent.system += read.system;
        if (result.succeeded() && ! result.output.empty())
        {
            ++pictures;
            replyBytes = result.output.size();
        }
        else
        {
            otherEnd = result.describe();
        }
    }
    auto& total = totals[{ reader.name, fonts }];
    total.seconds += spent.user + spent.system;
    total.reads += (long) state.iterations();

    using Counter = benchmark::Counter;
    state.counters["user_s"] = Counter (spent.user, Counter::kAvgIterations);
    state.counters["system_s"] = Counter (spent.system, Counter::kAvgIterations);
    state.counters["pictures"] = Counter ((double) pictures, Counter::kAvgIterations);
    state.counters["reply_bytes"] = (double) replyBytes;
    if (otherEnd.isNotEmpty())
        state.SetLabel (("not every read gave a picture: " + otherEnd).toStdString());
}

/** The reply in what the reader wrote: this tree's reader says first that it took its input;
    the peer's reply is of the form before the reply had its end (its magic's last character
    one less), made this form. */
std::string replyOf (const Reader& reader, const std::string& output)
{
    constexpr auto mark = sizeof (PictureReaderReply::inputTaken), magic = sizeof (PictureReaderReply::magic);
    if (reader.pictureOnStandardInput)
        return PictureReaderReply::tookItsInput (output) ? output.substr (mark) : std::string();
    if (output.size() < magic)
        return {};
    return std::string (PictureReaderReply::magic, magic) + output.substr (magic) + std::string (PictureReaderReply::end, sizeof (PictureReaderReply::end));
}

/** How far two decodings of a reply apart are, pixel by pixel at each scale. */
std::string compareBitmaps (const Reader& ours, const Reader& peer)
{
    const auto& home = setting->homes.at (0);
    std::vector<AKImage::BitmapSet> sets;
    for (const auto* reader : { &ours, &peer })
    {
        const auto result = readTheTile (*reader, home);
        if (! result.succeeded())
            return reader->name + " gave no picture: " + result.describe().toStdString();
        auto allowance = MRImagesContainer::itemPixelBudget;
        juce::String whyNot;
        const auto reply = replyOf (*reader, result.output);
        sets.push_back (PictureReaderReply::read (reply.data(), reply.size(), allowance, &whyNot));
        if (sets.back().empty())
            return reader->name + "'s reply was refused: " + whyNot.toStdString();
    }

    std::string outcome;
    for (const int scale : PictureReaderReply::scales)
    {
        const auto a = sets[0].find ((float) scale), b = sets[1].find ((float) scale);
        outcome += (outcome.empty() ? "" : "; ") + std::string ("scale ") + std::to_string (scale) + ": ";
        if (a == sets[0].end() || b == sets[1].end() || a->second.getBounds() != b->second.getBounds())
        {
            outcome += "not the same size";
            continue;
        }
        const auto firstImage = a->second.convertedToFormat (juce::Image::ARGB), secondImage = b->second.convertedToFormat (juce::Image::ARGB);
        const juce::Image::BitmapData first (firstImage, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData second (secondImage, juce::Image::BitmapData::readOnly);
        int differing = 0, translucent = 0, largest = 0;
        juce::String where;
        for (int y = 0; y < first.height; ++y)
            for (int x = 0; x < first.width; ++x)
            {
                const auto p = *reinterpret_cast<const juce::PixelARGB*> (first.getPixelPointer (x, y));
                const auto q = *reinterpret_cast<const juce::PixelARGB*> (second.getPixelPointer (x, y));
                const int difference = juce::jmax (std::abs (p.getAlpha() - q.getAlpha()), std::abs (p.getRed() - q.getRed()),
                                                   std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()));
                if (difference == 0)
                    continue;
                ++differing;
                translucent += p.getAlpha() < 255 || q.getAlpha() < 255 ? 1 : 0;
                if (difference > largest)
                {
                    largest = difference;
                    where = " at (" + juce::String (x) + ", " + juce::String (y) + "): " + juce::String::toHexString (p.getNativeARGB()).paddedLeft ('0', 8)
                        + " against " + juce::String::toHexString (q.getNativeARGB()).paddedLeft ('0', 8) + " (ARGB, premultiplied)";
                }
            }
        outcome += std::to_string (first.width * first.height) + " pixels, " + std::to_string (differing) + " differ ("
            + std::to_string (translucent) + " translucent), largest step " + std::to_string (largest) + where.toStdString();
    }
    return outcome;
}

void printRatios (const Reader& ours, const std::optional<Reader>& peer)
{
    if (! peer)
        return;
    for (const int fonts : fontCounts)
    {
        const auto a = totals.find ({ ours.name, fonts }), b = totals.find ({ peer->name, fonts });
        if (a == totals.end() || b == totals.end() || a->second.reads == 0 || b->second.reads == 0)
            continue;
        const double mine = a->second.seconds / (double) a->second.reads, theirs = b->second.seconds / (double) b->second.reads;
        std::fprintf (stderr, "home with %d fonts: %s %.1f ms, %s %.1f ms of processor time per read (every read of the run): %.0f %% less\n",
                      fonts, ours.name.c_str(), mine * 1e3, peer->name.c_str(), theirs * 1e3, 100.0 * (1.0 - mine / theirs));
    }
}
} // namespace

int main (int argc, char** argv)
{
    setting = std::make_unique<Setting>();
    if (! setting->tile.replaceWithText (contentTile))
    {
        std::fprintf (stderr, "could not write the tile in %s\n", setting->folder.get().getFullPathName().toRawUTF8());
        return 1;
    }
    setting->request = SvgPictureReader::request (contentTile, std::strlen (contentTile));

    const auto font = aRealFont();
    for (const int fonts : fontCounts)
    {
        if (fonts > 0 && ! font.existsAsFile())
            continue;
        const auto home = setting->folder.child ("home-" + juce::String (fonts));
        if (! makeHome (home, fonts, font))
        {
            std::fprintf (stderr, "could not make a home with %d fonts in %s\n", fonts, home.getFullPathName().toRawUTF8());
            return 1;
        }
        setting->homes[fonts] = home;
    }
    if (! font.existsAsFile())
        std::fprintf (stderr, "no font in /usr/share/fonts: the homes with fonts are left out\n");

    const Reader ours { "shipped", juce::File (AURELITH_PICTURE_READER), true };
    std::optional<Reader> peer;
    if (const char* path = std::getenv (peerVariable); path != nullptr && *path != '\0')
    {
        peer = Reader { "peer", juce::File (juce::String::fromUTF8 (path)), false };
        if (! peer->program.existsAsFile())
        {
            std::fprintf (stderr, "%s=%s names no file\n", peerVariable, path);
            return 1;
        }
        benchmark::AddCustomContext ("peer", path);
        benchmark::AddCustomContext ("bitmaps", compareBitmaps (ours, *peer));
    }
    else
    {
        std::fprintf (stderr, "No peer: %s is not set (an earlier build of aurelith-picture-reader, which takes the picture as a file "
                              "path); the shipped reader runs alone.\n",
                      peerVariable);
        benchmark::AddCustomContext ("peer", std::string ("none (") + peerVariable + " not set)");
    }
    benchmark::AddCustomContext ("shipped", ours.program.getFullPathName().toStdString());
    if (font.existsAsFile())
        benchmark::AddCustomContext ("font in the homes", font.getFullPathName().toStdString());

    std::vector<const Reader*> readers { &ours };
    if (peer)
        readers.push_back (&*peer);
    for (const auto& [fonts, home] : setting->homes)
        for (const auto* reader : readers)
            benchmark::RegisterBenchmark (("pictureReader/" + reader->name + "/homeFonts:" + std::to_string (fonts)).c_str(), readTile,
                                          *reader, fonts)
                ->UseManualTime()
                ->MinTime (1.0)
                ->Unit (benchmark::kMillisecond);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios (ours, peer);
    setting.reset();
    return 0;
}

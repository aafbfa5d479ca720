/*
 * Builds render data blocks byte by byte. makeEncoder and makeDecoder check the shape of a filter
 * set, transform every filter with ReferenceDft, and lay the spectra after a tagged or typed
 * header through ByteWriter, whose finish() stamps the body length and checksum last. The noise,
 * plane-wave and identity factories only produce time-domain filter sets for those two builders,
 * so a caller makes filters, then bytes, then passes the bytes to writeFile. readFile and describe
 * go the other way, turning a file's bytes into a text report through RenderDataBlock.
 */
#include "renderdata/RenderDataGenerator.h"

#include "dsp/RenderDataBlock.h"
#include "renderdata/ReferenceDft.h"
#include "renderdata/SphericalHarmonics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace adsp
{

namespace
{

// Zero-filled byte buffer of fixed size, written at absolute offsets; every byte not written,
// including unused header fields, stays zero.
class ByteWriter
{
public:
    explicit ByteWriter (size_t size) : bytes (size, 0) {}

    // Little-endian: 0x01020304 lands as 04 03 02 01, and at() throws std::out_of_range if any of
    // the four bytes falls past the buffer.
    void u32 (size_t offset, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.at (offset + size_t (i)) = uint8_t (value >> (8 * i));
    }

    void text (size_t offset, const char* s, size_t limit)
    {
        // Copies up to the first zero of s or up to limit, whichever comes first, and writes no
        // terminator of its own, so the text ends in a zero only where the following byte was left
        // zero.
        for (size_t i = 0; s[i] != 0 && offset + i < limit; ++i)
            bytes.at (offset + i) = uint8_t (s[i]);
    }

    void values (size_t offset, const std::vector<float>& v)
    {
        // Guards the memcpy, which has no bounds check of its own, unlike at().
        if (offset + v.size() * sizeof (float) > bytes.size())
            throw std::logic_error ("payload overrun");
        std::memcpy (bytes.data() + offset, v.data(), v.size() * sizeof (float));
    }

    std::vector<uint8_t> finish()
    {
        // Must run after every header field and all payload are written, since the checksum covers
        // every byte after the header; the bytes are moved out, which leaves the writer empty.
        u32 (4, uint32_t (bytes.size() - RenderDataBlock::headerSize));
        u32 (8, RenderDataBlock::checksum (bytes.data() + RenderDataBlock::headerSize, bytes.size() - RenderDataBlock::headerSize));
        return std::move (bytes);
    }

private:
    std::vector<uint8_t> bytes;
};

// Throws std::invalid_argument with the message; every shape check below goes through it.
void require (bool condition, const char* what)
{
    if (! condition)
        throw std::invalid_argument (what);
}

} // namespace

uint32_t RenderDataGenerator::tailHalfSize (uint32_t frameSize, uint32_t headPartitions)
{
    // Multiplies in 64 bits so PH x b cannot wrap before rounding: b = 192 and PH = 10 give 1920,
    // rounded up to 2048, so the tail DFT has 4096 points.
    return uint32_t (RenderDataBlock::nextPowerOfTwo (uint64_t (frameSize) * headPartitions));
}

std::vector<uint8_t> RenderDataGenerator::makeEncoder (const EncoderFilters& f, uint32_t sampleRate, Form form)
{
    // The partition counts come from input 0 and ear 0 of the nested vectors, and every other
    // input and ear is checked against them below.
    const uint32_t inputs = uint32_t (f.head.size());
    const uint32_t ph = f.headPartitions();
    const uint32_t pt = f.tailPartitions();
    require (f.frameSize > 0 && f.channels > 0 && inputs > 0 && ph > 0 && f.tail.size() == 2,
             "encoder filters: empty or not two tail ears");
    for (const auto& input : f.head)
    {
        require (input.size() == ph, "encoder filters: partition counts differ between inputs");
        for (const auto& partition : input)
            require (partition.size() == f.channels, "encoder filters: wrong channel count");
    }
    require (f.tail[1].size() == pt, "encoder filters: tail partition counts differ between ears");
    // The typed header written below has no field for an input count, so only the fixed pair of
    // inputs is allowed there.
    require (form == Form::tagged || inputs == 2, "typed encoder blocks carry exactly two inputs");

    // b = 192 gives a 512-point head DFT; the tail DFT is twice the rounded head span.
    const uint32_t headFft = headFftSize (f.frameSize);
    const uint32_t tailHalf = tailHalfSize (f.frameSize, ph);
    const ReferenceDft headDft (headFft);
    const ReferenceDft tailDft (2 * tailHalf);
    const uint32_t bins = headDft.bins();
    const uint32_t tailBins = tailDft.bins();

    // Each spectrum takes 8 bytes per bin, hence the factor 8 in the buffer size and in every
    // offset step below.
    const size_t headValues = size_t (inputs) * ph * f.channels * bins;
    const size_t tailValues = size_t (pt) * 2 * tailBins;
    // The typed encoder header ends right after its six counts at offsets 12 to 35, so its payload
    // starts at 36.
    const size_t payloadStart = form == Form::tagged ? RenderDataBlock::encoderHeaderEnd : 36;
    ByteWriter w (payloadStart + 8 * (headValues + tailValues));

    if (form == Form::tagged)
    {
        // The tag characters go in the low three bytes and a 1 in the top byte.
        w.u32 (0, uint32_t ('E') | uint32_t ('N') << 8 | uint32_t ('C') << 16 | 1u << 24);
        // Length of the header part after the common header, so a reader can find where the
        // payload starts.
        w.u32 (12, uint32_t (payloadStart - RenderDataBlock::headerSize));
        w.u32 (20, f.frameSize);
        w.u32 (24, headFft); // not read by the product; real files carry it
        w.u32 (40, sampleRate); // likewise
        w.u32 (44, f.channels);
        w.u32 (48, bins);
        w.u32 (52, ph);
        w.u32 (56, inputs);
        w.u32 (64, tailBins);
        w.u32 (68, pt);
        w.u32 (72, 2 * tailHalf); // not read
        w.u32 (76, 2);
    }
    else
    {
        // The typed form stores neither frame size nor sample rate, only this first word and the
        // six counts.
        w.u32 (0, 1u | 1u << 8);
        const uint32_t counts[6] = { f.channels, bins, ph, 2, tailBins, pt };
        for (int i = 0; i < 6; ++i)
            w.u32 (12 + 4 * size_t (i), counts[i]);
    }

    // Head blocks in (input, partition) order, channel-major inside: the same for both forms.
    size_t offset = payloadStart;
    for (uint32_t i = 0; i < inputs; ++i)
        for (uint32_t j = 0; j < ph; ++j)
            for (uint32_t n = 0; n < f.channels; ++n)
            {
                // values() throws std::logic_error if a spectrum would run past the end of the
                // buffer.
                w.values (offset, headDft.transformToFloat (f.head[i][j][n]));
                offset += 8 * size_t (bins);
            }

    // Tail: partition-major, ears inside (typed index c4 * (e + k * c3) with c3 = 2).
    for (uint32_t k = 0; k < pt; ++k)
        for (uint32_t e = 0; e < 2; ++e)
        {
            // Ear 1's partition k follows right after ear 0's partition k.
            w.values (offset, tailDft.transformToFloat (f.tail[e][k]));
            offset += 8 * size_t (tailBins);
        }
    return w.finish();
}

std::vector<uint8_t> RenderDataGenerator::makeDecoder (const DecoderFilters& f, uint32_t sampleRate, Form form)
{
    // A decoder needs exactly two ears, each with one filter per channel.
    require (f.frameSize > 0 && f.channels > 0 && f.decoder.size() == 2, "decoder filters: empty or not two ears");
    for (const auto& ear : f.decoder)
        require (ear.size() == f.channels, "decoder filters: wrong channel count");

    const uint32_t headFft = headFftSize (f.frameSize);
    const ReferenceDft dft (headFft);
    const uint32_t bins = dft.bins();
    // The typed decoder header holds only channels and bins, at offsets 12 and 16, so its payload
    // starts at 20.
    const size_t payloadStart = form == Form::tagged ? RenderDataBlock::decoderHeaderEnd : 20;
    // Two ears times channels spectra, each of bins bins at 8 bytes per bin.
    ByteWriter w (payloadStart + 8 * size_t (2) * f.channels * bins);

    if (form == Form::tagged)
    {
        w.u32 (0, uint32_t ('D') | uint32_t ('E') << 8 | uint32_t ('C') << 16 | 1u << 24);
        w.u32 (12, uint32_t (payloadStart - RenderDataBlock::headerSize));
        w.u32 (20, f.frameSize);
        w.u32 (24, headFft); // not read by the product
        w.u32 (40, sampleRate); // not read by the product
        w.u32 (44, f.channels);
        w.u32 (48, bins);
        w.u32 (52, 2);
        // The limit stops one byte short of the header end and the buffer starts zeroed, so a long
        // description is cut and still ends in a zero.
        w.text (56, f.description.c_str(), RenderDataBlock::decoderHeaderEnd - 1); // keeps a terminating zero
    }
    else
    {
        w.u32 (0, 2u | 1u << 8);
        w.u32 (12, f.channels);
        w.u32 (16, bins);
    }

    size_t offset = payloadStart;
    // Ear-major order: all channels of ear 0, then all channels of ear 1.
    for (uint32_t e = 0; e < 2; ++e)
        for (uint32_t n = 0; n < f.channels; ++n)
        {
            w.values (offset, dft.transformToFloat (f.decoder[e][n]));
            offset += 8 * size_t (bins);
        }
    return w.finish();
}

RenderDataGenerator::EncoderFilters RenderDataGenerator::makeNoiseEncoder (uint32_t seed, uint32_t frameSize,
                                                                           uint32_t channels, uint32_t headPartitions,
                                                                           uint32_t tailPartitions)
{
    // One generator feeds the head and then the tail in loop order, so a given seed and shape
    // always give the same filters, which lets main write identical filters at both rates.
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    EncoderFilters f;
    f.frameSize = frameSize;
    f.channels = channels;

    // headSpan is PH x b taps, and total covers the head plus PT tail partitions of that length: b
    // = 192, PH = 10 and PT = 100 give 1920 and 193920.
    const double headSpan = double (headPartitions) * frameSize;
    const double total = headSpan * (1.0 + tailPartitions);
    // Falls from 0.3 at t = 0 to about a thousandth of that (e^-6.9) at t = total, roughly 60 dB
    // over the whole response.
    auto envelope = [total] (double t) { return float (0.3 * std::exp (-6.9 * t / total)); };

    f.head.assign (2, std::vector<std::vector<std::vector<float>>> (headPartitions, std::vector<std::vector<float>> (channels, std::vector<float> (frameSize))));
    // Head partition j covers times j x b up to j x b + b - 1, so the envelope carries on across
    // partitions.
    for (auto& input : f.head)
        for (uint32_t j = 0; j < headPartitions; ++j)
            for (auto& channel : input[j])
                for (uint32_t t = 0; t < frameSize; ++t)
                    channel[t] = noise (rng) * envelope (double (j) * frameSize + t);

    const uint32_t tailTaps = uint32_t (headSpan);
    f.tail.assign (2, std::vector<std::vector<float>> (tailPartitions, std::vector<float> (tailTaps)));
    // Each tail partition is as long as the whole head; partition k starts at time headSpan x (1 +
    // k), after the head and the k tail partitions before it, and is scaled by a further 0.5.
    for (auto& ear : f.tail)
        for (uint32_t k = 0; k < tailPartitions; ++k)
            for (uint32_t t = 0; t < tailTaps; ++t)
                ear[k][t] = 0.5f * noise (rng) * envelope (headSpan * (1.0 + k) + t);
    return f;
}

RenderDataGenerator::DecoderFilters RenderDataGenerator::makeNoiseDecoder (uint32_t seed, uint32_t frameSize,
                                                                           uint32_t channels, uint32_t decoderTaps)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    DecoderFilters f;
    f.frameSize = frameSize;
    f.channels = channels;
    f.decoder.assign (2, std::vector<std::vector<float>> (channels, std::vector<float> (decoderTaps)));
    // The factor e^(-5 t / taps) falls to about 0.007 at the last tap; max keeps the divisor at
    // least 1.
    for (auto& ear : f.decoder)
        for (auto& channel : ear)
            for (uint32_t t = 0; t < decoderTaps; ++t)
                channel[t] = noise (rng) * float (std::exp (-5.0 * t / std::max (1u, decoderTaps))) * 0.25f;
    return f;
}

namespace
{

// Head partitions and tail of the given shape with no taps at all: zero spectra.
RenderDataGenerator::EncoderFilters silentEncoder (uint32_t frameSize, uint32_t channels, uint32_t headPartitions,
                                                   uint32_t tailPartitions)
{
    RenderDataGenerator::EncoderFilters f;
    f.frameSize = frameSize;
    f.channels = channels;
    // The channel vectors are left empty, so every head and tail filter has no taps until a caller
    // fills the ones it needs.
    f.head.assign (2, std::vector<std::vector<std::vector<float>>> (headPartitions, std::vector<std::vector<float>> (channels)));
    f.tail.assign (2, std::vector<std::vector<float>> (tailPartitions));
    return f;
}

} // namespace

RenderDataGenerator::EncoderFilters RenderDataGenerator::makePlaneWaveEncoder (uint32_t frameSize, uint32_t channels,
                                                                               uint32_t headPartitions,
                                                                               uint32_t tailPartitions,
                                                                               const double (&azimuths)[2])
{
    // With 16 channels, sqrt rounds to 4, giving order 3, and (3 + 1)^2 = 16 passes; 15 channels
    // also give order 3 and are rejected because 16 differs. The channels > 0 test comes first, so
    // channelCount never sees the wrapped order that 0 channels would give.
    const auto order = uint32_t (std::lround (std::sqrt (double (channels)))) - 1;
    require (channels > 0 && SphericalHarmonics::channelCount (order) == channels,
             "plane waves need a whole order: (N + 1)^2 channels");
    require (headPartitions > 0, "plane waves need a head partition");
    auto f = silentEncoder (frameSize, channels, headPartitions, tailPartitions);
    for (size_t i = 0; i < 2; ++i)
    {
        // Each harmonic becomes a one-tap filter in head partition 0: an impulse scaled by the
        // harmonic's value.
        const auto y = SphericalHarmonics::evaluate (order, azimuths[i], 0.0);
        for (uint32_t n = 0; n < channels; ++n)
            f.head[i][0][n] = { float (y[n]) };
    }
    return f;
}

RenderDataGenerator::EncoderFilters RenderDataGenerator::makeIdentityEncoder (uint32_t frameSize, uint32_t channels,
                                                                              uint32_t headPartitions,
                                                                              uint32_t tailPartitions)
{
    require (channels > 0 && headPartitions > 0, "identity needs a channel and a head partition");
    auto f = silentEncoder (frameSize, channels, headPartitions, tailPartitions);
    // Only channel 0 of partition 0 gets a tap; every other filter stays empty.
    for (auto& input : f.head)
        input[0][0] = { 1.0f };
    return f;
}

RenderDataGenerator::DecoderFilters RenderDataGenerator::makeIdentityDecoder (uint32_t frameSize, uint32_t channels)
{
    require (channels > 0, "identity needs a channel");
    DecoderFilters f;
    f.frameSize = frameSize;
    f.channels = channels;
    f.decoder.assign (2, std::vector<std::vector<float>> (channels));
    // Each ear passes channel 0 unchanged and ignores the other channels, whose filters stay
    // empty.
    for (auto& ear : f.decoder)
        ear[0] = { 1.0f };
    f.description = "identity decoder";
    return f;
}

bool RenderDataGenerator::writeFile (const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (bytes.data()), std::streamsize (bytes.size()));
    out.close();
    // After close(), bool(out) is false if opening, writing or closing failed.
    return bool (out);
}

bool RenderDataGenerator::readFile (const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return false;
    bytes.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    // Reading to the end sets eof and fail, so only bad() counts as an error; an empty file yields
    // empty bytes and true.
    return ! in.bad();
}

std::string RenderDataGenerator::describe (const RenderDataBlock& block, bool& ok)
{
    std::ostringstream out;
    // ok is cleared first so that the early return reports failure.
    ok = false;
    static const char* kindNames[] = { "unknown", "tagged encoder (ENC)", "tagged decoder (DEC)",
                                       "typed encoder (type 1)", "typed decoder (type 2)" };
    out << "kind: " << kindNames[int (block.kind())] << "\n";
    out << "block length: " << block.size() << "\n";
    out << "body length: " << block.bodyLength() << "\n";

    RenderDataBlock::Counts c;
    const char* error = nullptr;
    // Invalid counts end the report here with the reader's reason, leaving out the renderability
    // and checksum lines.
    if (! block.readCounts (c, &error))
    {
        out << "counts: invalid (" << error << ")\n";
        return out.str();
    }
    out << "frame size: " << c.frameSize << "\n"
        << "channels: " << c.channels << "\n"
        << "head bins: " << c.headBins << "\n";
    if (block.isEncoder())
        out << "head partitions: " << c.headPartitions << "\n"
            << "inputs: " << c.inputs << "\n"
            << "tail bins: " << c.tailBins << "\n"
            << "tail ears: " << c.tailEars << "\n"
            << "tail partitions: " << c.tailPartitions << "\n";
    else
        out << "ears: " << c.ears << "\n";

    const bool renderable = RenderDataBlock::checkRenderable (c, &error);
    out << (renderable ? "renderable: yes" : std::string ("renderable: no (") + error + ")") << "\n";
    const bool checksumOk = RenderDataBlock::verifyChecksum (block);
    out << (checksumOk ? "checksum ok" : "checksum mismatch") << "\n";
    // Both must hold; a block whose counts read but are not renderable still gets its checksum
    // line.
    ok = renderable && checksumOk;
    return out.str();
}

} // namespace adsp

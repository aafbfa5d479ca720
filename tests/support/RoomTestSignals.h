#pragma once

#include "factorycontent/ComplexFft.h"
#include "support/SeededNoise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

/** Stereo test signals for the rooms: a phrase to listen to, pink noise, speech-like noise and
    sines on a step. Link aurelith_factoryacoustics for the FFT.
    Thread contract: stateless functions; any thread. */
namespace testsupport
{
using Signal = std::vector<float>;

/** Both channels scaled together to peak at -6 dBFS, after the first was copied onto the second
    when the signal is to be `correlated`. */
inline std::array<Signal, 2> peakingAtMinus6 (std::array<Signal, 2> out, bool correlated)
{
    if (correlated)
        out[1] = out[0];
    float peak = 0.0f;
    for (const auto& c : out)
        for (float x : c)
            peak = std::max (peak, std::fabs (x));
    for (auto& c : out)
        for (auto& x : c)
            x *= 0.5f / peak;
    return out;
}

/** A short phrase to listen to: a kick and hats in the middle, plucked notes alternating between
    left and right. Peaks at -6 dBFS. */
inline std::array<Signal, 2> phrase (uint32_t rate)
{
    const size_t length = size_t (4.0 * rate);
    std::array<Signal, 2> out { Signal (length, 0.0f), Signal (length, 0.0f) };
    NoiseSource noise (3);
    const double beat = 0.5;
    for (int n = 0; n * beat < 3.5; ++n)
    {
        const auto start = size_t (n * beat * rate);
        double phase = 0.0;
        for (size_t t = 0; t < size_t (0.25 * rate) && start + t < length; ++t)
        {
            const double s = double (t) / rate;
            phase += 2.0 * 3.14159265358979323846 * (50.0 + 90.0 * std::exp (-s / 0.03)) / rate;
            const float kick = float (0.8 * std::sin (phase) * std::exp (-s / 0.12));
            const float hat = t < size_t (0.05 * rate) ? 0.15f * noise.next() * float (std::exp (-s / 0.01)) : 0.0f;
            out[0][start + t] += kick;
            out[1][start + t] += kick;
            const auto offbeat = start + size_t (0.25 * rate) + t;
            if (offbeat < length)
            {
                out[0][offbeat] += hat;
                out[1][offbeat] += hat;
            }
        }
    }
    // Plucked strings (a delay line with a gentle low-pass), A minor pentatonic.
    const double notes[] = { 220.0, 261.63, 293.66, 329.63, 392.0, 440.0, 392.0, 329.63 };
    for (int n = 0; n < 14; ++n)
    {
        const double f = notes[n % 8] * (n >= 8 ? 2.0 : 1.0);
        const auto start = size_t (n * 0.25 * rate);
        const auto period = size_t (std::lround (rate / f));
        Signal line (period);
        for (auto& x : line)
            x = 0.5f * noise.next();
        auto& channel = out[n % 2];
        for (size_t t = 0; t < size_t (1.2 * rate) && start + t < length; ++t)
        {
            const size_t i = t % period;
            const float y = line[i];
            line[i] = 0.497f * (line[i] + line[(i + 1) % period]);
            channel[start + t] += y;
        }
    }
    return peakingAtMinus6 (std::move (out), false);
}

/** Pink noise from 20 Hz to 20 kHz (random phases, power falling 3 dB per octave), the same on
    both channels or not, peaking at -6 dBFS. */
inline std::array<Signal, 2> pinkNoise (size_t length, double rate, bool correlated)
{
    const adsp::ComplexFft fft (adsp::ComplexFft::sizeFor (length));
    std::mt19937 random (11);
    std::uniform_real_distribution<double> phase (0.0, 2.0 * 3.14159265358979323846);
    std::array<Signal, 2> out;
    for (size_t c = 0; c < 2; ++c)
    {
        std::vector<std::complex<double>> spectrum (fft.size());
        for (uint32_t k = 1; k < fft.size() / 2; ++k)
        {
            const double f = double (k) * rate / fft.size();
            if (f >= 20.0 && f <= 20000.0)
            {
                spectrum[k] = std::polar (1.0 / std::sqrt (f), phase (random));
                spectrum[fft.size() - k] = std::conj (spectrum[k]);
            }
        }
        const auto samples = fft.inverseReal (spectrum);
        out[c].assign (samples.begin(), samples.begin() + long (length));
    }
    return peakingAtMinus6 (std::move (out), correlated);
}

/** A speech-like signal: noise with the long-term spectrum of male speech (IEC 60268-16: flat to
    250 Hz, then falling 6 dB per octave; little below 100 Hz) in syllables of 80 to 250 ms with
    short gaps and, every few syllables, a pause, as a talker's level comes and goes. Two talkers
    of their own (`correlated` false) or one on both channels. Peaks at -6 dBFS. */
inline std::array<Signal, 2> speechLike (size_t length, double rate, bool correlated)
{
    const adsp::ComplexFft fft (adsp::ComplexFft::sizeFor (length));
    std::mt19937 random (29);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);
    std::array<Signal, 2> out;
    for (size_t c = 0; c < 2; ++c)
    {
        std::vector<std::complex<double>> spectrum (fft.size());
        for (uint32_t k = 1; k < fft.size() / 2; ++k)
        {
            const double f = double (k) * rate / fft.size();
            const double below = f < 100.0 ? std::pow (f / 100.0, 2.0) : 1.0; // 12 dB per octave under 100 Hz
            const double above = f > 300.0 ? 300.0 / f : 1.0; // 6 dB per octave over 300 Hz
            const double amplitude = below * above / std::sqrt (f); // per octave, not per hertz
            spectrum[k] = std::polar (amplitude, 2.0 * 3.14159265358979323846 * uniform (random));
            spectrum[fft.size() - k] = std::conj (spectrum[k]);
        }
        const auto noise = fft.inverseReal (spectrum);
        out[c].assign (length, 0.0f);
        size_t at = size_t (0.05 * rate), syllables = 0;
        while (at < length)
        {
            const auto duration = size_t ((0.08 + 0.17 * uniform (random)) * rate);
            const double level = 0.5 + 0.5 * uniform (random);
            for (size_t t = 0; t < duration && at + t < length; ++t)
            {
                const double envelope = std::sin (3.14159265358979323846 * double (t) / double (duration));
                out[c][at + t] = float (level * envelope * noise[at + t]);
            }
            at += duration + size_t ((0.03 + 0.07 * uniform (random)) * rate);
            if (++syllables % 5 == 0)
                at += size_t ((0.2 + 0.3 * uniform (random)) * rate);
        }
    }
    return peakingAtMinus6 (std::move (out), correlated);
}

/** Sines of `amplitude` at `frequencies` on a step of `step`, all from the first sample: what
    infrasound and DC a system passes. */
inline Signal sinesOnAStep (size_t length, double rate, double step, double amplitude, const std::vector<double>& frequencies)
{
    Signal out (length, float (step));
    for (size_t t = 0; t < length; ++t)
        for (double f : frequencies)
            out[t] += float (amplitude * std::sin (2.0 * 3.14159265358979323846 * f * double (t) / rate));
    return out;
}

} // namespace testsupport

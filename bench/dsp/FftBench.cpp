// Forward + inverse real transform pairs: RealFFT against FFTW (single precision, measured
// plans) and, in the JUCE build, juce::dsp::FFT, in one run.

#include "dsp/RealFFT.h"
#include "support/SeededNoise.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <vector>

#if AURELITH_BENCH_WITH_JUCE
#include <juce_dsp/juce_dsp.h>
#endif

namespace
{

// Reports "Gflop" as a rate, so the library divides the accumulated count by elapsed time. For
// example, n = 256 gives log2 = 8 and 2 x 2.5 x 256 x 8 = 10,240 flops per pair. It is called
// after the loop so that iterations() holds the final count.
void setPairCounters (benchmark::State& state, uint32_t n)
{
    // The conventional 2.5 N log2 N flop estimate of a real transform pair (2 x 5/2 x N/2 ...)
    const double flops = 2.0 * 2.5 * n * std::log2 (double (n));
    state.counters["Gflop"] = benchmark::Counter (double (state.iterations()) * flops * 1e-9,
                                                  benchmark::Counter::kIsRate);
}

void RealFFT_Pair (benchmark::State& state)
{
    const auto n = uint32_t (state.range (0));
    adsp::RealFFT fft (n);
    const auto input = testsupport::seededNoise (n, 1);
    // The spectrum holds n/2 + 1 complex bins as interleaved float pairs: n = 256 gives 129 bins,
    // 258 floats. Each inverse writes back into time, so every iteration transforms the previous
    // iteration's output.
    std::vector<float> time (input), spectrum (2 * (n / 2 + 1));
    for (auto _ : state)
    {
        fft.forward (time.data(), spectrum.data());
        fft.inverse (spectrum.data(), time.data());
        benchmark::DoNotOptimize (time.data());
        benchmark::ClobberMemory();
    }
    setPairCounters (state, n);
}

void FFTW_Pair (benchmark::State& state)
{
    const auto n = int (state.range (0));
    // FFTW_MEASURE planning overwrites both arrays while it times candidate plans, so the noise is
    // copied into time only after both plans exist.
    float* time = fftwf_alloc_real (size_t (n));
    fftwf_complex* spectrum = fftwf_alloc_complex (size_t (n / 2 + 1));
    fftwf_plan forward = fftwf_plan_dft_r2c_1d (n, time, spectrum, FFTW_MEASURE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d (n, spectrum, time, FFTW_MEASURE);
    const auto input = testsupport::seededNoise (size_t (n), 1);
    std::copy (input.begin(), input.end(), time);
    // Applied inside the loop because each round trip would otherwise grow the data by a factor of
    // n.
    const float scale = 1.0f / float (n);
    for (auto _ : state)
    {
        fftwf_execute (forward);
        fftwf_execute (inverse);
        // Keep the pair's scale comparable with RealFFT's (unscaled FFTW inverse).
        for (int i = 0; i < n; ++i)
            time[i] *= scale;
        benchmark::DoNotOptimize (time);
        benchmark::ClobberMemory();
    }
    setPairCounters (state, uint32_t (n));
    // Plans are destroyed before the arrays they were made on are freed.
    fftwf_destroy_plan (forward);
    fftwf_destroy_plan (inverse);
    fftwf_free (time);
    fftwf_free (spectrum);
}

#if AURELITH_BENCH_WITH_JUCE
void JuceFFT_Pair (benchmark::State& state)
{
    const auto n = int (state.range (0));
    // The order is log2(n); the registered sizes are powers of two, so the conversion to int is
    // exact.
    juce::dsp::FFT fft (int (std::log2 (n)));
    const auto input = testsupport::seededNoise (size_t (n), 1);
    // JUCE's real-only transforms need 2n floats. The upper half starts zeroed and the first n
    // hold the noise.
    std::vector<float> buffer (2 * size_t (n), 0.0f);
    std::copy (input.begin(), input.end(), buffer.begin());
    for (auto _ : state)
    {
        // true asks JUCE to compute only the non-negative frequencies, the half the inverse reads.
        fft.performRealOnlyForwardTransform (buffer.data(), true);
        fft.performRealOnlyInverseTransform (buffer.data());
        benchmark::DoNotOptimize (buffer.data());
        benchmark::ClobberMemory();
    }
    setPairCounters (state, uint32_t (n));
    state.SetLabel ("JUCE's own FFT");
}
BENCHMARK (JuceFFT_Pair)->Arg (256)->Arg (512)->Arg (2048)->Arg (4096);
#endif

BENCHMARK (RealFFT_Pair)->Arg (256)->Arg (512)->Arg (2048)->Arg (4096);
BENCHMARK (FFTW_Pair)->Arg (256)->Arg (512)->Arg (2048)->Arg (4096);

} // namespace

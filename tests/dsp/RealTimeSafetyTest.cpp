// The audio-thread members must neither allocate nor lock. The real-time guard replaces the
// program's allocation and lock functions, so this stays a program of its own.

#include "dsp/FlatCostConvolver.h"
#include "dsp/PartitionedConvolver.h"
#include "dsp/RealFFT.h"
#include "dsp/RenderDataBlock.h"
#include "dsp/SoundFieldRotator.h"
#include "dsp/SpatialAudioRender.h"
#include "renderdata/RenderDataGenerator.h"
#include "support/RealTimeGuard.h"

#include <gtest/gtest.h>

#include <vector>

using testsupport::RealTimeGuard;

TEST (RealTimeSafety, TheFlatCostConvolverNeitherAllocatesNorLocksProcessingOrResetting)
{
    // Two seconds of 2 x 2 response: the output rings are long, and a reset must not clear them.
    std::vector<float> response (96000, 0.0f);
    // Nonzero taps appear every 37 samples from sample 100 onward, each set to 1/t. This keeps
    // energy along the whole length without making a dense response.
    for (size_t t = 100; t < response.size(); t += 37)
        response[t] = 1.0f / float (t);
    // In matrix routing the four responses have lengths 96000, 50000, 70000 and 96000. Paths of
    // unequal length are therefore exercised together.
    const adsp::FlatCostConvolver::Response responses[] = { { response.data(), response.size() },
                                                            { response.data(), 50000 },
                                                            { response.data(), 70000 },
                                                            { response.data(), response.size() } };
    adsp::FlatCostConvolver conv (adsp::FlatCostConvolver::Routing::matrix, responses, 0);
    std::vector<float> left (1000, 0.25f), right (1000, -0.5f), outL (1000), outR (1000);
    const float* in[2] = { left.data(), right.data() };
    float* out[2] = { outL.data(), outR.data() };

    // The guard is created after the convolver, so construction is free to allocate and only
    // process and reset are counted.
    RealTimeGuard guard;
    // Each pass alternates a 1000-sample stereo call with a 37-sample mono call, so block sizes
    // and channel counts change between calls.
    for (int i = 0; i < 300; ++i)
    {
        conv.process (in, out, 2, 1000);
        conv.process (in, out, 1, 37);
        // The condition is true at i = 49, 99, …, 299, which gives six resets in between
        // processing.
        if (i % 50 == 49)
            conv.reset();
    }
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_EQ (guard.locks(), 0);
}

TEST (RealTimeSafety, ProcessingNeitherAllocatesNorLocks)
{
    using adsp::RenderDataGenerator;
    // Generating the blocks allocates, so it happens before any guard exists.
    const auto enc = RenderDataGenerator::makeEncoder (RenderDataGenerator::makeNoiseEncoder (1, 64, 16, 3, 4), 48000,
                                                       RenderDataGenerator::Form::tagged);
    const auto dec = RenderDataGenerator::makeDecoder (RenderDataGenerator::makeNoiseDecoder (2, 64, 16, 128), 48000,
                                                       RenderDataGenerator::Form::tagged);
    adsp::SpatialAudioRender engine (3, 192, 2);
    std::vector<float> left (1000, 0.25f), right (1000, -0.5f), outL (1000), outR (1000);
    const float* in[2] = { left.data(), right.data() };
    float* out[2] = { outL.data(), outR.data() };

    {
        RealTimeGuard guard;
        engine.process (in, out, 2, 1000); // unloaded: pass-through
        EXPECT_EQ (guard.allocations(), 0);
        EXPECT_EQ (guard.locks(), 0);
    }

    // Loading is done between the two guarded scopes, so it may allocate.
    ASSERT_TRUE (engine.loadRenderData (adsp::RenderDataBlock (enc.data(), enc.size()),
                                        adsp::RenderDataBlock (dec.data(), dec.size())));
    {
        RealTimeGuard guard;
        for (int i = 0; i < 50; ++i) // several long steps of the tail
        {
            // A 1000-sample stereo block is followed by a 333-sample mono block.
            engine.process (in, out, 2, 1000);
            engine.process (in, out, 1, 333);
        }
        // Turns send the engine to the unfolded order; holding still rebuilds the fold in place.
        for (int i = 0; i < 20; ++i)
        {
            // Because i / 4 is integer division, yaw steps 0, 10, 20, 30, 40, changing every
            // fourth call. The last four calls hold 40 still, which is why the engine is expected
            // to be folded afterwards.
            engine.setOrientation (float (i / 4) * 10.0f, 5.0f, 0.0f);
            engine.process (in, out, 2, 200);
        }
        EXPECT_TRUE (engine.isFolded());
        // Each switch that follows (folding off and on, reset, clearHistory, unload) is followed
        // by a process call, and all of them run under the same guard.
        engine.setFoldingEnabled (false);
        engine.process (in, out, 2, 1000);
        engine.setFoldingEnabled (true);
        engine.reset();
        engine.process (in, out, 2, 1000);
        engine.clearHistory();
        engine.process (in, out, 2, 1000);
        engine.unload();
        engine.process (in, out, 2, 1000);
        EXPECT_EQ (guard.allocations(), 0);
        EXPECT_EQ (guard.locks(), 0);
    }

    // Constructing the FFT and the rotator is left outside the guard.
    adsp::RealFFT fft (4096);
    adsp::SoundFieldRotator rotator (3);
    // The spectrum holds 4096 / 2 + 1 = 2049 bins. The field holds 16 channels × 2 floats × 10
    // bins, matching the apply call below.
    std::vector<float> time (4096, 1.0f), spectrum (2 * 2049), field (16 * 2 * 10, 1.0f), rotated (field.size());
    {
        RealTimeGuard guard;
        fft.forward (time.data(), spectrum.data());
        fft.inverse (spectrum.data(), time.data());
        // setOrientation is inside the guard, so recomputing the rotation must not allocate
        // either.
        rotator.setOrientation (30.0f, 10.0f, -5.0f);
        rotator.apply (field.data(), rotated.data(), 16, 10);
        EXPECT_EQ (guard.allocations(), 0);
        EXPECT_EQ (guard.locks(), 0);
    }
}

// The audio-thread operations of the dynamics, the oversampler and the character stage never allocate.
#include "engine/dynamics/BandDynamics.h"
#include "engine/oversampling/CharacterStage.h"
#include "engine/oversampling/Oversampler.h"

#include "support/AllocationCounter.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

TEST(DynamicsRealtime, AudioThreadOperationsNeverAllocate)
{
    zolt::BandDynamics unit;
    unit.prepare(48000.0, 32);
    zolt::Oversampler oversampler;
    oversampler.prepare(44100.0, 32);
    zolt::CharacterStage character;

    auto left = zolt::test::sine(32 * 200, 0.02, 0.5), right = zolt::test::sine(32 * 200, 0.03, 0.5);
    std::vector<double> up(4 * 32), reference(32, 0.0);

    zolt::BandParams band;
    band.used = true;
    band.dyn = true;
    band.range = -6.0;
    band.dauto = false;
    band.thresh = -30.0;

    zolt::test::ScopedAllocationCount count;
    character.prepare(96000.0); // also on the audio thread, when the engine changes mode
    for (int k = 0; k < 200; ++k)
    {
        double* l = left.data() + 32 * k;
        double* r = right.data() + 32 * k;
        // Every few intervals something changes: the detector is redesigned, the character glides.
        band.freq = 200.0 * (1 + k % 7);
        band.shape = (k / 10) % 2 == 0 ? 0 : 3;
        band.trig = (k / 25) % 2;
        band.dyn = k < 150;
        unit.computeGain(band, 100.0, k == 0);
        unit.detect(l, r, 32);
        character.setType((k / 20) % 3, 64);

        for (int c = 0; c < 2; ++c)
        {
            double* x = c == 0 ? l : r;
            oversampler.upsample(c, x, up.data(), 32);
            oversampler.downsample(c, up.data(), x, 32);
        }
        double* io[] = {l, r};
        const double* ref[] = {reference.data(), reference.data()};
        character.processAdd(ref, io, 2, 32);
    }
    oversampler.reset();
    character.reset();
    unit.reset();
    EXPECT_EQ(count.allocations(), 0u);
}

} // namespace

/*
 * Checks the output stage in two ways. The first test renders a 440 Hz sine on the left and a 1250
 * Hz sine on the right through a freshly prepared engine for each case, and compares every output
 * sample with a fixed two-by-two mix of the inputs. The second drives an OutputStage directly. It
 * checks that a gain change moves one smoothing step toward its desired value, and that this step
 * is spread linearly over the update interval.
 */
#include "tests/engine/EngineTestHelpers.h"

#include "engine/EqEngine.h"
#include "engine/runtime/OutputStage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace zolt;
using namespace zolt::enginetest;

// One row of expectations: the snapshot's out, pan, panmode and phase, the channel count the
// engine is prepared with, and the four mixing weights each output sample must match.
struct OutputCase
{
    const char* name;
    double out;
    double pan;
    int panmode;
    bool phase;
    int channels;
    // Expected output per input: (left, right) -> (left', right').
    double ll, lr, rl, rr; // left' = ll L + lr R, right' = rl L + rr R
};

TEST(OutputStage, SteadyGainsPanPhaseAndMonoAgainstTheFormulas)
{
    // Linear factor for -6 dB, about 0.501.
    const double g6 = std::pow(10.0, -6.0 / 20.0);
    // -99.4 dB as a linear factor (-99.4 / 20 = -4.97). The row above expects -99.5 dB to give
    // exact silence, so the cut-off to zero lies between these two settings.
    const double quiet = std::pow(10.0, -4.97);
    // The balance rows scale the far side by 1 - |pan| / 100, so +40 leaves the left at 0.6. The
    // mid/side rows weight mid by (1 - pan/100) and side by (1 + pan/100), over two. At -30 that
    // is 0.7 and 1.3, which gives (1 ± 0.7) / 2 once the output gain and the phase flip are folded
    // in.
    const OutputCase cases[] = {
        {"neutral", 0, 0, 0, false, 2, 1, 0, 0, 1},
        {"out -6 dB", -6, 0, 0, false, 2, g6, 0, 0, g6},
        {"out -99.5 dB is silence", -99.5, 0, 0, false, 2, 0, 0, 0, 0},
        {"out -99.4 dB", -99.4, 0, 0, false, 2, quiet, 0, 0, quiet},
        {"phase", 0, 0, 0, true, 2, -1, 0, 0, -1},
        {"balance +100: left silent", 0, 100, 0, false, 2, 0, 0, 0, 1},
        {"balance -100: right silent", 0, -100, 0, false, 2, 1, 0, 0, 0},
        {"balance +40", 0, 40, 0, false, 2, 0.6, 0, 0, 1},
        {"mid/side -100: side removed", 0, -100, 1, false, 2, 0.5, 0.5, 0.5, 0.5},
        {"mid/side +100: mid removed", 0, 100, 1, false, 2, 0.5, -0.5, -0.5, 0.5},
        {"mid/side -30 with -6 dB and phase", -6, -30, 1, true, 2, -g6 * (1 + 0.7) / 2, -g6 * (1 - 0.7) / 2,
         -g6 * (1 - 0.7) / 2, -g6 * (1 + 0.7) / 2},
        {"mono ignores balance", 0, 100, 0, false, 1, 1, 0, 0, 0},
        {"mono ignores mid/side pan", 0, -100, 1, false, 1, 1, 0, 0, 0},
        {"mono keeps out and phase", -6, 50, 0, true, 1, -g6, 0, 0, 0},
    };
    const double fs = 48000.0;
    const Stereo input = [&]
    {
        Stereo s;
        s.left = sine(1024, 440.0, fs, 0.5);
        s.right = sine(1024, 1250.0, fs, 0.3);
        return s;
    }();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParameterSnapshot s;
        s.out = c.out;
        s.pan = c.pan;
        s.panmode = c.panmode;
        s.phase = c.phase;
        EqEngine engine;
        engine.prepare(fs, 256, c.channels, 0, 1);
        // One 1024-sample segment in fixed 256-sample blocks. The 1e-6 tolerance below allows for
        // the float output.
        const Stereo out = render(engine, input, {{1024, s}}, fixedBlocks(256), c.channels);
        for (std::size_t i = 0; i < 1024; ++i)
        {
            const double l = input.left[i], r = input.right[i];
            ASSERT_NEAR(out.left[i], c.ll * l + c.lr * r, 1e-6) << i;
            if (c.channels == 2)
                ASSERT_NEAR(out.right[i], c.rl * l + c.rr * r, 1e-6) << i;
            else
                ASSERT_EQ(out.right[i], input.right[i]);
        }
    }
}

TEST(OutputStage, GainChangesFollowTheSmoothingAndRampLinearlyWithinTheInterval)
{
    ParameterSnapshot unity, quieter;
    quieter.out = -12.0;
    OutputStage stage;
    stage.reset();
    // One-pole smoothing step for a 10 ms time constant, taken once per 32-sample interval: 1 -
    // exp(-32 / 480) ≈ 0.0645.
    const double coefficient = 1.0 - std::exp(-32.0 / (48000.0 * 0.01));
    stage.update(unity, 0.0, true, coefficient, 32, 48000.0);
    EXPECT_TRUE(stage.isIdentity());
    stage.update(quieter, 0.0, false, coefficient, 32, 48000.0);
    const double desired = std::pow(10.0, -12.0 / 20.0);
    // One smoothing step from unity toward 10^(-12/20) ≈ 0.251: 1 + (0.251 - 1) × 0.0645 ≈ 0.952.
    const double target = (desired - 1.0) * coefficient + 1.0;
    EXPECT_DOUBLE_EQ(stage.outputTarget[0], target);
    EXPECT_EQ(stage.outputCount, 32);
    EXPECT_FALSE(stage.isIdentity());
    double one[32], two[32];
    std::fill_n(one, 32, 1.0);
    std::fill_n(two, 32, 1.0);
    double* ptr[2] = {one, two};
    stage.processOutput(ptr, 2, 32);
    // Sample i of the interval is at 1 + (i + 1)(target - 1) / 32, so the first sample has already
    // moved one thirty-second of the way.
    EXPECT_NEAR(one[0], 1.0 + (target - 1.0) / 32.0, 1e-12);
    EXPECT_NEAR(one[15], 1.0 + 16.0 * (target - 1.0) / 32.0, 1e-12);
    EXPECT_EQ(one[31], target); // exactly on the target at the end of the interval
    EXPECT_EQ(stage.outputGain[0], target);
}

} // namespace

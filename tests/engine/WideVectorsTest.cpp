// The 256-bit forms of the audio kernels (cascades, detectors, half-band filters, convolver, transform) and the 512-bit
// ones (detectors) add and multiply as the 128-bit ones do: every mode sounds the same bit for bit with and without
// them.
#include "engine/WideVectors.h"
#include "core/ParameterChoices.h"
#include "engine/EqEngine.h"

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

using namespace zolt;
using namespace zolt::enginetest;

ParameterSnapshot bells(int mode, int resolution, bool dynamic)
{
    ParameterSnapshot s;
    s.mode = mode;
    s.lpres = resolution;
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = s.bands[static_cast<std::size_t>(b)];
        band = bell(30.0 * std::pow(500.0, b / 23.0), b % 2 == 0 ? 5.0 : -5.0, 0.8 + 0.1 * (b % 4));
        if (dynamic && b % 3 != 1)
        {
            band.range = b % 2 == 0 ? -6.0 : 6.0;
            band.dauto = false;
            band.thresh = -35.0;
        }
    }
    return s;
}

struct Case
{
    std::string name;
    double rate;
    int mode;
    int resolution;
    bool dynamic;
};

TEST(WideVectors, EveryModeSoundsTheSameBitForBitWithAndWithoutThem)
{
    if (!wideVectorsEnabled())
        GTEST_SKIP() << "this CPU has no 256-bit forms";
    // Analog Phase at the rates of four and two times oversampling (half-band filters of different lengths).
    const Case cases[] = {{"zeroLatencyDynamic", 48000.0, 0, 0, true},
                          {"analogPhase44k", 44100.0, 1, 0, true},
                          {"analogPhase96k", 96000.0, 1, 0, false},
                          {"linearPhase", 48000.0, 2, 2, true},
                          {"linearPhaseLow", 48000.0, 2, 0, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ParameterSnapshot first = bells(c.mode, c.resolution, c.dynamic);
        ParameterSnapshot second = first;
        for (auto& band : second.bands)
            band.freq *= 1.2; // every band glides
        // Linear Phase keeps its kernels: new ones would come from the designer thread at a time of its own.
        const std::vector<Segment> segments = c.mode == modeLinearPhase
                                                  ? std::vector<Segment>{{12000, first}}
                                                  : std::vector<Segment>{{6000, first}, {6000, second}};
        const Stereo input = noise(12000, 5);
        // 128-bit forms, 256-bit ones, and 512-bit ones where the CPU has them.
        Stereo outputs[3];
        for (int wide = 0; wide < 3; ++wide)
        {
            setWideVectors(wide > 0, wide == 2);
            EqEngine engine;
            engine.prepare(c.rate, 512, 2, c.mode, c.resolution);
            engine.setInitialParameters(first);
            // In real time a moving band plays designs as the worker thread delivers them.
            engine.setWaitForDesign(true);
            int block = 0;
            outputs[wide] = render(engine, input, segments, [&] { return 1 + (block++ * 71) % 400; });
        }
        setWideVectors(true);
        for (int wide = 1; wide < 3; ++wide)
        {
            EXPECT_EQ(std::memcmp(outputs[0].left.data(), outputs[wide].left.data(), input.size() * sizeof(float)), 0)
                << wide;
            EXPECT_EQ(std::memcmp(outputs[0].right.data(), outputs[wide].right.data(), input.size() * sizeof(float)), 0)
                << wide;
        }
        EXPECT_NE(std::memcmp(outputs[0].left.data(), input.left.data(), input.size() * sizeof(float)), 0);
    }
}

} // namespace

// The flat cascade (bands that filter every channel at full mix, run together) and the steady spans (chunks that run
// on across control points while nothing changes) give the same output bit for bit as every band running its own
// general path chunk by chunk, whatever mix of bands and changes surrounds them.
#include "core/ParameterChoices.h"
#include "engine/EqEngine.h"
#include "engine/WideVectors.h"

#include "tests/engine/EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace zolt;
using namespace zolt::enginetest;

ParameterSnapshot bells(double scale, double gain)
{
    ParameterSnapshot s;
    for (int b = 0; b < numBands; ++b)
        s.bands[static_cast<std::size_t>(b)] =
            bell(scale * 30.0 * std::pow(500.0, b / 23.0), b % 2 == 0 ? gain : -gain, 0.7 + 0.1 * (b % 5));
    return s;
}

// Bands of every kind between the plain ones: cuts of several sections, shelves, one-channel and Mid/Side bands,
// a dynamic band.
ParameterSnapshot mixed(double scale)
{
    ParameterSnapshot s = bells(scale, 4.0);
    s.bands[2].shape = shapeLowCut;
    s.bands[2].slope = 48.0;
    s.bands[5].place = placeLeft;
    s.bands[7].place = placeMid;
    s.bands[8].place = placeSide;
    s.bands[11].shape = shapeHighShelf;
    s.bands[12].place = placeRight;
    s.bands[15].shape = shapeHighCut;
    s.bands[15].slope = 24.0;
    s.bands[17].range = -8.0;
    s.bands[17].dauto = false;
    s.bands[17].thresh = -40.0;
    s.bands[20].slope = 36.0; // a Bell of several sections
    return s;
}

struct Case
{
    std::string name;
    int mode;
    int channels;
    std::vector<Segment> segments;
};

std::vector<Case> cases()
{
    const ParameterSnapshot settled = bells(1.0, 6.0);
    ParameterSnapshot moved = bells(1.3, -3.0); // every band glides: its coefficients ramp
    ParameterSnapshot midSide = settled;
    for (int b = 0; b < numBands; b += 3)
        midSide.bands[static_cast<std::size_t>(b)].place = b % 2 == 0 ? placeMid : placeSide;
    ParameterSnapshot someOff = mixed(1.0);
    for (int b : {3, 9, 10, 21})
        someOff.bands[static_cast<std::size_t>(b)].on = false; // fades out, then back in below
    ParameterSnapshot reshaped = mixed(0.8);
    reshaped.bands[4].shape = shapeLowShelf; // structural change: two slots cross-fade
    reshaped.bands[13].slope = 24.0;
    std::vector<Case> list;
    list.push_back({"settled", 0, 2, {{6000, settled}}});
    list.push_back({"ramping", 0, 2, {{1500, settled}, {4000, moved}, {1500, settled}}});
    list.push_back({"midSide", 0, 2, {{2000, settled}, {3000, midSide}, {2000, moved}}});
    list.push_back({"mono", 0, 1, {{1500, mixed(1.0)}, {3000, mixed(1.2)}, {1500, someOff}}});
    list.push_back({"mixed", 0, 2, {{1000, mixed(1.0)}, {2500, someOff}, {2500, reshaped}, {2000, mixed(1.0)}}});
    list.push_back({"analogPhase", 1, 2, {{1000, mixed(1.0)}, {2500, reshaped}, {2000, moved}}});
    list.push_back({"analogPhaseSettled", 1, 2, {{6000, settled}}});
    // The stages after the bands move and come to rest: a settled engine runs on across control points only while
    // nothing moves.
    ParameterSnapshot louder = settled, panned = settled, bypassed = settled, autoGained = settled;
    ParameterSnapshot coloured = settled;
    louder.out = -4.5;
    louder.phase = true;
    panned.pan = 35.0;
    panned.panmode = panMidSide;
    bypassed.bypass = true;
    autoGained.autogain = true;
    coloured.character = characterTube;
    list.push_back({"outputStages",
                    0,
                    2,
                    {{1500, settled},
                     {2500, louder},
                     {2500, panned},
                     {2000, bypassed},
                     {2000, settled},
                     {3000, autoGained},
                     {2000, coloured},
                     {2000, settled}}});
    list.push_back({"outputStagesMono", 0, 1, {{1500, louder}, {2000, bypassed}, {2000, autoGained}}});
    return list;
}

TEST(FlatCascade, SameOutputAsTheGeneralPathBitForBit)
{
    for (const Case& c : cases())
    {
        SCOPED_TRACE(c.name);
        std::size_t length = 0;
        std::vector<Segment> segments = c.segments;
        for (auto& s : segments)
        {
            s.snapshot.mode = c.mode;
            length += s.length;
        }
        Stereo input = noise(length, 11);
        // The general path, then the flat one with and without the wide registers.
        Stereo outputs[3];
        for (int run = 0; run < 3; ++run)
        {
            setWideVectors(run != 2);
            EqEngine engine;
            engine.prepare(48000.0, 512, c.channels, c.mode, 1);
            engine.setFlatCascades(run > 0);
            engine.setInitialParameters(segments.front().snapshot);
            // In real time a moving band plays designs as the worker thread delivers them.
            engine.setWaitForDesign(true);
            int block = 0;
            // Host blocks that cut the control grid anywhere.
            outputs[run] = render(
                engine, input, segments, [&] { return 1 + (block++ * 53) % 300; }, c.channels);
        }
        setWideVectors(true);
        ASSERT_EQ(outputs[0].size(), length);
        for (int run = 1; run < 3; ++run)
        {
            EXPECT_EQ(std::memcmp(outputs[0].left.data(), outputs[run].left.data(), length * sizeof(float)), 0) << run;
            EXPECT_EQ(std::memcmp(outputs[0].right.data(), outputs[run].right.data(), length * sizeof(float)), 0)
                << run;
        }
        // The filters did act: the output is not the input.
        EXPECT_NE(std::memcmp(outputs[0].left.data(), input.left.data(), length * sizeof(float)), 0);
    }
}

} // namespace

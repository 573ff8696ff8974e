// Bands moving near Nyquist: offline renders play the refined design at every control update and repeat bit for bit.
#include "engine/EqEngine.h"
#include "engine/design/Digitise.h"

#include "engine/EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zolt
{
namespace
{

constexpr int movedBand = 5;

struct Drag
{
    std::string name;
    double rate;
    int shape;
    double q;
    double slope;
    double fromFrequency, toFrequency;
    double fromGain, toGain;
};

// The moves that played resonant bursts when the moving path designed near Nyquist on the audio thread, and a steep
// High Cut swept at the other rate.
const std::vector<Drag> drags{
    {"HighShelfGain", 48000.0, shapeHighShelf, 17.7, 96.0, 20000.0, 20000.0, 18.9, 19.1},
    {"HighShelfFrequency", 48000.0, shapeHighShelf, 17.7, 96.0, 20000.0, 20500.0, 18.9, 18.9},
    {"LowShelfGain", 48000.0, shapeLowShelf, 5.0, 96.0, 21000.0, 21000.0, -30.0, -29.0},
    {"HighCutFrequency", 44100.0, shapeHighCut, 5.0, 96.0, 15000.0, 17500.0, 0.0, 0.0},
    {"BellFrequency", 44100.0, shapeBell, 15.0, 96.0, 19000.0, 16000.0, 12.0, 12.0},
};

ParameterSnapshot dragAt(const Drag& d, double share)
{
    ParameterSnapshot s;
    auto& b = s.bands[movedBand];
    b.used = true;
    b.on = true;
    b.shape = d.shape;
    b.q = d.q;
    b.slope = d.slope;
    b.freq = d.fromFrequency * std::pow(d.toFrequency / d.fromFrequency, share);
    b.gain = d.fromGain + (d.toGain - d.fromGain) * share;
    b.dyn = false;
    return s;
}

constexpr int dragBlocks = 200;

// Renders a drag offline, one control interval a block, checking after each block that the band plays the refined
// design of where its glide is.
std::vector<float> renderOffline(const Drag& d)
{
    auto engine = std::make_unique<EqEngine>();
    engine->prepare(d.rate, 512, 2, 0, 1);
    engine->setInitialParameters(dragAt(d, 0.0));
    const int block = engine->getControlInterval();
    const auto input = enginetest::noise(static_cast<std::size_t>(block * (dragBlocks + 100)), 3);
    std::vector<float> out;
    for (int i = 0; i < dragBlocks + 100; ++i)
    {
        const auto snapshot = dragAt(d, std::min(1.0, static_cast<double>(i) / dragBlocks));
        std::vector<float> left(input.left.begin() + i * block, input.left.begin() + (i + 1) * block);
        std::vector<float> right(input.right.begin() + i * block, input.right.begin() + (i + 1) * block);
        float* channels[2] = {left.data(), right.data()};
        engine->setWaitForDesign(true);
        engine->process(channels, 2, block, nullptr, 0, snapshot);
        out.insert(out.end(), left.begin(), left.end());
        out.insert(out.end(), right.begin(), right.end());

        const BandFilter& band = engine->getBand(movedBand);
        const FilterSpec wanted = BandFilter::designSpecFor(band.getSmoothed(), 0.0);
        EXPECT_EQ(band.getDesigned(), wanted) << d.name << " block " << i << ": the design lags the glide";
        const BiquadCascade refinedDesign = designDigital(wanted, d.rate);
        const RampedCascade& played = band.slot(band.getActiveSlot()).cascade;
        EXPECT_EQ(played.getSectionCount(), refinedDesign.sectionCount) << d.name << " block " << i;
        bool same = played.getSectionCount() == refinedDesign.sectionCount;
        for (int k = 0; same && k < refinedDesign.sectionCount; ++k)
            same = played.getCurrent()[static_cast<std::size_t>(k)] ==
                   refinedDesign.coefficients[static_cast<std::size_t>(k)];
        EXPECT_TRUE(same) << d.name << " block " << i << ": not the refined design";
        if (!same)
            break;
    }
    return out;
}

TEST(EqEngineMovingBand, OfflineDragsRepeatBitForBitAndPlayTheRefinedDesignAtEveryUpdate)
{
    for (const auto& d : drags)
    {
        const auto first = renderOffline(d);
        const auto second = renderOffline(d);
        ASSERT_EQ(first.size(), second.size());
        std::size_t differing = 0;
        for (std::size_t n = 0; n < first.size(); ++n)
            differing += std::memcmp(&first[n], &second[n], sizeof(float)) != 0 ? 1u : 0u;
        EXPECT_EQ(differing, 0u) << d.name;
    }
}

} // namespace
} // namespace zolt

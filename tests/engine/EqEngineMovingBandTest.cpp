// Bands moving near Nyquist: offline renders play the refined design once each ramp or fade to it ends, and repeat bit
// for bit.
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

// The band's design in the order and scaling of played (which may pair the sections otherwise): whether the two are
// the same filter.
bool sameFilter(const RampedCascade& played, const BiquadCascade& design)
{
    if (played.getSectionCount() != design.sectionCount)
        return false;
    BiquadCascade playedDesign;
    playedDesign.sectionCount = played.getSectionCount();
    std::copy_n(played.getCurrent().begin(), playedDesign.sectionCount, playedDesign.coefficients.begin());
    for (double theta = 1e-3; theta < 3.14159; theta *= std::exp2(1.0 / 48.0))
        if (!(std::abs(playedDesign.response(theta) / design.response(theta) - 1.0) < 1e-9))
            return false;
    return true;
}

// Renders a drag offline, one control interval a block, checking after each block that the band designs for where its
// glide is whenever it designs, and plays that refined design once its ramp or fade to it has ended.
std::vector<float> renderOffline(const Drag& d)
{
    auto engine = std::make_unique<EqEngine>();
    engine->prepare(d.rate, 512, 2, 0, 1);
    engine->setInitialParameters(dragAt(d, 0.0));
    const int block = engine->getControlInterval();
    const auto input = enginetest::noise(static_cast<std::size_t>(block * (dragBlocks + 100)), 3);
    std::vector<float> out;
    FilterSpec lastDesigned{};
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
        if (!(band.getDesigned() == lastDesigned))
            EXPECT_EQ(band.getDesigned(), wanted) << d.name << " block " << i << ": the design lags the glide";
        lastDesigned = band.getDesigned();
        const RampedCascade& played = band.slot(band.getActiveSlot()).cascade;
        if (played.getRampCount() > 0 || band.isCrossFading())
            continue;
        const bool same = sameFilter(played, designDigital(band.getDesigned(), d.rate));
        EXPECT_TRUE(same) << d.name << " block " << i << ": not the refined design";
        if (!same)
            break;
    }
    return out;
}

TEST(EqEngineMovingBand, OfflineDragsRepeatBitForBitAndPlayTheRefinedDesignOnceEachHandOverEnds)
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

// Bands dragged near Nyquist in real time: every design the band plays along the way, ramps and cross-fades included,
// measured against the analog curves of the parameters it was made for.
#include "engine/design/AnalogDesign.h"
#include "engine/design/Digitise.h"
#include "engine/runtime/BandDesignWorker.h"
#include "engine/runtime/BandFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace zolt
{
namespace
{

enum class Dragged
{
    gain,
    frequency,
    q
};

struct Drag
{
    double rate;
    int shape;
    double slope;
    double frequency;
    double q;
    double gain;
    Dragged what;
    double to; // the dragged parameter's end
};

std::string nameOf(const Drag& d)
{
    static const char* what[] = {"gain", "frequency", "Q"};
    return "shape " + std::to_string(d.shape) + " " + std::to_string(static_cast<int>(d.slope)) + " dB/oct at " +
           std::to_string(static_cast<int>(d.frequency)) + " Hz Q " + std::to_string(d.q) + " gain " +
           std::to_string(d.gain) + ", " + what[static_cast<int>(d.what)] + " to " + std::to_string(d.to) + " at " +
           std::to_string(static_cast<int>(d.rate)) + " Hz";
}

BandParams paramsAt(const Drag& d, double share)
{
    BandParams b;
    b.used = true;
    b.on = true;
    b.shape = d.shape;
    b.slope = d.slope;
    b.freq = d.frequency;
    b.q = d.q;
    b.gain = d.gain;
    switch (d.what)
    {
    case Dragged::gain:
        b.gain = d.gain + (d.to - d.gain) * share;
        break;
    case Dragged::frequency:
        b.freq = d.frequency * std::pow(d.to / d.frequency, share);
        break;
    case Dragged::q:
        b.q = d.q * std::pow(d.to / d.q, share);
        break;
    }
    return b;
}

// Three moves once heard to burst, then every shape with gain and the cuts, steep, near Nyquist, dragged along
// each axis.
std::vector<Drag> drags()
{
    std::vector<Drag> all{
        {48000.0, shapeHighShelf, 96.0, 20000.0, 17.7, 18.9, Dragged::gain, 19.1},
        {48000.0, shapeHighShelf, 96.0, 20000.0, 17.7, 18.9, Dragged::frequency, 20500.0},
        {48000.0, shapeLowShelf, 96.0, 21000.0, 5.0, -30.0, Dragged::gain, -29.0},
    };
    for (const double rate : {44100.0, 48000.0})
        for (const int shape : {shapeBell, shapeLowShelf, shapeHighShelf, shapeHighCut, shapeLowCut})
            for (const double slope : {48.0, 96.0})
                for (const double frequency : {16000.0, 19000.0})
                {
                    const bool gain = shapeHasGain(shape);
                    const double q = shape == shapeBell ? 15.0 : 5.0;
                    const double level = shape == shapeLowShelf ? -24.0 : 12.0;
                    all.push_back({rate, shape, slope, frequency, q, level, Dragged::frequency, frequency * 1.1});
                    all.push_back({rate, shape, slope, frequency, q, level, Dragged::q, q * 1.5});
                    if (gain)
                        all.push_back({rate, shape, slope, frequency, q, level, Dragged::gain, level + 2.0});
                }
    return all;
}

// Frequencies up to 0.45 fs: every 1/24 octave from 20 Hz, every 25 Hz above 8 kHz (the resonances of the steep
// designs near Nyquist are some 1/20 octave wide).
std::vector<double> checkFrequencies(double rate)
{
    std::vector<double> f;
    for (double v = 20.0; v < 8000.0; v *= std::exp2(1.0 / 24.0))
        f.push_back(v);
    for (double v = 8000.0; v <= 0.45 * rate; v += 25.0)
        f.push_back(v);
    return f;
}

double levelDb(std::complex<double> h)
{
    return 20.0 * std::log10(std::max(std::abs(h), 1e-3)); // floored at -60 dB, as the designs are judged
}

// Two designs that both reach deep into a stop band may differ there in phase, and a cross-fade between them dips
// below both; the dips are held to the bound where the band passes more than this, and reported everywhere.
constexpr double audibleFloorDb = -40.0;

struct Bound
{
    double over = 0.0;        // above the higher of the analog curves it lies between
    double off = 0.0;         // outside the two, where the higher lies above audibleFloorDb
    double offAnywhere = 0.0; // outside the two
};

// The response the band plays now: its active slot, or the two slots in parallel (a cross-fade) or one after the
// other (a structural fade), each at its mix.
std::complex<double> played(const BandFilter& band, double theta)
{
    std::complex<double> total = 1.0;
    std::complex<double> sum = 1.0;
    for (int s = 0; s < 2; ++s)
    {
        const BandSlot& slot = band.slot(s);
        if (!slot.active)
            continue;
        std::complex<double> h = 1.0;
        const auto& sections = slot.cascade.getCurrent();
        for (int k = 0; k < slot.cascade.getSectionCount(); ++k)
            h *= sections[static_cast<std::size_t>(k)].response(theta);
        total *= 1.0 + slot.mix * (h - 1.0);
        sum += slot.mix * (h - 1.0);
    }
    return band.isCrossFading() ? sum : total;
}

// Lets the worker make the design of the newest post and waits until it is published (up to a generous cap).
void answerNewestPost(BandDesignWorker& worker)
{
    const auto before = worker.designsMade();
    worker.setDesignDelayForTests(std::chrono::microseconds(0));
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (worker.designsMade() == before && std::chrono::steady_clock::now() < cap)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    worker.setDesignDelayForTests(std::chrono::microseconds(-1));
}

// Drags each band over 200 control updates in real time, with the worker answering the newest post after every
// answerEvery-th update (held in between, so that the timings do not depend on the machine's load), stepping through
// every ramp and fade a few samples at a time and comparing what plays with the analog curves of the band settings the
// slots' designs were made for (where a slot ramps, the band settings it ramps from and to: the played design lies
// between).
Bound measure(const Drag& d, int answerEvery)
{
    BandDesignWorker worker;
    worker.start();
    worker.setDesignDelayForTests(std::chrono::microseconds(-1));
    DigitiseGrids grids;
    grids.prepare(d.rate);
    BandContext context;
    context.runSampleRate = d.rate;
    context.runControlInterval = 32;
    context.runFadeLength = static_cast<int>(0.02 * d.rate);
    context.grids = &grids;
    context.worker = &worker;
    BandFilter band;
    const BandParams start = paramsAt(d, 0.0);
    band.designAhead(context, start, 100.0);
    band.update(context, start, 100.0, 0.0);
    context.firstUpdate = false;

    const std::vector<double> frequencies = checkFrequencies(d.rate);
    // Per slot: the analog levels of the band settings its design was made for and of the one before (ramps lie
    // between).
    std::vector<double> analog[2][2];
    FilterSpec known[2]{};
    const auto analogLevels = [&](const FilterSpec& spec, std::vector<double>& out)
    {
        const AnalogDesign a = designAnalog(spec, d.rate);
        out.resize(frequencies.size());
        for (std::size_t i = 0; i < frequencies.size(); ++i)
            out[i] = levelDb(a.response(2.0 * std::numbers::pi * frequencies[i]));
    };
    for (int s = 0; s < 2; ++s)
    {
        known[s] = band.slot(s).designedFor;
        analogLevels(known[s], analog[s][0]);
        analog[s][1] = analog[s][0];
    }

    Bound bound;
    std::vector<double> buffer(32, 0.0), scratch(32);
    double* channels[1] = {buffer.data()};
    constexpr int updates = 200 + 400; // the drag, then time to settle
    for (int u = 0; u < updates; ++u)
    {
        band.update(context, paramsAt(d, std::min(1.0, u / 200.0)), 100.0, 0.0);
        for (int s = 0; s < 2; ++s)
        {
            if (band.slot(s).active && !(band.slot(s).designedFor == known[s]))
            {
                // A fresh slot (cross-fade) plays its design at once; a ramp starts from where the slot was.
                const bool ramping = band.slot(s).cascade.getRampCount() > 0;
                if (ramping)
                    analog[s][1] = analog[s][0];
                analogLevels(band.slot(s).designedFor, analog[s][0]);
                if (!ramping)
                    analog[s][1] = analog[s][0];
                known[s] = band.slot(s).designedFor;
            }
        }
        for (int step = 0; step < 4; ++step)
        {
            band.process(channels, 0, shapeHasGain(d.shape), 1, 8, scratch.data());
            for (std::size_t i = 0; i < frequencies.size(); ++i)
            {
                double high = -1e9, low = 1e9;
                for (int s = 0; s < 2; ++s)
                    if (band.slot(s).active)
                        for (const auto& a : analog[s])
                        {
                            high = std::max(high, a[i]);
                            low = std::min(low, a[i]);
                        }
                if (high < low)
                    continue;
                const double level = levelDb(played(band, 2.0 * std::numbers::pi * frequencies[i] / d.rate));
                bound.over = std::max(bound.over, level - high);
                const double off = std::max(level - high, low - level);
                bound.offAnywhere = std::max(bound.offAnywhere, off);
                if (high > audibleFloorDb)
                    bound.off = std::max(bound.off, off);
            }
        }
        if (band.isAwaitingRefined() && u % answerEvery == 0)
            answerNewestPost(worker);
    }
    worker.stop();
    return bound;
}

TEST(BandMotion, RealTimeDragsNearNyquistPlayNoPeakAboveTheAnalogCurves)
{
    Bound worst;
    std::string worstOver, worstOff;
    const std::vector<Drag> all = drags();
    for (std::size_t c = 0; c < all.size(); ++c)
    {
        // Half the drags with the worker answering every post before the next update, half with it answering every
        // fifth update's newest post only.
        const Drag& d = all[c];
        const int answerEvery = c % 2 == 0 ? 1 : 5;
        if (std::getenv("MOTION_ONLY") && nameOf(d).find(std::getenv("MOTION_ONLY")) == std::string::npos)
            continue;
        const Bound b = measure(d, answerEvery);
        const std::string name = nameOf(d) + ", worker answering every " + std::to_string(answerEvery) + " updates";
        EXPECT_LE(b.over, 1.0) << name;
        EXPECT_LE(b.off, 3.0) << name;
        if (b.over > worst.over)
        {
            worst.over = b.over;
            worstOver = name;
        }
        if (b.off > worst.off)
        {
            worst.off = b.off;
            worstOff = name;
        }
        worst.offAnywhere = std::max(worst.offAnywhere, b.offAnywhere);
    }
    std::printf("worst overshoot %.3f dB (%s)\nworst deviation %.3f dB above %.0f dB (%s), %.3f dB anywhere\n",
                worst.over, worstOver.c_str(), worst.off, audibleFloorDb, worstOff.c_str(), worst.offAnywhere);
}

} // namespace
} // namespace zolt

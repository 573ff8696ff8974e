#include "core/ParameterChoices.h"
#include "tests/engine/EngineTestHelpers.h"

#include "engine/EqEngine.h"
#include "engine/design/AnalogDesign.h"
#include "engine/design/Digitise.h"
#include "engine/runtime/BandDesignWorker.h"
#include "engine/runtime/BandFilter.h"
#include "engine/runtime/ListenStage.h"
#include "engine/runtime/RampedCascade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <iterator>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace zolt;
using namespace zolt::enginetest;

// Cookbook peaking biquad: an independent, known-good section for the cascade tests.
Biquad peaking(double f, double gainDb, double q, double fs)
{
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w = 2.0 * std::numbers::pi * f / fs;
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha / a;
    return {(1.0 + alpha * a) / a0, -2.0 * std::cos(w) / a0, (1.0 - alpha * a) / a0, -2.0 * std::cos(w) / a0,
            (1.0 - alpha / a) / a0};
}

BiquadCascade cascadeOf(std::initializer_list<Biquad> sections)
{
    BiquadCascade c;
    for (const auto& s : sections)
        c.coefficients[static_cast<std::size_t>(c.sectionCount++)] = s;
    return c;
}

// ---------------------------------------------------------------------------------------------------------------
// Ramped cascade

TEST(RampedCascade, RampLandsExactlyOnTheTargetAndChunkedFilteringEqualsPerSample)
{
    const BiquadCascade from = cascadeOf({peaking(200, 6, 1, 48000), peaking(3000, -4, 2, 48000)});
    const BiquadCascade to = cascadeOf({peaking(400, -3, 0.7, 48000), peaking(9000, 8, 1, 48000)});
    RampedCascade chunked, perSample;
    chunked.setCoefficients(from);
    perSample.setCoefficients(from);
    chunked.rampTo(to, 40);
    perSample.rampTo(to, 40);

    std::vector<double> x(100);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.1 * static_cast<double>(i)) + 0.3 * std::cos(0.77 * static_cast<double>(i));
    std::vector<double> a = x, a1 = x, b = x, b1 = x;
    std::size_t pos = 0;
    for (int piece : {7, 1, 25, 31, 36})
    {
        chunked.filter(0, a.data() + pos, a.data() + pos, piece);
        chunked.filter(1, a1.data() + pos, a1.data() + pos, piece);
        chunked.advance(piece);
        pos += static_cast<std::size_t>(piece);
    }
    for (std::size_t i = 0; i < b.size(); ++i)
    {
        perSample.tick();
        b[i] = perSample.filterSample(0, b[i]);
        b1[i] = perSample.filterSample(1, b1[i]);
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(a1, b1);
    EXPECT_EQ(chunked.getRampCount(), 0);
    EXPECT_EQ(chunked.getCurrent()[0], to.coefficients[0]);
    EXPECT_EQ(chunked.getCurrent()[1], to.coefficients[1]);

    // Another number of sections cannot ramp: the design is taken at once.
    chunked.rampTo(cascadeOf({peaking(1000, 3, 1, 48000)}), 32);
    EXPECT_EQ(chunked.getRampCount(), 0);
    EXPECT_EQ(chunked.getSectionCount(), 1);
}

// Designs given as a paced glide gives them: every interval, or after a wait, with a segment as long as the wait, so
// that the next design may cut a long segment short, or come after a straight ramp. Checked tick by tick on every
// coefficient: where a design cuts the way, the step changes by no more than the curve's own change of step on either
// side (a straight ramp's step jumps there by the designs' whole difference over the interval); every point stays
// within the designs given (within their range, each section stable); chunked filtering equals per-sample filtering
// bit for bit, pieces crossing the segments' ends; and the cascade comes to rest exactly on the last design.
TEST(RampedCascade, CurveKeepsItsSpeedWhereADesignCutsItAndStaysAmongTheDesigns)
{
    constexpr int interval = 32;
    struct Case
    {
        const char* name;
        std::vector<int> waits; // intervals before each design, and the length of its segment
        bool straightFirst;     // the first design ramps straight
    };
    const Case cases[] = {{"every interval", {1, 1, 1, 1, 1, 1, 1, 1}, false},
                          {"long segments cut short", {3, 1, 1, 4, 1, 2, 1, 5, 1, 1}, false},
                          {"cut where the way left is shorter", {3, 2, 4, 3, 2, 1}, false},
                          {"after a straight ramp", {3, 1, 1, 2, 1}, true},
                          {"at rest between", {1, 3, 1, 6, 2}, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto design = [](std::size_t k)
        {
            const double f = 300.0 * std::exp2(0.35 * static_cast<double>(k) - 0.04 * static_cast<double>(k * k));
            return cascadeOf({peaking(f, 9.0, 4.0, 48000.0), peaking(2.0 * f, -6.0, 8.0, 48000.0)});
        };
        RampedCascade chunked, perSample;
        chunked.setCoefficients(design(0));
        perSample.setCoefficients(design(0));
        std::vector<std::array<Biquad, RampedCascade::maxSections>> path{perSample.getCurrent()};
        std::vector<std::size_t> cuts;
        Biquad lowest[2], highest[2];
        for (int i = 0; i < 2; ++i)
            lowest[i] = highest[i] = design(0).coefficients[static_cast<std::size_t>(i)];
        const auto widen = [&](const BiquadCascade& d)
        {
            for (std::size_t i = 0; i < 2; ++i)
            {
                const Biquad& q = d.coefficients[i];
                lowest[i] = {std::min(lowest[i].b0, q.b0), std::min(lowest[i].b1, q.b1), std::min(lowest[i].b2, q.b2),
                             std::min(lowest[i].a1, q.a1), std::min(lowest[i].a2, q.a2)};
                highest[i] = {std::max(highest[i].b0, q.b0), std::max(highest[i].b1, q.b1),
                              std::max(highest[i].b2, q.b2), std::max(highest[i].a1, q.a1),
                              std::max(highest[i].a2, q.a2)};
            }
        };
        std::vector<double> a, b;
        const int pieces[] = {5, 1, 19, 7, 40, 3};
        std::size_t piece = 0;
        const auto run = [&](int samples)
        {
            const std::size_t from = a.size();
            for (int i = 0; i < samples; ++i)
            {
                const double t = static_cast<double>(from + static_cast<std::size_t>(i));
                a.push_back(std::sin(0.1 * t) + 0.3 * std::cos(0.77 * t));
            }
            b.insert(b.end(), a.begin() + static_cast<long>(from), a.end());
            for (int done = 0; done < samples;)
            {
                const int n = std::min(pieces[piece++ % std::size(pieces)], samples - done);
                chunked.filter(0, a.data() + from + done, a.data() + from + done, n);
                chunked.advance(n);
                done += n;
            }
            for (std::size_t i = from; i < b.size(); ++i)
            {
                perSample.tick();
                b[i] = perSample.filterSample(0, b[i]);
                path.push_back(perSample.getCurrent());
            }
        };
        run(interval);
        for (std::size_t k = 0; k < c.waits.size(); ++k)
        {
            const int length = interval * c.waits[k];
            const BiquadCascade d = design(k + 1);
            widen(d);
            cuts.push_back(path.size() - 1);
            if (c.straightFirst && k == 0)
            {
                chunked.rampTo(d, length);
                perSample.rampTo(d, length);
            }
            else
            {
                chunked.curveTo(d, length);
                perSample.curveTo(d, length);
            }
            run(k + 1 < c.waits.size() ? interval * c.waits[k + 1] : 0);
        }
        run(4 * interval * 6);
        EXPECT_EQ(a, b);
        EXPECT_EQ(chunked.getMovingCount(), 0);
        EXPECT_EQ(chunked.getCurrent()[0], design(c.waits.size()).coefficients[0]);
        EXPECT_EQ(chunked.getCurrent()[1], design(c.waits.size()).coefficients[1]);

        const auto field = [](const Biquad& q, int f)
        {
            const double v[] = {q.b0, q.b1, q.b2, q.a1, q.a2};
            return v[f];
        };
        for (std::size_t k = 0; k < path.size(); ++k)
            for (int i = 0; i < 2; ++i)
            {
                const Biquad& q = path[k][static_cast<std::size_t>(i)];
                for (int f = 0; f < 5; ++f)
                {
                    EXPECT_GE(field(q, f), field(lowest[i], f) - 1e-12) << k;
                    EXPECT_LE(field(q, f), field(highest[i], f) + 1e-12) << k;
                }
                EXPECT_LT(std::abs(q.a2), 1.0) << k;
                EXPECT_LT(std::abs(q.a1), 1.0 + q.a2) << k;
            }
        // The change of step at a design given after tick k, and on either side; the first design leaves rest.
        for (std::size_t k : cuts)
        {
            if (k < 2 || k + 3 > path.size() || (c.straightFirst && k == cuts.front()))
                continue;
            for (int i = 0; i < 2; ++i)
                for (int f = 0; f < 5; ++f)
                {
                    const auto at = [&](std::size_t j) { return field(path[j][static_cast<std::size_t>(i)], f); };
                    const auto bend = [&](std::size_t j) { return std::abs(at(j + 1) - 2.0 * at(j) + at(j - 1)); };
                    EXPECT_LE(bend(k), std::max(bend(k - 1), bend(k + 1)) + 1e-13)
                        << "design given after tick " << k << ", section " << i << ", coefficient " << f;
                }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Slots: fades, neutrality and structural changes, seen through the engine

struct SlotFixture : ::testing::Test
{
    EqEngine engine;
    Stereo audio = noise(48000, 21);
    std::size_t position = 0;

    void prepare(int mode = 0, double rate = 48000.0)
    {
        engine.prepare(rate, 512, 2, mode, 1);
        // Every design the band plays is made on this thread, as offline (in real time a worker thread makes those
        // of a dragged band).
        engine.setWaitForDesign(true);
        position = 0;
    }
    void run(const ParameterSnapshot& s, std::size_t n)
    {
        float* ptr[2] = {audio.left.data() + position, audio.right.data() + position};
        engine.process(ptr, 2, static_cast<int>(n), nullptr, 0, s);
        engine.provideMovingTables(); // as the message thread does while a host plays
        position += n;
    }
};

TEST_F(SlotFixture, SwitchingOnFadesInOver20msButStartsAtOnceAfterPrepare)
{
    ParameterSnapshot on;
    on.bands[0] = bell(1000.0, 6.0);
    ParameterSnapshot off = on;
    off.bands[0].on = false;

    prepare();
    run(on, 64);
    EXPECT_EQ(engine.getBand(0).slot(0).mix, 1.0); // first update: no fade
    EXPECT_EQ(engine.getBand(0).slot(0).mixCount, 0);

    prepare();
    run(off, 64);
    EXPECT_FALSE(engine.getBand(0).hasActiveSlot());
    run(on, 1); // an update: the slot starts fading in
    EXPECT_EQ(engine.getBand(0).slot(0).mixCount, 959);
    run(on, 959);
    EXPECT_EQ(engine.getBand(0).slot(0).mix, 1.0);
    EXPECT_EQ(engine.getBand(0).slot(0).mixCount, 0);

    // Analog Phase at 48 kHz runs the bands at four times the rate: 3840 running samples.
    ParameterSnapshot analogOff = off, analogOn = on;
    analogOff.mode = analogOn.mode = modeAnalogPhase;
    prepare(1);
    run(analogOff, 64);
    run(analogOn, 1);
    ASSERT_EQ(engine.getOversampling(), 4);
    EXPECT_EQ(engine.getBand(0).slot(0).mixCount, 3840 - 4);
}

TEST_F(SlotFixture, LeavingNeutralityStartsWithoutCrossFadeAndGlides)
{
    ParameterSnapshot flat;
    flat.bands[0] = bell(1000.0, 0.0);
    ParameterSnapshot loud = flat;
    loud.bands[0].gain = 12.0;
    prepare();
    run(flat, 64);
    EXPECT_TRUE(engine.getBand(0).isNeutralSkipped());
    EXPECT_FALSE(engine.getBand(0).hasActiveSlot());
    run(loud, 32);
    const BandFilter& band = engine.getBand(0);
    EXPECT_TRUE(band.hasActiveSlot());
    EXPECT_EQ(band.slot(band.getActiveSlot()).mix, 1.0);
    const double c = 1.0 - std::exp(-32.0 / 720.0);
    // One glide step from 0 dB, taken from rest at a quarter of the glide's speed.
    EXPECT_NEAR(band.getSmoothed().gain, 12.0 * c / 4.0, 1e-12);
    // Back to 0 dB: the slot switches off once the gain has glided down.
    run(flat, 48000 - 96 - 1000);
    EXPECT_FALSE(band.hasActiveSlot());
    EXPECT_TRUE(band.isNeutralSkipped());
}

TEST_F(SlotFixture, StructuralChangesCrossFadeTwoSlotsAndASecondOneWaits)
{
    struct Change
    {
        const char* name;
        void (*apply)(BandParams&);
    };
    const Change changes[] = {
        {"Bell to Low Shelf", [](BandParams& b) { b.shape = shapeLowShelf; }},
        {"12 to 24 dB/oct", [](BandParams& b) { b.slope = 24.0; }},
        {"Stereo to Mid", [](BandParams& b) { b.place = placeMid; }},
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.name);
        ParameterSnapshot before;
        before.bands[0] = bell(1000.0, 6.0);
        before.bands[0].slope = 12.0;
        ParameterSnapshot after = before;
        change.apply(after.bands[0]);
        ParameterSnapshot third = after;
        third.bands[0].place = placeSide; // a second structural change within the fade

        prepare();
        run(before, 64);
        const BandFilter& band = engine.getBand(0);
        run(after, 1);
        EXPECT_EQ(band.getActiveSlot(), 1);
        EXPECT_TRUE(band.slot(0).active);
        EXPECT_EQ(band.slot(0).mixTarget, 0.0);
        EXPECT_TRUE(band.slot(1).active);
        EXPECT_EQ(band.slot(1).mixCount, 959);
        run(third, 500); // waits: the old slot is still fading out
        EXPECT_EQ(band.getActiveSlot(), 1);
        EXPECT_EQ(band.slot(1).placement, after.bands[0].place);
        run(third, 459);
        EXPECT_FALSE(band.slot(0).active); // the fade-out ended with the chunk
        run(third, 1);                     // next update: now the second change starts
        EXPECT_EQ(band.getActiveSlot(), 0);
        EXPECT_EQ(band.slot(0).placement, 4);
    }
}

TEST_F(SlotFixture, FrequencyGlidesInTheLogDomainAtTheSmoothingRate)
{
    ParameterSnapshot low;
    low.bands[0] = bell(100.0, 6.0);
    ParameterSnapshot high = low;
    high.bands[0].freq = 10000.0;
    prepare();
    run(low, 64);
    const double c = 1.0 - std::exp(-32.0 / (48000.0 * 0.015));
    EXPECT_NEAR(c, 0.0435, 1e-4);
    // From rest the speed comes up over four updates (a quarter, a half, three quarters of it), then the glide keeps
    // the smoothing rate: it lags the plain exponential by a glide step and a half (1 ms).
    double remaining = std::log(10000.0) - std::log(100.0);
    for (int k = 1; k <= 20; ++k)
    {
        run(high, 32);
        remaining *= 1.0 - c * std::min(k, 4) / 4.0;
        EXPECT_NEAR(std::log(engine.getBand(0).getSmoothed().frequency), std::log(10000.0) - remaining, 1e-9) << k;
    }
    run(high, 1); // the coefficients ramp linearly over the interval after each update
    EXPECT_EQ(engine.getBand(0).slot(0).cascade.getRampCount(), 31);
}

// A dragged band takes interpolated designs on its way; where it comes to rest, its coefficients are the full
// design's, bit for bit.
TEST_F(SlotFixture, DraggedBandsComeToRestOnTheFullDesign)
{
    struct Shape
    {
        int shape;
        double slope;
        double gain;
    };
    for (const Shape& shape : {Shape{shapeBell, 12.0, 6.0}, Shape{shapeHighCut, 48.0, 0.0},
                               Shape{shapeLowShelf, 24.0, -9.0}, Shape{shapeBandPass, 12.0, 0.0}})
    {
        SCOPED_TRACE(shape.shape);
        ParameterSnapshot s;
        s.bands[0] = bell(2000.0, shape.gain);
        s.bands[0].shape = shape.shape;
        s.bands[0].slope = shape.slope;
        prepare();
        run(s, 64);
        for (int block = 1; block <= 40; ++block)
        {
            s.bands[0].freq = 2000.0 * std::exp2(-0.03 * block);
            s.bands[0].gain = shape.gain + 0.05 * block;
            run(s, 128);
        }
        for (int k = 0; k < 60; ++k)
            run(s, 512);
        const BandFilter& band = engine.getBand(0);
        ASSERT_FALSE(band.isDesignPending());
        EXPECT_EQ(band.getSmoothed(), filterSpecFor(s.bands[0], 100.0));
        const BiquadCascade full = designDigital(BandFilter::designSpecFor(band.getSmoothed(), 0.0), 48000.0);
        const RampedCascade& cascade = band.slot(band.getActiveSlot()).cascade;
        ASSERT_EQ(cascade.getRampCount(), 0);
        ASSERT_EQ(cascade.getSectionCount(), full.sectionCount);
        for (int i = 0; i < full.sectionCount; ++i)
            EXPECT_EQ(cascade.getCurrent()[static_cast<std::size_t>(i)],
                      full.coefficients[static_cast<std::size_t>(i)]);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Sound: changes without clicks, pass order, measured response

// Largest second difference of x[from, to) relative to the local peak level (one period of the tone either
// side): a steady or smoothly changing tone stays near (2 sin(pi f / fs))^2, a click shows as a spike.
double largestCurvature(const std::vector<float>& x, std::size_t from, std::size_t to, std::size_t period)
{
    double m = 0.0;
    for (std::size_t i = from + 1; i + 1 < to; ++i)
    {
        double peak = 0.0;
        for (std::size_t j = i - std::min(i, period); j < std::min(x.size(), i + period); ++j)
            peak = std::max(peak, static_cast<double>(std::abs(x[j])));
        const double d2 = std::abs(static_cast<double>(x[i + 1]) - 2.0 * x[i] + x[i - 1]);
        m = std::max(m, d2 / std::max(peak, 1e-9));
    }
    return m;
}

struct GlideCase
{
    const char* name;
    BandParams before, after;
};

std::vector<GlideCase> glideCases()
{
    BandParams base = bell(100.0, 9.0);
    BandParams toHigh = base;
    toHigh.freq = 10000.0;
    BandParams zero = bell(150.0, 0.0);
    BandParams twelve = zero;
    twelve.gain = 12.0;
    BandParams shelf = bell(150.0, 9.0);
    BandParams shelfed = shelf;
    shelfed.shape = shapeLowShelf;
    BandParams cut = base;
    cut.shape = shapeLowCut;
    cut.freq = 150.0;
    BandParams steeper = cut;
    steeper.slope = 48.0;
    // Steep, near Nyquist and back down: the worker's designs and the band's own ones take turns.
    BandParams steepHigh = bell(2000.0, 9.0, 15.0);
    steepHigh.slope = 96.0;
    BandParams steepUp = steepHigh;
    steepUp.freq = 20000.0;
    BandParams steepDown = steepHigh;
    steepDown.freq = 20000.0;
    BandParams steepBack = steepHigh;
    steepBack.freq = 3000.0;
    // Away from Nyquist, designs whose full form refines on the setting (a skirt refit, a one-section refit): in real
    // time the band comes to rest or starts on its bounded design and passes to the worker's full one.
    BandParams highCut = bell(2000.0, 0.0, 0.71);
    highCut.shape = shapeHighCut;
    BandParams highCutDown = highCut;
    highCutDown.freq = 1000.0;
    BandParams steeperCut = highCutDown;
    steeperCut.slope = 24.0;
    return {{"frequency 100 Hz to 10 kHz", base, toHigh},
            {"gain 0 to +12 dB", zero, twelve},
            {"Bell to Low Shelf", shelf, shelfed},
            {"Low Cut 12 to 48 dB/oct", cut, steeper},
            {"steep Bell 2 to 20 kHz", steepHigh, steepUp},
            {"steep Bell 20 to 3 kHz", steepDown, steepBack},
            {"High Cut 12 dB/oct 2 to 1 kHz", highCut, highCutDown},
            {"High Cut 24 to 12 dB/oct", steeperCut, highCutDown}};
}

BandParams steepShelf(int shape, double freq, double gain)
{
    BandParams b = bell(freq, gain, 5.0);
    b.shape = shape;
    b.slope = 96.0;
    return b;
}

// Steep shelves glided up to near Nyquist and back: designs close together in setting whose sections lie far apart,
// between which a ramp over one interval kinks a low tone.
std::vector<GlideCase> steepShelfGlides()
{
    return {{"steep High Shelf +9 dB 6 to 21 kHz", steepShelf(shapeHighShelf, 6000.0, 9.0),
             steepShelf(shapeHighShelf, 21000.0, 9.0)},
            {"steep High Shelf +9 dB 12 to 21 kHz", steepShelf(shapeHighShelf, 12000.0, 9.0),
             steepShelf(shapeHighShelf, 21000.0, 9.0)},
            {"steep High Shelf +9 dB 21 to 6 kHz", steepShelf(shapeHighShelf, 21000.0, 9.0),
             steepShelf(shapeHighShelf, 6000.0, 9.0)},
            {"steep Low Shelf +9 dB 6 to 21 kHz", steepShelf(shapeLowShelf, 6000.0, 9.0),
             steepShelf(shapeLowShelf, 21000.0, 9.0)},
            {"steep Low Shelf +9 dB 12 to 21 kHz", steepShelf(shapeLowShelf, 12000.0, 9.0),
             steepShelf(shapeLowShelf, 21000.0, 9.0)}};
}

// Band Passes glided far below Nyquist, where a steep skirt still reaches it and the whole design is refitted: a refit
// that ended in another minimum for neighbouring settings bent a tone far below the band.
struct BandPassGlide
{
    double slope, q, from, to, fs;
};

const BandPassGlide bandPassGlides[] = {{9.0, 0.71, 300.0, 2000.0, 44100.0},  {9.0, 0.71, 300.0, 2000.0, 48000.0},
                                        {12.0, 0.71, 300.0, 2000.0, 44100.0}, {12.0, 0.71, 300.0, 2000.0, 48000.0},
                                        {12.0, 0.71, 2000.0, 300.0, 44100.0}, {18.0, 0.71, 2000.0, 300.0, 48000.0}};

// Renders a 200 Hz tone through the change at sample 8000 and checks that it bends no more than the glide can.
void expectGlidesWithoutClicks(const GlideCase& c, EqEngine& engine, double fs = 48000.0)
{
    const std::size_t n = 24000, at = 8000;
    ParameterSnapshot before, after;
    before.bands[0] = c.before;
    after.bands[0] = c.after;
    Stereo audio;
    audio.left = sine(n, 200.0, fs, 0.5);
    audio.right = audio.left;
    const Stereo out = render(engine, audio, {{at, before}, {n - at, after}}, fixedBlocks(128), 1);
    const double tone = std::pow(2.0 * std::sin(std::numbers::pi * 200.0 / fs), 2.0);
    EXPECT_NEAR(largestCurvature(out.left, at - 2000, at, 240), tone, 0.05 * tone);
    // The +9 dB Bell passing the tone lifts it 2.8 times (1.41 x tone at amplitude 0.5), and the moving
    // resonance adds some more; a click would stand far above this bound.
    const double bend = largestCurvature(out.left, at, n - 2000, 240);
    EXPECT_LT(bend, 1.75 * tone) << bend / tone << " times the tone's own bend";
}

TEST(BandSound, ChangesGlideWithoutClicks)
{
    for (const auto& c : glideCases())
    {
        SCOPED_TRACE(c.name);
        EqEngine engine;
        engine.prepare(48000.0, 512, 1, 0, 1);
        engine.setWaitForDesign(true);
        expectGlidesWithoutClicks(c, engine);
    }
    for (const double fs : {44100.0, 48000.0})
        for (const auto& c : steepShelfGlides())
        {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(fs));
            EqEngine engine;
            engine.prepare(fs, 512, 1, 0, 1);
            engine.setWaitForDesign(true);
            expectGlidesWithoutClicks(c, engine, fs);
        }
    for (const auto& g : bandPassGlides)
    {
        SCOPED_TRACE("Band Pass " + std::to_string(g.slope) + " dB/oct Q " + std::to_string(g.q) + " " +
                     std::to_string(g.from) + " to " + std::to_string(g.to) + " Hz at " + std::to_string(g.fs));
        EqEngine engine;
        engine.prepare(g.fs, 512, 1, 0, 1);
        engine.setWaitForDesign(true);
        expectGlidesWithoutClicks(
            {"Band Pass", band(shapeBandPass, g.from, g.slope, 0.0, g.q), band(shapeBandPass, g.to, g.slope, 0.0, g.q)},
            engine, g.fs);
    }
}

// In real time the designs of a band moving into the upper range come from the worker whenever it has made them: on
// time, late, or (held) not at all while the band moves. Whatever comes when, the band plays on without a click, and
// once the worker catches up it comes to rest on the refined design.
TEST(BandSound, ChangesGlideWithoutClicksInRealTimeWhateverTheWorkersPace)
{
    using std::chrono::microseconds;
    for (const auto delay : {microseconds(0), microseconds(3000), microseconds(40000), microseconds(-1)})
        for (const auto& c : glideCases())
        {
            SCOPED_TRACE(std::string(c.name) + ", worker delay " + std::to_string(delay.count()) + " us");
            EqEngine engine;
            engine.prepare(48000.0, 512, 1, 0, 1);
            engine.getBandDesignWorker().setDesignDelayForTests(delay);
            expectGlidesWithoutClicks(c, engine);

            engine.getBandDesignWorker().setDesignDelayForTests(microseconds(0));
            ParameterSnapshot after;
            after.bands[0] = c.after;
            std::vector<float> block(128);
            float* channels[1] = {block.data()};
            const FilterSpec wanted = BandFilter::designSpecFor(filterSpecFor(c.after, 100.0), 0.0);
            const BandFilter& band = engine.getBand(0);
            // Quiet: no further update would change the band; its last ramp to the refined design may still run.
            const auto atRest = [&]
            {
                return band.getDesigned() == wanted && band.isQuiet() &&
                       band.slot(band.getActiveSlot()).cascade.getRampCount() == 0;
            };
            for (int i = 0; i < 4000 && !atRest(); ++i)
            {
                engine.process(channels, 1, 128, nullptr, 0, after);
                if (band.isAwaitingRefined())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_EQ(band.getDesigned(), wanted);
            // The worker may order the sections and share their gains out so that it ramps from design to design:
            // the same filter, the same response.
            const BiquadCascade full = designDigital(wanted, 48000.0);
            const RampedCascade& played = band.slot(band.getActiveSlot()).cascade;
            ASSERT_EQ(played.getSectionCount(), full.sectionCount);
            ASSERT_EQ(played.getRampCount(), 0);
            BiquadCascade playedDesign;
            playedDesign.sectionCount = played.getSectionCount();
            std::copy_n(played.getCurrent().begin(), playedDesign.sectionCount, playedDesign.coefficients.begin());
            for (double f = 10.0; f < 24000.0; f *= std::exp2(1.0 / 96.0))
            {
                const double theta = 2.0 * std::numbers::pi * f / 48000.0;
                EXPECT_NEAR(std::abs(playedDesign.response(theta) / full.response(theta) - 1.0), 0.0, 1e-9) << f;
            }
        }
}

// Lets the held worker make the newest design posted and holds it again: the band then finds it at its next update.
void answerNewest(BandDesignWorker& worker)
{
    const auto made = worker.designsMade();
    worker.setDesignDelayForTests(std::chrono::microseconds(0));
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (worker.designsMade() == made && std::chrono::steady_clock::now() < cap)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    worker.setDesignDelayForTests(std::chrono::microseconds(-1));
    EXPECT_NE(worker.designsMade(), made) << "the worker made no design for a band waiting for one";
}

// When the worker answers, block by block after the change: every k-th block from a phase, or once; at the block's
// end, or also this many samples into it, while it runs.
struct AnswerPattern
{
    int every = 0; // 0: only at block once
    int phase = 0;
    int once = 0;
    int within = 0; // 0: at the block's end only
    bool answers(int block) const { return every > 0 ? block % every == phase : block == once; }
    std::string name() const
    {
        return (every > 0 ? "every " + std::to_string(every) + " blocks from " + std::to_string(phase)
                          : "once at block " + std::to_string(once)) +
               (within > 0 ? ", also " + std::to_string(within) + " samples in" : "");
    }
};

// Renders a tone (200 Hz unless given) through the glide at sample 8000 with the worker held from the change on and
// answering only at the points of each pattern, and checks that the tone bends no more than the glide can.
void expectQuietWhicheverBlocksTheWorkerAnswers(const GlideCase& c, double fs, double toneHz = 200.0)
{
    std::vector<AnswerPattern> patterns;
    for (int every : {1, 2, 3, 5, 8})
        for (int phase = 0; phase < every; ++phase)
            patterns.push_back({every, phase, 0});
    for (int once : {0, 2, 7, 20})
        patterns.push_back({0, 0, once});
    // Inside the block: between two of its control updates (the band takes the design at the next, mid-block), and
    // after its last (the next block's first update takes it, and the block's end finds nothing new to answer).
    for (int within : {40, 100})
        patterns.push_back({1, 0, 0, within});

    const std::size_t n = 24000, at = 8000, blockLength = 128;
    const std::vector<float> tone = sine(n, toneHz, fs, 0.5);
    const double toneCurvature = std::pow(2.0 * std::sin(std::numbers::pi * toneHz / fs), 2.0);
    for (const auto& pattern : patterns)
    {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(fs) + ", tone " + std::to_string(toneHz) +
                     " Hz, answered " + pattern.name());
        EqEngine engine;
        engine.prepare(fs, 512, 1, 0, 1);
        BandDesignWorker& worker = engine.getBandDesignWorker();
        ParameterSnapshot before, after;
        before.bands[0] = c.before;
        after.bands[0] = c.after;
        std::vector<float> out(tone);
        std::vector<float> block(blockLength);
        // The band takes a design only at a control update, and awaits it until then: answered again before its next
        // update, the worker would have nothing to make.
        std::int64_t answeredAt = -1;
        const auto answer = [&]
        {
            if (!engine.getBand(0).isAwaitingRefined() || engine.getControlCount() == answeredAt)
                return;
            answerNewest(worker);
            answeredAt = engine.getControlCount();
        };
        for (std::size_t s = 0; s + blockLength <= n; s += blockLength)
        {
            const bool changed = s >= at;
            // Held from the first block of the change on (the change falls within a block): a worker left free
            // answers while the block runs, whenever its design is done.
            if (changed && s < at + blockLength)
                worker.setDesignDelayForTests(std::chrono::microseconds(-1));
            const bool answering = changed && pattern.answers(static_cast<int>((s - at) / blockLength));
            const int split = answering && pattern.within > 0 ? pattern.within : static_cast<int>(blockLength);
            std::copy_n(tone.begin() + static_cast<long>(s), blockLength, block.begin());
            float* channels[1] = {block.data()};
            engine.process(channels, 1, split, nullptr, 0, changed ? after : before);
            if (split < static_cast<int>(blockLength))
            {
                answer();
                channels[0] = block.data() + split;
                engine.process(channels, 1, static_cast<int>(blockLength) - split, nullptr, 0, after);
            }
            engine.provideMovingTables();
            std::copy(block.begin(), block.end(), out.begin() + static_cast<long>(s));
            if (answering)
                answer();
        }
        EXPECT_LT(largestCurvature(out, at, n - 2000, 240), 1.75 * toneCurvature);
    }
}

// The worker's refined designs reach a band gliding near Nyquist at whatever block they are made, each far from the
// design the band plays or close to it, and a band come to rest elsewhere on its bounded design; a band that took them
// up starting from rest, or from the state of a design whose sections pair up otherwise, rang near Nyquist through the
// cross-fade. The timing here is fixed: the worker is held from the change on and answers only the blocks of the
// pattern.
TEST(BandSound, ChangesGlideWithoutClicksWhicheverBlocksTheWorkerAnswers)
{
    const auto glides = glideCases();
    std::vector<GlideCase> cases;
    std::copy_if(glides.begin(), glides.end(), std::back_inserter(cases),
                 [](const GlideCase& c) { return c.after.slope == 96.0 || c.after.shape == shapeHighCut; });
    BandParams highCut = bell(21000.0, 0.0, 0.71);
    highCut.shape = shapeHighCut;
    highCut.slope = 96.0;
    BandParams highCutDown = highCut;
    highCutDown.freq = 6000.0;
    cases.push_back({"steep High Cut 21 to 6 kHz", highCut, highCutDown});
    // Steep shelves whose far end lies near Nyquist: their sections there ring hardest when started off the slope.
    cases.push_back({"steep High Shelf +9 dB 8 to 20.5 kHz", steepShelf(shapeHighShelf, 8000.0, 9.0),
                     steepShelf(shapeHighShelf, 20500.0, 9.0)});
    cases.push_back({"steep High Shelf -12 dB 21 to 10 kHz", steepShelf(shapeHighShelf, 21000.0, -12.0),
                     steepShelf(shapeHighShelf, 10000.0, -12.0)});
    cases.push_back({"steep Low Shelf -12 dB 21 to 15 kHz", steepShelf(shapeLowShelf, 21000.0, -12.0),
                     steepShelf(shapeLowShelf, 15000.0, -12.0)});
    // Rising towards Nyquist, where neighbouring designs pair for a ramp but their resonant sections kink a low tone at
    // the ramp's corners unless it lasts long enough.
    BandParams highCutUp = highCut;
    highCutUp.freq = 21500.0;
    cases.push_back({"steep High Cut 6 to 21.5 kHz", highCutDown, highCutUp});
    cases.push_back({"steep Low Shelf +9 dB 12 to 21 kHz", steepShelf(shapeLowShelf, 12000.0, 9.0),
                     steepShelf(shapeLowShelf, 21000.0, 9.0)});
    // A Tilt moved in frequency changes only its gain: its designs ramp from one to the next even when the band skips
    // one still ramping to the one before, and where they cross-fade the new one starts from the state of the old. Its
    // poles far below the tone rang through the fade when it started settled on a ramp.
    auto tilt = [](double freq, double gain)
    {
        BandParams b = bell(freq, gain);
        b.shape = shapeTilt;
        return b;
    };
    cases.push_back({"Tilt +9 dB 6 to 21 kHz", tilt(6000.0, 9.0), tilt(21000.0, 9.0)});
    cases.push_back({"Tilt +9 dB 21 to 12 kHz", tilt(21000.0, 9.0), tilt(12000.0, 9.0)});

    for (const auto& c : cases)
        expectQuietWhicheverBlocksTheWorkerAnswers(c, 48000.0);
    // All Passes glided over 0.45 fs: a design that changed its pole map there turned a low tone's phase by 3 to 18
    // degrees between neighbouring settings, and a table that checks levels alone interpolates over such a jump.
    const GlideCase allPassGlides[] = {
        {"All Pass 24 dB/oct Q 0.71 12 to 21 kHz", band(shapeAllPass, 12000.0, 24.0, 0.0, 0.71),
         band(shapeAllPass, 21000.0, 24.0, 0.0, 0.71)},
        {"All Pass 48 dB/oct Q 5 12 to 21 kHz", band(shapeAllPass, 12000.0, 48.0, 0.0, 5.0),
         band(shapeAllPass, 21000.0, 48.0, 0.0, 5.0)},
        {"All Pass 96 dB/oct Q 0.71 12 to 21 kHz", band(shapeAllPass, 12000.0, 96.0, 0.0, 0.71),
         band(shapeAllPass, 21000.0, 96.0, 0.0, 0.71)},
        {"All Pass 96 dB/oct Q 5 6 to 21 kHz", band(shapeAllPass, 6000.0, 96.0, 0.0, 5.0),
         band(shapeAllPass, 21000.0, 96.0, 0.0, 5.0)},
        {"All Pass 24 dB/oct Q 0.71 21 to 6 kHz", band(shapeAllPass, 21000.0, 24.0, 0.0, 0.71),
         band(shapeAllPass, 6000.0, 24.0, 0.0, 0.71)},
        // Setting off at full speed from rest near Nyquist: the first ramp's corner rang there.
        {"All Pass 12 dB/oct Q 5 21 to 6 kHz", band(shapeAllPass, 21000.0, 12.0, 0.0, 5.0),
         band(shapeAllPass, 6000.0, 12.0, 0.0, 5.0)},
        {"All Pass 24 dB/oct Q 5 21 to 6 kHz", band(shapeAllPass, 21000.0, 24.0, 0.0, 5.0),
         band(shapeAllPass, 6000.0, 24.0, 0.0, 5.0)}};
    for (const double fs : {44100.0, 48000.0})
        for (const auto& c : allPassGlides)
            expectQuietWhicheverBlocksTheWorkerAnswers(c, fs);
    // Band Passes setting off from rest on their refined designs, the tone inside the band: the bounded design that
    // takes over started from a state settled on the tone's slow part alone, and the tone rang through the fade (2.7 to
    // 10 times its own bend).
    const GlideCase handOverGlides[] = {
        {"Band Pass 12 dB/oct Q 0.71 400 to 100 Hz", band(shapeBandPass, 400.0, 12.0, 0.0, 0.71),
         band(shapeBandPass, 100.0, 12.0, 0.0, 0.71)},
        {"Band Pass 9 dB/oct Q 0.71 400 to 100 Hz", band(shapeBandPass, 400.0, 9.0, 0.0, 0.71),
         band(shapeBandPass, 100.0, 9.0, 0.0, 0.71)},
        {"Band Pass 9 dB/oct Q 0.71 100 to 400 Hz", band(shapeBandPass, 100.0, 9.0, 0.0, 0.71),
         band(shapeBandPass, 400.0, 9.0, 0.0, 0.71)}};
    for (const double fs : {44100.0, 48000.0})
        for (const auto& c : handOverGlides)
            expectQuietWhicheverBlocksTheWorkerAnswers(c, fs);
    // The tone far below the band, where the refined design and the bounded one that takes over differ by a good part
    // of its level: a short fade between the two bent it several times its own bend. (At 44.1 kHz the glide's first
    // ramps still bend it 2.4 times, as offline.)
    expectQuietWhicheverBlocksTheWorkerAnswers(handOverGlides[0], 48000.0, 50.0);
    // The tone far below Low Cuts gliding down towards it: ramps straight from design to design turned the
    // coefficients' rate at every update, and the tone bent at those corners (7 and 25 times its own bend).
    const GlideCase farBelowGlides[] = {
        {"Low Cut 12 dB/oct Q 0.71 400 to 100 Hz", band(shapeLowCut, 400.0, 12.0, 0.0, 0.71),
         band(shapeLowCut, 100.0, 12.0, 0.0, 0.71)},
        {"Low Cut 9 dB/oct Q 0.71 400 to 100 Hz", band(shapeLowCut, 400.0, 9.0, 0.0, 0.71),
         band(shapeLowCut, 100.0, 9.0, 0.0, 0.71)}};
    for (const auto& c : farBelowGlides)
        expectQuietWhicheverBlocksTheWorkerAnswers(c, 48000.0, 50.0);
}

// Runs one channel through the digital designs of bands in the order given.
void filterWith(const FilterSpec& spec, double fs, std::vector<double>& x)
{
    const BiquadCascade c = designDigital(BandFilter::designSpecFor(spec, 0.0), fs);
    RampedCascade r;
    r.setCoefficients(c);
    r.filter(0, x.data(), x.data(), static_cast<int>(x.size()));
}

TEST(BandSound, PassOrderMatchesSeparateBiquadsWithExplicitMidSide)
{
    ParameterSnapshot s;
    s.bands[0] = bell(300.0, 5.0);
    s.bands[0].place = placeMid; // Mid: after every Stereo/Left/Right gain band
    s.bands[1] = bell(2000.0, -6.0, 2.0);
    s.bands[1].place = placeLeft;
    s.bands[2].used = true;
    s.bands[2].shape = shapeLowCut; // Low Cut: a band without gain, after the gain bands
    s.bands[2].freq = 80.0;
    s.bands[2].place = placeSide;
    s.bands[3] = bell(5000.0, 4.0);
    s.bands[3].place = placeSide;
    s.bands[4].used = true;
    s.bands[4].shape = shapeLowShelf; // Low Shelf, Right
    s.bands[4].gain = 3.0;
    s.bands[4].freq = 150.0;
    s.bands[4].place = placeRight;
    s.bands[5] = bell(8000.0, -3.0); // Stereo
    s.bands[6].used = true;
    s.bands[6].shape = shapeHighCut; // High Cut, Stereo
    s.bands[6].freq = 15000.0;
    const double fs = 48000.0;
    const std::size_t n = 4096;
    const Stereo input = noise(n, 99);

    for (int channels : {2, 1})
    {
        SCOPED_TRACE(channels);
        EqEngine engine;
        engine.prepare(fs, 512, channels, 0, 1);
        engine.setInitialParameters(s);
        const Stereo out = render(engine, input, {{n, s}}, fixedBlocks(256), channels);

        std::vector<double> l(input.left.begin(), input.left.end()), r(input.right.begin(), input.right.end());
        auto spec = [&](int b) { return filterSpecFor(s.bands[static_cast<std::size_t>(b)], 100.0); };
        auto group = [&](bool gainShapes)
        {
            for (int b = 0; b < 24; ++b)
            {
                const auto& band = s.bands[static_cast<std::size_t>(b)];
                if (!band.used || shapeHasGain(band.shape) != gainShapes)
                    continue;
                if (channels == 1)
                {
                    if (band.place != placeSide)
                        filterWith(spec(b), fs, l);
                    continue;
                }
                if (band.place == placeStereo || band.place == placeLeft)
                    filterWith(spec(b), fs, l);
                if (band.place == placeStereo || band.place == placeRight)
                    filterWith(spec(b), fs, r);
            }
            if (channels == 1)
                return;
            for (std::size_t i = 0; i < n; ++i)
            {
                const double m = (l[i] + r[i]) * 0.5, d = (l[i] - r[i]) * 0.5;
                l[i] = m;
                r[i] = d;
            }
            for (int b = 0; b < 24; ++b)
            {
                const auto& band = s.bands[static_cast<std::size_t>(b)];
                if (!band.used || shapeHasGain(band.shape) != gainShapes)
                    continue;
                if (band.place == placeMid)
                    filterWith(spec(b), fs, l);
                if (band.place == placeSide)
                    filterWith(spec(b), fs, r);
            }
            for (std::size_t i = 0; i < n; ++i)
            {
                const double m = l[i], d = r[i];
                l[i] = m + d;
                r[i] = m - d;
            }
        };
        group(true);
        group(false);
        for (std::size_t i = 0; i < n; ++i)
        {
            ASSERT_NEAR(out.left[i], l[i], 1e-6) << i;
            if (channels == 2)
                ASSERT_NEAR(out.right[i], r[i], 1e-6) << i;
        }
    }
}

TEST(BandSound, BellMeasuredFromOutsideMatchesItsAnalogDesign)
{
    const double fs = 48000.0;
    ParameterSnapshot s;
    s.bands[0] = bell(1000.0, 6.0, 1.0);
    const AnalogDesign analog = designAnalog(filterSpecFor(s.bands[0], 100.0), fs);
    for (int i = 0; i <= 30; ++i)
    {
        const double f = 20.0 * std::pow(1000.0, i / 30.0);
        EqEngine engine;
        engine.prepare(fs, 512, 2, 0, 1);
        engine.setInitialParameters(s);
        const std::size_t settle = 4800, length = 9600;
        Stereo audio;
        audio.left = sine(settle + length, f, fs, 0.5);
        audio.right = sine(settle + length, f, fs, 0.5, 1.0);
        const Stereo out = render(engine, audio, {{settle + length, s}}, fixedBlocks(480));
        const double measured = toDb(amplitudeAt(out.left, settle, length, f, fs) / 0.5);
        const double measuredRight = toDb(amplitudeAt(out.right, settle, length, f, fs) / 0.5);
        const double expected = toDb(std::abs(analog.response(2.0 * std::numbers::pi * f)));
        EXPECT_NEAR(measured, expected, 0.1) << f;
        EXPECT_NEAR(measuredRight, expected, 0.1) << f;
        if (i == 17)
            EXPECT_NEAR(measured, 6.0, 0.05); // 998 Hz, the point nearest the centre
    }
}

TEST(BandSound, MonoIgnoresSideBandsAndTreatsLeftRightMidAsStereo)
{
    const Stereo input = noise(2048, 5);
    auto monoWith = [&](int place)
    {
        ParameterSnapshot s;
        s.bands[0] = bell(1000.0, 9.0);
        s.bands[0].place = place;
        EqEngine engine;
        engine.prepare(48000.0, 512, 1, 0, 1);
        engine.setInitialParameters(s);
        return render(engine, input, {{2048, s}}, fixedBlocks(100), 1).left;
    };
    const auto stereo = monoWith(0);
    EXPECT_NE(stereo, input.left);
    EXPECT_EQ(monoWith(1), stereo);
    EXPECT_EQ(monoWith(2), stereo);
    EXPECT_EQ(monoWith(3), stereo);
    EXPECT_EQ(monoWith(4), input.left);
}

// ---------------------------------------------------------------------------------------------------------------
// Listening

TEST(Listen, SpecTablePerShape)
{
    struct Row
    {
        int shape;
        double slope;
        int listenShape;
        double q;
        double listenSlope;
    };
    // Band Q 2.5, slope 24: the listen spec keeps them where the table says so.
    const Row rows[] = {{0, 24, 6, 2.5, 12}, {1, 24, 4, 1.0, 12}, {2, 24, 4, 2.5, 24}, {3, 24, 2, 1.0, 12},
                        {4, 24, 2, 2.5, 24}, {5, 24, 6, 2.5, 12}, {6, 24, 5, 2.5, 24}, {7, 24, 6, 0.4, 12},
                        {8, 24, 6, 0.4, 12}, {9, 24, 6, 2.5, 12}};
    for (const auto& row : rows)
    {
        BandParams band = bell(200.0, 5.0, 2.5);
        band.shape = row.shape;
        band.slope = row.slope;
        band.propq = true;
        const FilterSpec spec = listenSpecFor(band);
        EXPECT_EQ(spec.shape, row.listenShape) << row.shape;
        EXPECT_EQ(spec.q, row.q) << row.shape;
        EXPECT_EQ(spec.slope, row.listenSlope) << row.shape;
        EXPECT_EQ(spec.frequency, 200.0);
        EXPECT_EQ(spec.gain, 0.0);
        EXPECT_FALSE(spec.proportionalQ);
    }
}

TEST(Listen, PlaysTheDrySignalThroughTheListenFilterWith20msFades)
{
    const double fs = 48000.0;
    ParameterSnapshot s;
    s.bands[2].used = true;
    s.bands[2].shape = shapeLowCut; // Low Cut 200 Hz, 24 dB/oct: heard through a High Cut 200 Hz, 24 dB/oct
    s.bands[2].freq = 200.0;
    s.bands[2].slope = 24.0;
    s.bands[5] = bell(3000.0, 8.0);
    const std::size_t n = 8192, start = 1024, stop = 6144;
    const Stereo input = noise(n, 17);

    EqEngine engine;
    engine.prepare(fs, 512, 2, 0, 1);
    // Offline the listen filter is designed at once, so that listening starts at the first block asked.
    engine.setWaitForDesign(true);
    engine.setInitialParameters(s);
    Stereo audio = input;
    for (std::size_t pos = 0; pos < n; pos += 64)
    {
        engine.listenBand = pos >= start && pos < stop ? 2 : -1;
        float* ptr[2] = {audio.left.data() + pos, audio.right.data() + pos};
        engine.process(ptr, 2, 64, nullptr, 0, s);
    }
    FilterSpec expectedSpec;
    expectedSpec.shape = shapeHighCut;
    expectedSpec.frequency = 200.0;
    expectedSpec.slope = 24.0;
    // The listen filter starts with a cleared state when listening starts.
    std::vector<double> listened(input.left.begin(), input.left.end());
    RampedCascade reference;
    reference.setCoefficients(designDigital(expectedSpec, fs));
    reference.filter(0, listened.data() + start, listened.data() + start, static_cast<int>(n - start));
    // Fully listening from 960 samples after the start until the release.
    for (std::size_t i = start + 960; i < stop; ++i)
        ASSERT_NEAR(audio.left[i], listened[i], 1e-6) << i;
    // Released: back to the normal output after 960 samples.
    EqEngine normal;
    normal.prepare(fs, 512, 2, 0, 1);
    normal.setInitialParameters(s);
    const Stereo plain = render(normal, input, {{n, s}}, fixedBlocks(64));
    for (std::size_t i = stop + 960; i < n; ++i)
        ASSERT_EQ(audio.left[i], plain.left[i]) << i;
    EXPECT_NE(audio.left[stop + 400], plain.left[stop + 400]);
}

TEST(Listen, InRealTimeListeningStartsWhenTheWorkerHasDesignedTheFilter)
{
    ParameterSnapshot s;
    s.bands[2] = bell(19000.0, 6.0, 8.0);
    s.bands[2].dyn = true;
    s.bands[4] = bell(300.0, -4.0, 2.0);
    s.bands[4].dyn = true;
    const Stereo input = noise(64, 5);
    for (const int mode : {int{listenToBand}, int{listenToTrigger}})
    {
        SCOPED_TRACE(mode == listenToBand ? "band" : "trigger");
        EqEngine engine, normal;
        for (auto* e : {&engine, &normal})
        {
            e->prepare(48000.0, 512, 2, 0, 1);
            e->setInitialParameters(s);
        }
        engine.listenMode = mode;
        auto block = [&](EqEngine& e)
        {
            Stereo audio = input;
            float* ptr[2] = {audio.left.data(), audio.right.data()};
            e.process(ptr, 2, 64, nullptr, 0, s);
            return audio;
        };
        // The audio thread designs nothing: until the worker answers there is nothing to listen through, also when
        // listening starts again on another band after a first one's filter was made.
        for (const int band : {2, 4})
        {
            engine.getBandDesignWorker().setDesignDelayForTests(std::chrono::microseconds(-1));
            engine.listenBand = band;
            for (int i = 0; i < 50; ++i)
            {
                const Stereo listened = block(engine), plain = block(normal);
                ASSERT_EQ(listened.left, plain.left) << "band " << band << ", block " << i;
            }
            engine.getBandDesignWorker().setDesignDelayForTests(std::chrono::microseconds(0));
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (engine.getListenStage().getMixTarget() == 0.0 && std::chrono::steady_clock::now() < giveUp)
            {
                block(engine);
                block(normal);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            EXPECT_EQ(engine.getListenStage().getMixTarget(), 1.0) << "band " << band;
            // Listening ends; once its fade is over the output is the normal one again.
            engine.listenBand = -1;
            for (int i = 0; i < 40; ++i)
            {
                block(engine);
                block(normal);
            }
        }
    }
}

TEST(Listen, ABandMovedAtEveryUpdateIsListenedToOneUpdateBehind)
{
    // The worker answers each update's post before the next update, never for the band's setting of the moment: the
    // listen filter must still start and move with the band, for one part and for the two of a custom range.
    for (const int mode : {int{listenToBand}, int{listenToTrigger}})
    {
        SCOPED_TRACE(mode == listenToBand ? "band" : "trigger");
        BandDesignWorker worker;
        worker.start();
        ListenStage stage;
        stage.prepare(32);
        ParameterSnapshot s;
        BandParams& band = s.bands[2];
        band = bell(1000.0, 6.0, 4.0);
        band.dyn = true;
        band.trig = mode == listenToTrigger ? triggerCustomRange : triggerBand;
        const int parts = mode == listenToTrigger ? 2 : 1;
        FilterSpec before;
        for (int k = 1; k <= 100; ++k)
        {
            before = listenSpecFor(band);
            band.freq = 1000.0 * std::pow(2.0, k / 100.0);
            band.triglo = band.freq / 1.5;
            band.trighi = band.freq * 1.5;
            const std::uint64_t made = worker.designsMade();
            stage.update(s, 2, mode, 48000.0, 32, 960, &worker, false);
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (worker.designsMade() < made + static_cast<std::uint64_t>(parts) &&
                   std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        EXPECT_EQ(stage.getMixTarget(), 1.0);
        if (mode == listenToBand)
            EXPECT_EQ(stage.getSpec(), before);
    }
}

TEST(Listen, AnUnusedBandGivesNoListening)
{
    ParameterSnapshot s;
    s.bands[0] = bell(1000.0, 4.0);
    const Stereo input = noise(4096, 3);
    EqEngine a, b;
    for (auto* e : {&a, &b})
    {
        e->prepare(48000.0, 512, 2, 0, 1);
        e->setInitialParameters(s);
    }
    b.listenBand = 7; // not used
    EXPECT_EQ(render(a, input, {{4096, s}}, fixedBlocks(64)).left, render(b, input, {{4096, s}}, fixedBlocks(64)).left);
}

} // namespace

// The copy of every live parameter value into a snapshot: defaults agree, switches, choices and masks convert.
#include "core/ParameterCache.h"
#include "core/ParameterIds.h"
#include "core/ZOLTAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{

// Log ranges round-trip through single precision (20000 comes back as 19999.998).
void expectClose(double actual, double expected, const char* field)
{
    // A relative tolerance of one millionth, plus a tiny absolute term so zero expectations still
    // pass: 19999.998 against 20000 is off by 1e-7 relative.
    EXPECT_NEAR(actual, expected, std::abs(expected) * 1e-6 + 1e-9) << field;
}

} // namespace

TEST(ParameterCache, DefaultParametersGiveTheDefaultSnapshot)
{
    // takeSnapshot leaves fields that are not parameters, such as focusInAnyGroup, alone. The
    // fields read through log ranges are compared approximately, then overwritten with the exact
    // defaults so the rest compare exactly with ==.
    ZOLTAudioProcessor p;
    zolt::ParameterSnapshot taken;
    taken.focusInAnyGroup = true;
    p.controller().takeSnapshot(taken);
    EXPECT_TRUE(taken.focusInAnyGroup) << "not a parameter: left alone";
    taken.focusInAnyGroup = false;

    const zolt::ParameterSnapshot defaults;
    for (std::size_t b = 0; b < defaults.bands.size(); ++b)
    {
        SCOPED_TRACE("band " + std::to_string(b));
        auto band = taken.bands[b];
        const auto& expected = defaults.bands[b];
        expectClose(band.freq, expected.freq, "freq");
        expectClose(band.q, expected.q, "q");
        expectClose(band.triglo, expected.triglo, "triglo");
        expectClose(band.trighi, expected.trighi, "trighi");
        band.freq = expected.freq;
        band.q = expected.q;
        band.triglo = expected.triglo;
        band.trighi = expected.trighi;
        EXPECT_EQ(band, expected);
    }
    taken.bands = defaults.bands;
    EXPECT_EQ(taken, defaults);
}

// Each case writes straight into the parameter's raw atomic, skipping range clamping, takes a
// snapshot and reads one field. A switch is on only above 0.5. A choice rounds half away from zero
// and then clamps: 9.6 becomes 10 and then 9, the last of ten shapes. The old raw value is
// restored so no case leaks into the next.
TEST(ParameterCache, ConvertsRawValues)
{
    struct Case
    {
        const char* why;
        const char* id;
        float raw;
        std::function<double(const zolt::ParameterSnapshot&)> field;
        double expected;
    };
    const auto used = [](const zolt::ParameterSnapshot& s) { return s.bands[4].used ? 1.0 : 0.0; };
    const auto shape = [](const zolt::ParameterSnapshot& s) { return double(s.bands[4].shape); };
    const auto spk = [](const zolt::ParameterSnapshot& s) { return double(s.bands[4].spk); };
    const auto mode = [](const zolt::ParameterSnapshot& s) { return double(s.mode); };
    const auto bypass = [](const zolt::ParameterSnapshot& s) { return s.bypass ? 1.0 : 0.0; };
    const auto gain = [](const zolt::ParameterSnapshot& s) { return s.bands[4].gain; };
    const Case cases[] = {
        {"a switch at exactly 0.5 is off", "b05_used", 0.5f, used, 0.0},
        {"a switch just above 0.5 is on", "b05_used", 0.5001f, used, 1.0},
        {"a global switch", "bypass", 1.0f, bypass, 1.0},
        {"choices round halves away from zero", "b05_shape", 2.5f, shape, 3.0},
        {"choices are limited to their list", "b05_shape", 9.6f, shape, 9.0},
        {"a slightly negative mode is the first", "mode", -0.4f, mode, 0.0},
        {"a mode beyond the list is the last", "mode", 7.0f, mode, 2.0},
        {"a negative speaker mask is empty", "b05_spk", -3.0f, spk, 0.0},
        {"a zero speaker mask", "b05_spk", 0.0f, spk, 0.0},
        {"all speakers", "b05_spk", 65535.0f, spk, 65535.0},
        {"plain values are widened unchanged", "b05_gain", -7.3f, gain, double(-7.3f)},
    };

    ZOLTAudioProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        auto* raw = p.controller().parameters().getRawParameterValue(c.id);
        ASSERT_NE(raw, nullptr);
        const float before = raw->load();
        raw->store(c.raw);
        zolt::ParameterSnapshot s;
        p.controller().takeSnapshot(s);
        EXPECT_EQ(c.field(s), c.expected);
        raw->store(before);
    }
}

TEST(ParameterCache, EveryFieldFollowsItsOwnParameter)
{
    // Each band field and global read from the parameter of the same name, not a neighbour.
    ZOLTAudioProcessor p;
    // Band 23 gets 1, 2, 3, … in bandSuffixes order and the globals get 1, 2, 3, … in globalIds
    // order, so each field's value shows which position it was read from. Converted fields clamp:
    // place 8 gives 4, and focusres 3 gives 2.
    for (std::size_t v = 0; v < zolt::ParameterCache::bandSuffixes.size(); ++v)
        p.controller()
            .parameters()
            .getRawParameterValue(zolt::bandParameterId(23, zolt::ParameterCache::bandSuffixes[v]))
            ->store(static_cast<float>(v + 1));
    for (std::size_t g = 0; g < zolt::ParameterCache::globalIds.size(); ++g)
        p.controller()
            .parameters()
            .getRawParameterValue(zolt::ParameterCache::globalIds[g])
            ->store(static_cast<float>(g + 1));

    zolt::ParameterSnapshot s;
    p.controller().takeSnapshot(s);
    const auto& b = s.bands[23];
    EXPECT_EQ(b.freq, 3.0);
    EXPECT_EQ(b.gain, 4.0);
    EXPECT_EQ(b.q, 5.0);
    EXPECT_EQ(b.shape, 6);
    EXPECT_EQ(b.slope, 7.0);
    EXPECT_EQ(b.place, 4) << "8 limited to the last placement";
    EXPECT_EQ(b.range, 11.0);
    EXPECT_EQ(b.thresh, 13.0);
    EXPECT_EQ(b.attack, 14.0);
    EXPECT_EQ(b.release, 15.0);
    EXPECT_EQ(b.trig, 1);
    EXPECT_EQ(b.triglo, 18.0);
    EXPECT_EQ(b.trighi, 19.0);
    EXPECT_EQ(b.fwidth, 21.0);
    EXPECT_EQ(b.spk, 23);
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.lpres, 2);
    EXPECT_EQ(s.focusres, 2);
    EXPECT_EQ(s.character, 2);
    EXPECT_EQ(s.depth, 5.0);
    EXPECT_EQ(s.out, 7.0);
    EXPECT_EQ(s.pan, 8.0);
    EXPECT_EQ(s.panmode, 1);
    // Band 22 keeps its defaults, so the writes to band 23 went nowhere else.
    EXPECT_FALSE(s.bands[22].used) << "other bands untouched";
    EXPECT_EQ(s.bands[22].shape, 0);
}

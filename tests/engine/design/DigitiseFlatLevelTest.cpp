// The level of a digital design where its analog curve is flat: below the band for Bells, Notches, High Shelves and
// High Cuts, above it for Bells, Notches, Low Shelves and Low Cuts (support/FlatLevel.h defines the regions).
#include "support/FlatLevel.h"

#include <gtest/gtest.h>

using namespace zolt;
using namespace zolt::test;

// Where the fits hold the flat level within 0.01 dB: every setting of the survey's grid (Q 0.5-10, +-6 and +-15 dB,
// 44.1 and 48 kHz, every 1/12 octave) with its band within the given shares of fs. Below the band, bands whose sections
// lie below a tenth of fs hold the level at DC in each section's fit; one-section High Shelves and High Cuts too; and
// the one-section minimax holds the flat level in its program where a biquad on the target can, for sections up to
// 0.45 fs (HeldBelowOneSectionBandsNearNyquist): 12 dB/oct Notches to 0.17 fs; and one-section designs of any Q hold it
// in the matched form while that stays on the target: 12 dB/oct High Cuts to 0.28 fs, Bells to 0.15 fs and High Shelves
// to 0.075 fs; Low Cuts of every whole-order slope, and fractional ones up to 27 dB/oct, above the band, up to Nyquist;
// Notches of 18-96 dB/oct below the band, by the cascade's gain, to 0.07-0.12 fs.
// Held nowhere else yet: bands nearer Nyquist, those where the minimax wins without the hold, and the other slopes,
// read up to tenths of a dB off (see zolt_design_corpus --flat-level).
TEST(DigitiseFlatLevel, HeldWithinAHundredthOfADecibel)
{
    struct Case
    {
        int shape;
        double slope;
        bool below;
        double topShare;
    };
    const Case cases[] = {
        {shapeHighShelf, 6.0, true, 0.5},
        {shapeHighShelf, 24.0, true, 0.08},
        {shapeHighShelf, 48.0, true, 0.08},
        {shapeHighShelf, 96.0, true, 0.08},
        {shapeHighCut, 6.0, true, 0.1},
        {shapeHighCut, 24.0, true, 0.05},
        {shapeHighCut, 48.0, true, 0.1},
        {shapeHighCut, 96.0, true, 0.1},
        {shapeNotch, 12.0, true, 0.1},
        {shapeNotch, 24.0, true, 0.05},
        {shapeNotch, 24.0, false, 0.05},
        {shapeBell, 12.0, true, 0.05},
        {shapeBell, 24.0, true, 0.05},
        {shapeBell, 12.0, false, 0.5},
        {shapeNotch, 12.0, false, 0.5},
        {shapeLowShelf, 6.0, false, 0.5},
        {shapeLowShelf, 12.0, false, 0.5},
        {shapeLowCut, 6.0, false, 0.5},
        {shapeLowCut, 12.0, false, 0.5},
        // Steeper Low Cuts' sections each fix only their gain: their exact poles alone left the level above the band
        // up to 0.33 dB low (96 dB/oct, Q 1, at 4.3 kHz, 48 kHz) until the cascade's broadest pair and its gain were
        // fitted to that region.
        {shapeLowCut, 24.0, false, 0.5},
        {shapeLowCut, 48.0, false, 0.5},
        {shapeLowCut, 96.0, false, 0.5},
        // Fractional slopes have shelving sections with zeros off DC beside those at DC; each section fitted alone
        // left the level above up to 0.11 dB low (21 dB/oct, Q 1, at 4.8 kHz, 48 kHz) until they took the same hold.
        {shapeLowCut, 9.0, false, 0.5},
        {shapeLowCut, 12.5, false, 0.5},
        {shapeLowCut, 15.0, false, 0.5},
        {shapeLowCut, 21.0, false, 0.5},
        {shapeLowCut, 27.0, false, 0.5},
        {shapeNotch, 12.0, true, 0.17},
        // Q 5 and 10 read up to 0.33 dB off from 480 Hz to 3.4 kHz at 44.1 kHz where the matched form let the level
        // go from Q 2 up; Bells of +6 dB, Q 2, 0.08 dB at 9.1 kHz; High Shelves of +15 dB, Q 10, 0.17 dB at 4 kHz, 48
        // kHz.
        {shapeHighCut, 12.0, true, 0.28},
        {shapeBell, 12.0, true, 0.15},
        {shapeHighShelf, 12.0, true, 0.075},
        // Steep Notches whose sections reach above a tenth of fs: each section's fit there lets its level at DC go a
        // little, and the cascade read up to 0.18 dB off below the band (96 dB/oct, Q 0.5, at 2.4 kHz, 48 kHz) until
        // the cascade's gain took up the sum.
        {shapeNotch, 18.0, true, 0.1},
        {shapeNotch, 24.0, true, 0.12},
        {shapeNotch, 48.0, true, 0.09},
        {shapeNotch, 60.0, true, 0.09},
        {shapeNotch, 96.0, true, 0.07},
    };
    for (const Case& c : cases)
        for (double fs : {44100.0, 48000.0})
        {
            const SurveyTally t = surveyGroup({c.shape, c.slope, fs, c.topShare})[c.below ? 0 : 1];
            EXPECT_GT(t.settings, 0);
            EXPECT_LE(t.worst, flatLevelToleranceDb)
                << "shape " << c.shape << ", " << c.slope << " dB/oct, " << (c.below ? "below" : "above") << " at "
                << fs << ": " << t.beyond << " of " << t.settings << " settings beyond, worst " << t.worst << " dB at "
                << t.worstAt.frequency << " Hz, " << t.worstAt.gain << " dB, Q " << t.worstAt.q;
        }
}

// Near Nyquist the one-section fit holds the flat level below the band in its own program, up to 0.45 fs, wherever
// that costs the band little: swept every 1/96 octave, boosted Bells and cutting High Shelves whose free fits read up
// to 0.57 dB off below them, and 12 dB/oct High Cuts of every Q up to a third of fs (0.63 dB off at Q 10, 14.1 kHz).
// Boosted High Shelves too, up to the clamp, from where the held fit stays on the target: their poles lie above the
// band and reach 0.45 fs first, where the level was let go (up to 0.47 dB off at +15 dB, Q 5, 0.23 at +6 dB, Q 5).
// Above the hold's reach, High Cuts of Q 2 keep the matched form's level while the refit gate keeps the refit out
// (opened wider, it let the level go by up to 0.057 dB from 0.47 fs).
TEST(DigitiseFlatLevel, HeldBelowOneSectionBandsNearNyquist)
{
    struct Case
    {
        int shape;
        double gain;
        double q;
        double fromShare;
        double toShare;
    };
    const Case cases[] = {
        {shapeBell, 15.0, 1.0, 0.28, 0.45},      {shapeBell, 15.0, 2.0, 0.28, 0.45},
        {shapeHighShelf, -15.0, 10.0, 0.3, 0.5}, {shapeHighCut, 0.0, 0.5, 0.08, 0.335},
        {shapeHighCut, 0.0, 0.71, 0.08, 0.335},  {shapeHighCut, 0.0, 1.0, 0.08, 0.335},
        {shapeHighCut, 0.0, 5.0, 0.08, 0.335},   {shapeHighCut, 0.0, 10.0, 0.08, 0.335},
        {shapeHighShelf, 15.0, 1.0, 0.3, 0.5},   {shapeHighShelf, 15.0, 2.0, 0.32, 0.5},
        {shapeHighShelf, 15.0, 5.0, 0.305, 0.5}, {shapeHighShelf, 15.0, 10.0, 0.325, 0.5},
        {shapeHighShelf, 6.0, 2.0, 0.4, 0.5},    {shapeHighShelf, 6.0, 5.0, 0.38, 0.5},
        {shapeHighShelf, 6.0, 10.0, 0.425, 0.5}, {shapeHighCut, 0.0, 2.0, 0.47, 0.5},
    };
    for (const Case& c : cases)
        for (double fs : {44100.0, 48000.0})
            for (double hz = c.fromShare * fs; hz <= c.toShare * fs; hz *= std::exp2(1.0 / 96.0))
            {
                const FilterSpec spec{c.shape, hz, c.gain, c.q, 12.0, false};
                const FlatLevelResult r = flatLevelOf(spec, fs);
                ASSERT_TRUE(r.hasBelow);
                EXPECT_LE(r.below, flatLevelToleranceDb)
                    << "shape " << c.shape << ", " << hz << " Hz, " << c.gain << " dB, Q " << c.q << " at " << fs;
            }
}

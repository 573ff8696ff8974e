// The words of the caption line for a band, per shape and setting.
#include "ui/display/BandCaption.h"
#include "core/ParameterChoices.h"

#include <gtest/gtest.h>

namespace
{
// Builds a used band with the given settings; every other field keeps its default.
zolt::BandParams band(int shape, double freq, double gain, double q, double slope)
{
    zolt::BandParams b;
    b.used = true;
    b.shape = shape;
    b.freq = freq;
    b.gain = gain;
    b.q = q;
    b.slope = slope;
    return b;
}
} // namespace

// Parts are joined with three spaces, and the band number is the index plus one, so 23 shows as
// BAND 24. In these cases shape 0 reads as Bell, 2 as Low Cut, 3 as High Shelf and 8 as Tilt.
TEST(BandCaption, NamesWhatTheBandHas)
{
    // A range makes the band dynamic, which adds a RANGE part after the gain.
    auto dynamic = band(0, 250.0, -4.0, 2.5, 12.0);
    dynamic.range = -6.0;
    // A slope of 120 shows as Brick Wall. The mid placement shows Mid where the others show
    // Stereo, and the band switched off adds OFF.
    auto off = band(2, 80.0, 0.0, 0.71, 120.0);
    off.on = false;
    off.place = zolt::placeMid;
    const struct
    {
        const char* why;
        int index;
        zolt::BandParams params;
        bool keyboard;
        const char* expected;
    } cases[] = {
        {"a bell", 0, band(0, 1000.0, 6.0, 1.0, 12.0), false,
         "BAND 1   Bell   1.00 kHz   +6.0 dB   Q 1.00   12 dB/oct   Stereo"},
        {"the note follows the frequency when the keyboard shows", 0, band(0, 440.0, 6.0, 1.0, 12.0), true,
         "BAND 1   Bell   440 Hz  A4   +6.0 dB   Q 1.00   12 dB/oct   Stereo"},
        {"cents above the note carry their unit, so they do not read as a gain", 0, band(0, 2500.0, 8.2, 1.0, 12.0),
         true, "BAND 1   Bell   2.50 kHz  D#7 +8 ct   +8.2 dB   Q 1.00   12 dB/oct   Stereo"},
        {"and cents below it", 0, band(3, 430.0, -3.0, 1.0, 12.0), true,
         "BAND 1   High Shelf   430 Hz  A4 -40 ct   -3.0 dB   Q 1.00   12 dB/oct   Stereo"},
        {"a cut has no gain; its slope is the realised one", 23, off, false,
         "BAND 24   Low Cut   80.0 Hz   Q 0.71   Brick Wall   Mid   OFF"},
        {"dynamics show their range", 4, dynamic, false,
         "BAND 5   Bell   250 Hz   -4.0 dB   RANGE -6.0 dB   Q 2.50   12 dB/oct   Stereo"},
        {"a tilt has neither Q nor slope", 2, band(8, 1000.0, 3.0, 1.0, 12.0), false,
         "BAND 3   Tilt   1.00 kHz   +3.0 dB   Stereo"},
    };
    // Frequencies keep three significant digits, as in 80.0 Hz, 440 Hz and 2.50 kHz. With the
    // keyboard shown, the nearest note follows, plus its cent offset when it is not zero.
    for (const auto& c : cases)
        EXPECT_EQ(zolt::bandCaptionParts(c.index, c.params, c.keyboard).joinIntoString("   "), c.expected) << c.why;
}

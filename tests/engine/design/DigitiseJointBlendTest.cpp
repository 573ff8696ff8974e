// Designs whose zeros are fitted together near Nyquist fade over, as the band leaves Nyquist's reach, to their sections
// digitised one by one. Both candidates stand close to the analog curve there, and so must the design between them:
// the fade once ran a section's numerator against the other's of opposite sign (one level, the other polarity) and
// cancelled the level (a 95 dB/oct Low Cut of Q 5 at 3,225 Hz, 44.1 kHz: 4.59 dB low everywhere above the band, each
// candidate within 0.22 dB).
#include "engine/design/Digitise.h"
#include "engine/design/DigitiseTrace.h"
#include "engine/design/FilterSpec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace zolt;

namespace
{

// How much worse the design scores than the worse of the two candidates it fades between (dB); 0 where it did not
// fade.
double fadeExcessDb(const DigitiseTrace& trace)
{
    const DigitiseTrace::Candidate* joint = trace.find("joint zeros");
    const DigitiseTrace::Candidate* separate = trace.find("separately");
    if (joint == nullptr || separate == nullptr)
        return 0.0;
    auto db = [](double score) { return 10.0 * std::log10(score); };
    return db(separate->bestScore) - std::max(db(joint->bestScore), db(separate->score));
}

} // namespace

// Every 1/400 octave across the fade (highest natural frequency from 0.87 to 1 of 0.08 fs, with a margin), for the
// fractional Low Cuts that fade so. A blend of two close cascades may still stray a little beyond both (0.07 dB for a
// 95 dB/oct Low Cut of Q 1 at 3,146 Hz, 44.1 kHz); a cancelled level strays by decibels.
TEST(DigitiseJointBlend, TheFadeBetweenJointAndSeparateZerosStaysWithinItsCandidates)
{
    constexpr double withinDb = 0.1;
    for (double slope : {27.0, 45.0, 77.0, 95.0})
        for (double rate : {44100.0, 48000.0, 96000.0})
            for (double q : {0.5, 1.0, 5.0, 10.0})
            {
                double worst = 0.0;
                double worstHz = 0.0;
                for (double hz = 0.055 * rate; hz <= 0.085 * rate; hz *= std::exp2(1.0 / 400.0))
                {
                    const AnalogDesign design = designAnalog(FilterSpec{shapeLowCut, hz, 0.0, q, slope, false}, rate);
                    DigitiseTrace trace;
                    digitiseTraced(design, rate, trace);
                    const double excess = fadeExcessDb(trace);
                    if (excess > worst)
                    {
                        worst = excess;
                        worstHz = hz;
                    }
                }
                EXPECT_LE(worst, withinDb)
                    << slope << " dB/oct, Q " << q << " at " << rate << ": at " << worstHz << " Hz";
            }
}

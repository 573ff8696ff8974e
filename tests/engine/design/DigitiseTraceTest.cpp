// The trace of a design's candidates (digitiseTraced): which one won, and how the others scored.
#include "engine/design/DigitiseTrace.h"
#include "engine/design/Digitise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

using namespace zolt;

namespace
{

std::string describe(const DigitiseTrace& trace)
{
    std::ostringstream out;
    for (int i = 0; i < trace.count; ++i)
    {
        const auto& c = trace.candidates[static_cast<std::size_t>(i)];
        out << c.name << " (score " << c.score << ", taken " << c.taken << ", then " << c.bestScore << "); ";
    }
    return out.str();
}

bool sameCoefficients(const BiquadCascade& a, const BiquadCascade& b)
{
    if (a.sectionCount != b.sectionCount)
        return false;
    for (int k = 0; k < a.sectionCount; ++k)
        if (std::memcmp(&a.coefficients[static_cast<std::size_t>(k)], &b.coefficients[static_cast<std::size_t>(k)],
                        sizeof(Biquad)) != 0)
            return false;
    return true;
}

} // namespace

// Settings whose path through the pipeline is known: the candidate that wins, and the one the others are offered to.
TEST(DigitiseTrace, NamesTheCandidateThatWon)
{
    struct Case
    {
        FilterSpec spec;
        double fs;
        const char* first;
        const char* winner;
    };
    const Case cases[] = {
        // Mid-band, matched within 0.05 dB: nothing else is tried.
        {{shapeBell, 1000.0, 6.0, 1.0, 12.0, false}, 48000.0, "matched", "matched"},
        // Steep and near Nyquist: the whole-cascade refit.
        {{shapeBell, 15000.0, -12.0, 1.0, 96.0, false}, 48000.0, "matched", "refit"},
        {{shapeHighShelf, 22603.8, 15.0, 17.7, 96.0, false}, 48000.0, "matched", "refit"},
        // One high-Q section near Nyquist: its minimax refit.
        {{shapeHighShelf, 19027.0, -6.0, 20.0, 12.0, false}, 48000.0, "matched", "minimax"},
        // Two-section Band Pass mid-band: its zeros fitted together.
        {{shapeBandPass, 6000.0, 0.0, 4.3, 12.0, false}, 48000.0, "closed forms", "joint zeros"},
        // A steep skirt far below Nyquist reaching it near the floor: the skirt's refit.
        {{shapeHighCut, 1600.0, 0.0, 0.7, 18.0, false}, 32000.0, "matched", "skirt refit"},
        // High rates: the sections fitted or matched, kept within the probe.
        {{shapeBell, 1000.0, 6.0, 1.0, 12.0, false}, 192000.0, "high-rate sections", "high-rate sections"},
    };
    for (const Case& c : cases)
    {
        DigitiseTrace trace;
        const AnalogDesign design = designAnalog(c.spec, c.fs);
        const BiquadCascade traced = digitiseTraced(design, c.fs, trace);
        const std::string where = "shape " + std::to_string(c.spec.shape) + " at " + std::to_string(c.spec.frequency) +
                                  " Hz, " + std::to_string(c.fs) + ": " + describe(trace);
        ASSERT_GT(trace.count, 0) << where;
        EXPECT_EQ(trace.candidates[0].name, c.first) << where;
        EXPECT_EQ(trace.winner(), c.winner) << where;
        // The winner scores no worse than the first candidate, and the design ends with the last score recorded.
        const DigitiseTrace::Candidate* won = trace.find(c.winner);
        ASSERT_NE(won, nullptr) << where;
        EXPECT_LE(won->score, trace.candidates[0].score) << where;
        EXPECT_LE(trace.candidates[static_cast<std::size_t>(trace.count - 1)].bestScore, trace.candidates[0].score)
            << where;
        EXPECT_TRUE(sameCoefficients(traced, digitise(design, c.fs))) << where;
    }
}

// Tracing only records: a traced design is the same, to the bit, as the untraced one, on every path.
TEST(DigitiseTrace, LeavesTheDesignAsItIs)
{
    for (const double fs : {44100.0, 48000.0, 96000.0, 192000.0})
        for (const int shape : {shapeBell, shapeLowShelf, shapeHighShelf, shapeLowCut, shapeHighCut, shapeNotch,
                                shapeBandPass, shapeTiltShelf})
            for (const double slope : {12.0, 24.0, 96.0})
                for (double hz = 30.0; hz < 0.5 * fs; hz *= 1.6)
                {
                    const FilterSpec spec{shape, hz, 9.0, 8.0, slope, false};
                    const AnalogDesign design = designAnalog(spec, fs);
                    DigitiseTrace trace;
                    const BiquadCascade traced = digitiseTraced(design, fs, trace);
                    EXPECT_TRUE(sameCoefficients(traced, digitise(design, fs)))
                        << "shape " << shape << ", " << slope << " dB/oct at " << hz << " Hz, " << fs;
                    EXPECT_GT(trace.count, 0) << "shape " << shape << ", " << slope << " dB/oct at " << hz << " Hz";
                }
}

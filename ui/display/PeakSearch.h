// The peak search of peak pick: the peaks of a spectrum given as one level per pixel column of the plot.
// Pure; any thread (the display runs it on the message thread).
#pragma once

#include <vector>

namespace zolt
{

struct FoundPeak
{
    double frequency = 0.0; // Hz
    float level = 0.0f;     // dB
    double q = 1.0;
};

// The plot's logarithmic frequency axis: viewMin at column 0, viewMax at column width.
struct ColumnAxis
{
    double viewMin = 10.0;
    double viewMax = 30000.0;
    float width = 0.0f;

    // The frequency at a column offset from the plot's left edge (fractions allowed), limited to 10..30000 Hz.
    double frequencyAt(double column) const noexcept;
    // The nearest whole column of a frequency, limited to 0..lastColumn.
    int columnOf(double hz, int lastColumn) const noexcept;
};

inline constexpr int maxPickedPeaks = 16;

// levels holds columns 0..n. A column is a peak when its frequency lies in 20 Hz..0.45 sampleRate, its level is
// at least 6 dB above -analyzerRange, no column of the octave on either side is louder (of equal levels the
// leftmost wins) and the level falls by 3 dB on both sides within those octaves. The q follows the -3 dB width,
// limited to 0.3..20. At most the 16 loudest, in ascending frequency.
std::vector<FoundPeak> findPeaks(const std::vector<float>& levels, const ColumnAxis& axis, double sampleRate,
                                 double analyzerRange);

} // namespace zolt

#include "tonematch/MatchCurve.h"

#include "tonematch/ToneAnalyzer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zolt
{

namespace
{
// Below this smoothed level a band carries too little of either spectrum to compare.
constexpr double validFloorDb = -80.0;
constexpr double maxCorrectionDb = 12.0;
} // namespace

MatchCurve matchCurve(const double* reference240, double referenceTop, const double* input240, double inputTop,
                      double detail, double amount)
{
    if (!(kWeightedPower(reference240) > 1e-30) || !(kWeightedPower(input240) > 1e-30))
        return {};

    const double top = std::min({referenceTop, inputTop, 20000.0});
    const double width = smoothingWidth(detail);

    std::array<double, toneBandCount> reference{};
    std::array<double, toneBandCount> input{};
    smoothSpectrum(reference.data(), reference240, width, top);
    smoothSpectrum(input.data(), input240, width, top);

    MatchCurve curve;
    std::vector<double> difference;
    std::vector<bool> valid;
    for (int i = 0; i < toneBandCount && bandCentre(i) <= top; ++i)
    {
        const auto b = static_cast<std::size_t>(i);
        curve.freqs.push_back(bandCentre(i));
        difference.push_back(reference[b] - input[b]);
        valid.push_back(reference[b] > validFloorDb && input[b] > validFloorDb);
    }

    if (std::find(valid.begin(), valid.end(), true) == valid.end())
        return {};

    // The most common level difference becomes 0 dB: the valid point with the most valid neighbours
    // within 1 dB wins (the first on a tie), and the offset is the mean of that majority.
    const std::size_t count = difference.size();
    std::size_t winner = 0;
    int bestCount = -1;
    for (std::size_t p = 0; p < count; ++p)
    {
        if (!valid[p])
            continue;
        int near = 0;
        for (std::size_t q = 0; q < count; ++q)
            if (valid[q] && std::abs(difference[q] - difference[p]) <= 1.0)
                ++near;
        if (near > bestCount)
        {
            bestCount = near;
            winner = p;
        }
    }

    double sum = 0.0;
    int members = 0;
    for (std::size_t q = 0; q < count; ++q)
    {
        if (valid[q] && std::abs(difference[q] - difference[winner]) <= 1.0)
        {
            sum += difference[q];
            ++members;
        }
    }
    const double offset = sum / members;

    const double scale = std::max(amount, 0.0);
    curve.gainsDb.resize(count, 0.0);
    for (std::size_t q = 0; q < count; ++q)
        if (valid[q])
            curve.gainsDb[q] = scale * std::clamp(difference[q] - offset, -maxCorrectionDb, maxCorrectionDb);

    return curve;
}

} // namespace zolt

/*
 * Every fitting entry point here gives an empty or neutral result: no fitted or matched bands, a 0
 * dB response at each asked frequency, no shelf candidate, and a linear solve that reports
 * failure.
 */
#include "engine/BandFitting.h"

namespace zolt
{

std::vector<FittedBand> fitMatchBands(const MatchCurve&, double, double) { return {}; }
std::vector<FittedBand> fitBands(const std::vector<double>&, const std::vector<double>&, double, int, bool)
{
    return {};
}
void bandResponseDb(const FittedBand&, double, const std::vector<double>& freqs, std::vector<double>& outDb)
{
    outDb.assign(freqs.size(), 0.0);
}
std::optional<FittedBand> shelfCandidate(const std::vector<double>&, const std::vector<double>&, bool)
{
    return std::nullopt;
}
bool solveLinear(double*, double*, int) noexcept { return false; }

} // namespace zolt

/*
 * matchCurve returns a default MatchCurve whatever spectra it receives.
 */
#include "engine/MatchCurve.h"

namespace zolt
{

MatchCurve matchCurve(const double*, double, const double*, double, double, double) { return {}; }

} // namespace zolt

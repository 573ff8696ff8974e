// The display's band curves and their sums, evaluated with the engine's design functions. Message thread.
#include "ui/display/EqDisplay.h"

namespace zolt
{

void EqDisplay::computeBandCurves()
{
    if (plotArea.getWidth() <= 0.0f || plotArea.getHeight() <= 0.0f)
        return;
    updateDisplayRange();
    layoutKeys();
    ++curveVersion;
}

void EqDisplay::computeBandCurve(std::vector<float>& curve, const FilterSpec&, double) const
{
    curve.assign(curvePoints, 0.0f);
}

void EqDisplay::updateSumCurves()
{
    ++curveVersion;
}

bool EqDisplay::updateDynamicCurves()
{
    return false;
}

float EqDisplay::displayTableValue(const std::vector<float>& table, double) const
{
    return table.empty() ? 0.0f : table.front();
}

} // namespace zolt

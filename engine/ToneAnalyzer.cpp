/*
 * Tone analysis entry points that report no signal. spectrum fills toneBandCount powers with 0,
 * smoothSpectrum fills -200 dB, kWeighting fills weight 1, and bandCentre answers 1000 Hz for any
 * band. prepare, push, reset and analyseFrame keep no state, and no time counts as analysed.
 */
#include "engine/ToneAnalyzer.h"

namespace zolt
{

class RealFft
{
};

ToneAnalyzer::ToneAnalyzer() = default;
ToneAnalyzer::~ToneAnalyzer() = default;
void ToneAnalyzer::prepare(double) {}
void ToneAnalyzer::push(const float*, int) {}
// The caller's buffer must hold toneBandCount entries; it is returned filled.
double* ToneAnalyzer::spectrum(double* power240) const
{
    for (int i = 0; i < toneBandCount; ++i)
        power240[i] = 0.0;
    return power240;
}
void ToneAnalyzer::reset() {}
void ToneAnalyzer::flushInput() {}
double ToneAnalyzer::secondsAnalysed() const noexcept { return 0.0; }
void ToneAnalyzer::analyseFrame() {}

double bandCentre(int) noexcept { return 1000.0; }
void kWeighting(double* weight240) noexcept
{
    for (int i = 0; i < toneBandCount; ++i)
        weight240[i] = 1.0;
}
double kWeightedPower(const double*) noexcept { return 0.0; }
double* smoothSpectrum(double* outDb240, const double*, double, double)
{
    for (int i = 0; i < toneBandCount; ++i)
        outDb240[i] = -200.0;
    return outDb240;
}
double smoothingWidth(double) noexcept { return 1.0; }

} // namespace zolt

// The roots of a whole cascade's fitted poles given to its sections: the step after the spectral factor of the
// DC-zero minimax (DcZeroCascadeMinimax.cpp). Pure, stack only.
#pragma once

#include "engine/design/digitise/SpectralFactor.h"

namespace zolt::digitising
{

using DcZeroRoots = std::array<Complex, wideSeriesDegree>;

// The roots' sections in the design's layout, each pair of poles given to the section whose poles lie closest to it
// in the cascade it replaces (so that the two blend section by section): every order of the roots is tried. Only the
// denominators of result are written; false where no order fits the layout.
bool sectionsByEveryOrder(const AnalogDesign& design, const DcZeroRoots& roots, int poles, const BiquadCascade& near,
                          BiquadCascade& result) noexcept;

// The same for more poles than every order can be tried for, in sections of two poles each.
bool sectionsByPairs(const AnalogDesign& design, const DcZeroRoots& roots, int poles, const BiquadCascade& near,
                     BiquadCascade& result) noexcept;

} // namespace zolt::digitising

// The bounded design a moving band plays: away from Nyquist, where a full design refines only a steep skirt or
// finishes a notch, it stays close to the full design and to the analog curve, and is the full one where it says so,
// on a dense grid of settings.
#include "engine/design/Digitise.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zolt
{
namespace
{

TEST(DigitiseBounded, AwayFromNyquistStaysCloseToTheFullDesignAndTheAnalogCurve)
{
    for (double fs : {44100.0, 48000.0})
    {
        DigitiseGrids grids;
        grids.prepare(fs);
        for (int shape = 0; shape <= 9; ++shape)
            for (double slope : {12.0, 24.0, 48.0, 96.0})
                for (double q : {0.71, 5.0, 20.0})
                    for (double gain : {-24.0, -6.0, 6.0, 18.0})
                        for (double f = 20.0; f < 0.45 * fs; f *= std::exp2(1.0 / 12.0))
                        {
                            const FilterSpec spec{shape, f, gain, q, slope, false};
                            const AnalogDesign analog = designAnalog(spec, fs);
                            if (refinesNearNyquist(analog, fs))
                                break;
                            bool refinementsLeft = true;
                            const BiquadCascade boundedDesign = designDigitalBounded(spec, fs, grids, &refinementsLeft);
                            const BiquadCascade fullDesign = designDigital(spec, fs, grids);
                            if (!refinementsLeft)
                            {
                                // Said to be the full design: a band at rest then asks no refinement of the worker.
                                ASSERT_EQ(boundedDesign.sectionCount, fullDesign.sectionCount);
                                for (int k = 0; k < fullDesign.sectionCount; ++k)
                                    ASSERT_EQ(boundedDesign.coefficients[static_cast<std::size_t>(k)],
                                              fullDesign.coefficients[static_cast<std::size_t>(k)])
                                        << shape << " " << slope << " " << q << " " << gain << " " << f << " " << fs;
                            }
                            const double bounded = digitiseError(analog, boundedDesign, fs);
                            const double full = digitiseError(analog, fullDesign, fs);
                            // Only a Band Pass's skirt refit moves the full design much (1.4 dB at 12 dB/oct), and
                            // the refit of a 12 dB/oct High Cut's skirt near Nyquist (1.10 dB to 0.57 at 48 kHz).
                            const double gap = shape == shapeBandPass                   ? 1.5
                                               : shape == shapeHighCut && slope == 12.0 ? 0.6
                                                                                        : 0.3;
                            ASSERT_LE(bounded, full + gap)
                                << shape << " " << slope << " " << q << " " << gain << " " << f << " " << fs;
                            ASSERT_LE(bounded, 2.0)
                                << shape << " " << slope << " " << q << " " << gain << " " << f << " " << fs;
                        }
    }
}

} // namespace
} // namespace zolt

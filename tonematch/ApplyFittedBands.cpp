#include "tonematch/ApplyFittedBands.h"

#include "core/BandSpots.h"
#include "tonematch/ToneMatchHost.h"

#include <algorithm>

namespace zolt
{

void applyFittedBands(ToneMatchHost& host, const std::vector<FittedBand>& bands)
{
    constexpr int slots = 24;

    for (int band = 0; band < slots; ++band)
        if (host.isBandUsed(band))
            host.setBandValue(band, "used", 0.0f);

    // Fitted bands may meet at one frequency (the fit's limits, or two bands refined into one place); each one
    // that would hide another's point moves to a free spot.
    const double depth = host.depthPercent();
    std::vector<BandSpot> taken;

    const int count = std::min(static_cast<int>(bands.size()), slots);
    for (int slot = 0; slot < count; ++slot)
    {
        host.resetBand(slot);

        const auto& fitted = bands[static_cast<std::size_t>(slot)];
        const auto spot = bandSpot(fitted.shape, fitted.freq, fitted.gain, depth);
        const double freq = freeSpotFrequency(spot, taken);
        taken.push_back({freq, spot.lift});
        host.setBandValue(slot, "shape", static_cast<float>(fitted.shape));
        host.setBandValue(slot, "freq", static_cast<float>(freq));
        host.setBandValue(slot, "gain", static_cast<float>(fitted.gain));
        host.setBandValue(slot, "q", static_cast<float>(fitted.q));
        host.setBandValue(slot, "used", 1.0f);
    }

    host.commitUndoStep();
}

} // namespace zolt

// Draw mode (bells fitted to a drawn stroke) and peak pick (bands made from spectral peaks). Message thread.
#include "ui/display/EqDisplay.h"

namespace zolt
{

void EqDisplay::setDrawMode(bool on)
{
    drawMode = on;
    drawKey.lit = on;
    drawKey.repaint();
}

void EqDisplay::commitDrawing()
{
    drawnPoints.clear();
}

int EqDisplay::pickPeak()
{
    peaks.clear();
    return 0;
}

void EqDisplay::setPeakPickActive(bool on)
{
    pickActive = on && !peaks.empty();
}

void EqDisplay::setPeakPickEnabled(bool on)
{
    peakPick = on;
}

} // namespace zolt

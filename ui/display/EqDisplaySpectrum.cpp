// Spectrum levels per pixel column of the plot, and the overlap of the own spectrum with a source's.
// Message thread.
#include "ui/display/EqDisplay.h"

#include "core/CaptureFifo.h"
#include "core/InstanceController.h"
#include "core/InstanceHub.h"

#include <algorithm>
#include <cmath>

namespace zolt
{

// Reduces each analyser's spectrum to one level per pixel column, from the plot's left edge up to
// the column of half the sample rate. updateColumnLevels keeps a frequency band per column,
// rebuilding it only when view, rate or plot geometry change, and fillColumnLevels reads each
// analyser over those bands. overlapAt compares the own and source column lists, and drawOverlap
// shades the matching runs, so the columns must be filled before paint.
void EqDisplay::updateColumnLevels()
{
    if (plotArea.getWidth() <= 0.0f || plotArea.getHeight() <= 0.0f)
        return;

    const double fs = sampleRateOrDefault();
    const double left = plotArea.getX();
    const double width = plotArea.getWidth();
    const double xN = std::min(static_cast<double>(frequencyToX(fs / 2.0)), left + width);
    // Columns run from the left edge to the Nyquist column inclusive: a span of 799.6 pixels
    // rounds to 800 and gives 801 columns, and a Nyquist at or left of the edge still leaves one.
    const long e = std::lround(xN - left);
    const auto n = static_cast<std::size_t>(e <= 0 ? 1 : e + 1);

    KeyHasher key;
    for (const double v : {viewMin, viewMax, fs, left, width})
        key.add(v, 1000.0);
    // The band edges are rebuilt only when a hashed view bound, rate or plot position changes, or
    // when the vectors have lost their size.
    if (key.h != columnKey || n != columnLow.size() || n != columnHigh.size())
    {
        const double ratio = viewMax / viewMin;
        columnLow.resize(n);
        columnHigh.resize(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            const double x = static_cast<double>(i);
            // Each column spans half a pixel either side of its centre on the logarithmic axis.
            // Column 0 starts below viewMin, which the clamp lifts back to 10 Hz when viewMin is
            // 10.
            columnLow[i] = std::clamp(viewMin * std::pow(ratio, (x - 0.5) / width), 10.0, 30000.0);
            const double right = std::min(xN, left + x + 0.5) - left;
            columnHigh[i] = std::clamp(viewMin * std::pow(ratio, right / width), 10.0, 30000.0);
        }
        columnKey = key.h;
    }

    if (analyzerIn)
        fillColumnLevels(inputAnalyzer, inputColumns);
    else
        inputColumns.clear();
    if (analyzerOut)
        fillColumnLevels(outputAnalyzer, outputColumns);
    else
        outputColumns.clear();
    if (overlapSource != noOverlap)
        fillColumnLevels(overlapAnalyzer, overlapColumns);
    else
        overlapColumns.clear();
}

void EqDisplay::fillColumnLevels(const SpectrumAnalyzer& analyzer, std::vector<float>& levels) const
{
    const auto n = columnLow.size();
    levels.resize(n);
    // Without data every column sits at the floor, so the vector still has the column count that
    // paint expects.
    if (analyzer.hasData)
        analyzer.levelsAt(columnLow.data(), columnHigh.data(), n, levels.data());
    else
        std::fill(levels.begin(), levels.end(), SpectrumAnalyzer::floorDb);
}

const CaptureFifo* EqDisplay::overlapSourceRing() const
{
    if (overlapSource == sideChainOverlap)
        return &controller.sideChainRing();
    if (overlapSource > 0)
    {
        auto* other = controller.find(overlapSource);
        // A source that resolves to this instance itself gives no ring, the same as one that is
        // not found.
        if (other != nullptr && other != &controller)
            return &other->outputRing();
    }
    return nullptr;
}

bool EqDisplay::overlapAt(int column, float& y) const
{
    // The own spectrum is the output's unless only the input analyser is on, the same choice the
    // peak search makes.
    const auto& own = (analyzerOut || !analyzerIn) ? outputColumns : inputColumns;
    const auto& source = overlapColumns;
    if (column < 0)
        return false;
    const auto i = static_cast<std::size_t>(column);
    if (i >= own.size() || i >= source.size())
        return false;

    // Both must stand clear of the bottom of the level axis, or two noise floors would count as a match.
    const auto threshold = static_cast<float>(12.0 - analyzerRange);
    const float a = own[i];
    const float b = source[i];
    if (a < threshold || b < threshold || std::abs(a - b) > static_cast<float>(overlapWithin))
        return false;
    y = levelToY(static_cast<double>(std::min(a, b)));
    return true;
}

void EqDisplay::drawOverlap(juce::Graphics& g) const
{
    if (overlapSource == noOverlap || !overlapAnalyzer.hasData || overlapColumns.empty())
        return;

    const float left = plotArea.getX();
    const float top = plotArea.getY();
    const float bottom = plotArea.getBottom();

    juce::Path source = makeSpectrumPath(overlapColumns);
    juce::Path dashes;
    const float dashLengths[] = {1.5f, 2.5f};
    juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke(dashes, source, dashLengths, 2);
    g.setColour(juce::Colour(0x80FFFFFFu));
    g.fillPath(dashes);

    // Each run of matching columns becomes a closed shape that rises from the bottom and follows
    // the lower line. When the first miss arrives, previousX still holds the run's last column,
    // where the shape drops back down.
    juce::Path marked;
    bool open = false;
    float previousX = left;
    const auto n = static_cast<int>(overlapColumns.size());
    for (int i = 0; i < n; ++i)
    {
        const float x = left + static_cast<float>(i);
        float y = 0.0f;
        if (overlapAt(i, y))
        {
            if (!open)
            {
                marked.startNewSubPath(x, bottom);
                open = true;
            }
            marked.lineTo(x, y);
        }
        else if (open)
        {
            marked.lineTo(previousX, bottom);
            marked.closeSubPath();
            open = false;
        }
        previousX = x;
    }
    if (open)
    {
        marked.lineTo(previousX, bottom);
        marked.closeSubPath();
    }
    if (marked.isEmpty())
        return;

    g.setColour(juce::Colour(0x0DFFFFFFu));
    g.fillPath(marked);

    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(marked);
    g.setColour(juce::Colour(0x4CFFFFFFu));
    const float height = plotArea.getHeight();
    const float right = left + plotArea.getWidth();
    // Hatching starts one plot height left of the edge so the 45-degree lines also reach the left
    // corner.
    for (float u = left - height; u < right; u += 6.0f)
        g.drawLine(u, bottom, u + height, top, 1.0f);
}

} // namespace zolt

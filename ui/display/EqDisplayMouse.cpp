// Band editing with the mouse: points, selection, rubber band, scale strip, wheel; parameter gestures.
// Message thread.
#include "ui/display/EqDisplay.h"

namespace zolt
{

void EqDisplay::mouseMove(const juce::MouseEvent&) {}
void EqDisplay::mouseExit(const juce::MouseEvent&) {}
void EqDisplay::mouseDown(const juce::MouseEvent&) {}
void EqDisplay::mouseDrag(const juce::MouseEvent&) {}
void EqDisplay::mouseUp(const juce::MouseEvent&) {}
void EqDisplay::mouseDoubleClick(const juce::MouseEvent&) {}
void EqDisplay::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) {}

int EqDisplay::bandAt(juce::Point<float>) const
{
    return -1;
}

juce::Point<float> EqDisplay::handlePosition(int) const
{
    return {};
}

double EqDisplay::handleWeight(int) const
{
    return 0.0;
}

void EqDisplay::addBand(double, double, double) {}
void EqDisplay::resetBand(int) {}

void EqDisplay::selectBand(int band, bool)
{
    selection.clearQuick();
    if (band >= 0)
        selection.add(band);
    focusedBand = band;
    if (onSelectionChanged)
        onSelectionChanged();
}

void EqDisplay::bandsChanged()
{
    if (onChanged)
        onChanged();
}

juce::RangedAudioParameter* EqDisplay::bandParameter(int, const char*) const
{
    return nullptr;
}

void EqDisplay::setBandValue(int, const char*, float) {}
void EqDisplay::setBandValueInGesture(int, const char*, float) {}
void EqDisplay::setValueForBands(const juce::Array<int>&, const char*, float) {}
void EqDisplay::beginDragGestures(const juce::Array<int>&, std::initializer_list<const char*>) {}

void EqDisplay::endDragGestures()
{
    for (auto* parameter : gestureParameters)
        parameter->endChangeGesture();
    gestureParameters.clear();
}

double EqDisplay::snapToNote(double hz) const
{
    return hz;
}

void EqDisplay::zoomView(double, double) {}
void EqDisplay::scrollView(double) {}

} // namespace zolt

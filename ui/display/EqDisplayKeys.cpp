// Keyboard commands of the display. Message thread.
#include "ui/display/EqDisplay.h"

namespace zolt
{

bool EqDisplay::keyPressed(const juce::KeyPress&)
{
    return false;
}

void EqDisplay::nudgeSelection(int, int, bool) {}
void EqDisplay::duplicateBands() {}

} // namespace zolt

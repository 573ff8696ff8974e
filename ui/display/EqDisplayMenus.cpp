// The display's band, background, analyzer and range menus and their results. Message thread.
#include "ui/display/EqDisplay.h"

namespace zolt
{

void EqDisplay::showBandMenu(int) {}
void EqDisplay::showBackgroundMenu() {}
void EqDisplay::showAnalyzerMenu() {}
void EqDisplay::showRangeMenu() {}
void EqDisplay::handleBandMenuResult(int, int) {}
void EqDisplay::handleBackgroundMenuResult(int) {}
void EqDisplay::handleAnalyzerMenuResult(int, const juce::Array<int>&) {}
void EqDisplay::handleRangeMenuResult(int) {}

} // namespace zolt

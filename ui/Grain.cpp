/*
 * Defines makeGrain; as written it leaves the given image unchanged.
 */
#include "Grain.h"

namespace zolt::ui
{
void makeGrain (juce::Image&, int, float, float, float)
{
}
} // namespace zolt::ui

#include "core/ParameterLayout.h"

namespace zolt
{

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    return {};
}

} // namespace zolt

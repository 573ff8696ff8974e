#include "core/ZOLTAudioProcessor.h"

#include "core/ParameterLayout.h"

ZOLTAudioProcessor::ZOLTAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)
                               .withInput("Side Chain", juce::AudioChannelSet::stereo(), false)),
      parameters(*this, nullptr, "ZOLTParameters", zolt::createParameterLayout()),
      history(*this),
      presets(*this)
{
    presets.loadDefaultPreset();
    history.reset();
}

ZOLTAudioProcessor::~ZOLTAudioProcessor() = default;

void ZOLTAudioProcessor::prepareToPlay(double, int) {}
void ZOLTAudioProcessor::releaseResources() {}

bool ZOLTAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& in = layouts.getMainInputChannelSet();
    const auto& out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

void ZOLTAudioProcessor::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    midi.clear();
}

juce::AudioProcessorEditor* ZOLTAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}

bool ZOLTAudioProcessor::hasEditor() const { return true; }
const juce::String ZOLTAudioProcessor::getName() const { return "ZOLT"; }
bool ZOLTAudioProcessor::acceptsMidi() const { return true; }
bool ZOLTAudioProcessor::producesMidi() const { return false; }
bool ZOLTAudioProcessor::isMidiEffect() const { return false; }
double ZOLTAudioProcessor::getTailLengthSeconds() const { return 0.0; }
int ZOLTAudioProcessor::getNumPrograms() { return 1; }
int ZOLTAudioProcessor::getCurrentProgram() { return 0; }
void ZOLTAudioProcessor::setCurrentProgram(int) {}
const juce::String ZOLTAudioProcessor::getProgramName(int) { return {}; }
void ZOLTAudioProcessor::changeProgramName(int, const juce::String&) {}

juce::AudioProcessorParameter* ZOLTAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter("bypass");
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZOLTAudioProcessor();
}

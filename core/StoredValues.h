// Reading numbers from stored states, preset files and pasted text, and turning parameter values between their
// plain and normalised forms. Pure functions; any thread.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace zolt
{

// A finite number held by a stored property: a number, or a text that is a number and nothing else.
// Missing properties, other texts, "nan", "inf" and overflowing numbers give nothing.
std::optional<double> parseStoredNumber(const juce::var& stored);

// The parameter's default in its own units: the normalised default clamped to 0..1, converted and snapped.
float plainDefault(const juce::RangedAudioParameter& parameter);

// A stored plain value narrowed to float, clamped to the parameter's range and snapped to a legal value;
// nothing when it is not a finite float.
std::optional<float> storedPlainValue(const juce::RangedAudioParameter& parameter, const juce::var& stored);

// For each parameter of the list, in order, the first child of the stored tree whose "id" is the parameter's ID as
// text, whatever the child's type; an invalid tree where there is none or the parameter is not ranged. One pass
// over the children, so a tree with many children costs no more per child than one with few.
std::vector<juce::ValueTree> storedChildrenByParameter(const juce::ValueTree& stored,
                                                       const juce::Array<juce::AudioProcessorParameter*>& parameters);

// The first child element whose tag is exactly the type, as juce::ValueTree::getChildWithName would find it in the
// tree made of xml (juce::XmlElement::getChildByName ignores letter case); null when there is none.
juce::XmlElement* firstChildOfType(const juce::XmlElement& xml, const juce::Identifier& type);

// An element as a tree with its attributes only, for readers that look at nothing nested in it. Its children are
// removed from xml, and so are binary values ("base64:" attributes) whose size is more than their text holds.
juce::ValueTree attributesTree(juce::XmlElement& xml);

// A stored parameter list as the tree its readers need: the element's attributes and, for each parameter, the first
// child whose "id" attribute is the parameter's ID, with its attributes only. Children that no reader would look
// at are never made into trees. Consumes xml's children.
juce::ValueTree parameterListTree(juce::XmlElement& xml, const juce::Array<juce::AudioProcessorParameter*>& parameters);

// The longest text a restored state keeps in a property whose text is kept as it is (instance, window, preset and
// reference names, "UI" properties, MIDI map entries): far above anything the plug-in sets, and short enough that all
// of them at once, escaped by the writer at up to ten bytes a character, re-save well inside maxXmlBytes.
inline constexpr int maxStoredTextLength = 256;

// Cuts each text property of the tree to maxStoredTextLength characters and drops the properties a re-save could
// not keep as short: those whose name is longer, and binary values of more than maxStoredTextLength bytes. The
// property named except, which its reader takes apart rather than keeps, is left whole.
void cutStoredTexts(juce::ValueTree& tree, const juce::Identifier& except = {});

float toPlain(const juce::RangedAudioParameter& parameter, float normalised);
float toNormalised(const juce::RangedAudioParameter& parameter, float plain);

} // namespace zolt

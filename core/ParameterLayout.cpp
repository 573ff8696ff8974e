/*
 * Builds the plug-in's parameter layout: a "global" group of eleven parameters, then 24 band
 * groups holding every band parameter except the speaker mask, then a "speakers" group holding
 * each band's mask. Each band parameter comes from a BandParameter entry, whose kind chooses a
 * bool, float, choice or int parameter and whose text kind chooses the conversions between value
 * and text. Float ranges are linear or logarithmic, and logarithmic ones adjust their proportion
 * so that a value converts back to itself exactly.
 */
#include "core/ParameterLayout.h"

#include "core/BandParameters.h"
#include "core/ParameterIds.h"
#include "core/ValueTexts.h"

#include <cmath>

namespace zolt
{
namespace
{

using Group = juce::AudioProcessorParameterGroup;
using FloatAttributes = juce::AudioParameterFloatAttributes;

// Every parameter is created with this version hint except the speaker masks, which use
// speakerVersionHint.
constexpr int versionHint = 1;
constexpr int speakerVersionHint = 2;
constexpr int numBandGroups = 24;

// Geometric mapping of proportion 0..1 onto the range: for 20..20000 at 0.5, 20 * 1000^0.5 gives
// about 632.5.
float logValueAt(float rangeStart, float rangeEnd, float proportion)
{
    return rangeStart * std::pow(rangeEnd / rangeStart, proportion);
}

// Hosts hand values back in normalised form (after a state restore, for one), so a value must survive
// value -> proportion -> value unchanged: the logarithm alone can land a few float steps away, and the
// neighbouring proportions usually hold one that maps back exactly.
float exactProportion(float rangeStart, float rangeEnd, float value, float proportion)
{
    // The computed proportion is kept when it already maps back exactly.
    if (logValueAt(rangeStart, rangeEnd, proportion) == value)
        return proportion;
    float up = proportion, down = proportion;
    // Looks outward one float step at a time, up to 16 steps on each side, checking the upper
    // neighbour first at each distance, so the nearest exact proportion wins.
    for (int step = 0; step < 16; ++step)
    {
        // nextafter toward 1 and toward 0 leaves a proportion already at an end where it is, so
        // the search never leaves 0..1.
        up = std::nextafter(up, 1.0f);
        down = std::nextafter(down, 0.0f);
        if (logValueAt(rangeStart, rangeEnd, up) == value)
            return up;
        if (logValueAt(rangeStart, rangeEnd, down) == value)
            return down;
    }
    // Without an exact neighbour the logarithmic estimate is used as it is.
    return proportion;
}

juce::NormalisableRange<float> logRange(float start, float end)
{
    // The snapping function is null, so values are not snapped to steps.
    return {start, end, &logValueAt,
            [](float rangeStart, float rangeEnd, float value)
            {
                // Limited first: the logarithm of a value outside the range (zero, negative) has no proportion.
                const float limited = juce::jlimit(rangeStart, rangeEnd, value);
                // Inverse of logValueAt, which needs a positive start and an end that differs from
                // it; 632.5 in 20..20000 gives about 0.5.
                const float proportion = std::log(limited / rangeStart) / std::log(rangeEnd / rangeStart);
                return exactProportion(rangeStart, rangeEnd, limited, proportion);
            },
            nullptr};
}

// Default interval, so the value is continuous.
juce::NormalisableRange<float> linearRange(float start, float end)
{
    return {start, end};
}

// Parameter texts: the value-to-text side ignores the maximum length, the text-to-value side falls back
// to a fixed value of the parameter when the text does not parse.
using ToText = std::string (*)(double);

// Text parameters pass no unit or maximum length to the formatter; fallback is what a text that
// parseNumber rejects becomes.
FloatAttributes textAttributes(ToText toText, float fallback)
{
    return FloatAttributes()
        .withStringFromValueFunction([toText](float v, int) { return juce::String(toText(v)); })
        .withValueFromStringFunction(
            [fallback](const juce::String& text)
            { return static_cast<float>(parseNumber(text.toStdString()).value_or(fallback)); });
}

// An unparsable frequency text becomes 1000.
FloatAttributes frequencyText()
{
    return FloatAttributes()
        .withStringFromValueFunction([](float v, int) { return juce::String(formatFrequency(v)); })
        .withValueFromStringFunction(
            [](const juce::String& text)
            { return static_cast<float>(parseFrequency(text.toStdString()).value_or(1000.0)); });
}

FloatAttributes gainText()
{
    return textAttributes(&formatGain, 0.0f);
}

// formatSlope gets its flag from 97 up; any text containing "brick" returns 99, inside that
// flagged region, and other unparsable text returns 12.
FloatAttributes slopeText()
{
    return FloatAttributes()
        .withStringFromValueFunction([](float v, int) { return juce::String(formatSlope(v, v >= 97.0f)); })
        .withValueFromStringFunction(
            [](const juce::String& text)
            {
                if (text.containsIgnoreCase("brick"))
                    return 99.0f;
                return static_cast<float>(parseNumber(text.toStdString()).value_or(12.0));
            });
}

// formatThreshold is flagged for every value above 0; "auto" and unparsable text both give 3.
FloatAttributes thresholdText()
{
    return FloatAttributes()
        .withStringFromValueFunction([](float v, int) { return juce::String(formatThreshold(v, v > 0.0f)); })
        .withValueFromStringFunction(
            [](const juce::String& text)
            {
                if (text.containsIgnoreCase("auto"))
                    return 3.0f;
                return static_cast<float>(parseNumber(text.toStdString()).value_or(3.0));
            });
}

// Text is read as a factor on a log10 scale: "x10" gives 1.0, "1" gives 0.5 and "0.1" gives 0.0.
// "auto", a factor of zero or less, and unparsable text all give 0.5.
FloatAttributes timeFactorText()
{
    return FloatAttributes()
        .withStringFromValueFunction([](float v, int) { return juce::String(formatTimeFactor(v)); })
        .withValueFromStringFunction(
            [](const juce::String& text)
            {
                if (text.containsIgnoreCase("auto"))
                    return 0.5f;
                // A leading x, X, * or space is stripped so that "x2" parses as 2.
                const auto factor = parseNumber(text.trimCharactersAtStart("xX* ").toStdString());
                if (factor && *factor > 0.0)
                    return static_cast<float>(std::log10(*factor) * 0.5 + 0.5);
                return 0.5f;
            });
}

// formatLevel is flagged at -99.5 and below; text starting with "-inf" after trimming gives -100,
// the bottom of the output gain range, and unparsable text gives 0.
FloatAttributes levelText()
{
    return FloatAttributes()
        .withStringFromValueFunction([](float v, int) { return juce::String(formatLevel(v, v <= -99.5f)); })
        .withValueFromStringFunction(
            [](const juce::String& text)
            {
                if (text.trim().startsWithIgnoreCase("-inf"))
                    return -100.0f;
                return static_cast<float>(parseNumber(text.toStdString()).value_or(0.0));
            });
}

// Automation is set through the attributes, so a parameter's text functions and its automatable
// flag travel together.
std::unique_ptr<juce::AudioParameterFloat> floatParameter(const juce::String& id, const juce::String& name,
                                                          juce::NormalisableRange<float> range, float defaultValue,
                                                          FloatAttributes attributes, bool automatable)
{
    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, versionHint}, name, range, defaultValue,
                                                       attributes.withAutomatable(automatable));
}

std::unique_ptr<juce::AudioParameterBool> boolParameter(const juce::String& id, const juce::String& name,
                                                        bool defaultValue, bool automatable)
{
    return std::make_unique<juce::AudioParameterBool>(
        juce::ParameterID{id, versionHint}, name, defaultValue,
        juce::AudioParameterBoolAttributes().withAutomatable(automatable));
}

std::unique_ptr<juce::AudioParameterChoice> choiceParameter(const juce::String& id, const juce::String& name,
                                                            const juce::StringArray& choices, int defaultIndex,
                                                            bool automatable)
{
    return std::make_unique<juce::AudioParameterChoice>(
        juce::ParameterID{id, versionHint}, name, choices, defaultIndex,
        juce::AudioParameterChoiceAttributes().withAutomatable(automatable));
}

// "|" is the separator between group and parameter names.
std::unique_ptr<Group> makeGlobalGroup()
{
    auto group = std::make_unique<Group>("global", "Global", "|");
    group->addChild(choiceParameter("mode", "Processing Mode", modeChoices(), 0, false));
    group->addChild(choiceParameter("lpres", "Linear Phase Resolution", resolutionChoices(), 1, false));
    group->addChild(choiceParameter("focusres", "Focus Resolution", focusResolutionChoices(), 1, false));
    group->addChild(choiceParameter("character", "Character", characterChoices(), 0, false));
    // Depth runs linearly from 0 to 200; a text that does not parse returns it to 100.
    group->addChild(floatParameter("depth", "Depth", linearRange(0.0f, 200.0f), 100.0f,
                                   textAttributes(&formatPercent, 100.0f), true));
    group->addChild(boolParameter("autogain", "Auto Gain", false, true));
    group->addChild(floatParameter("out", "Output Gain", linearRange(-100.0f, 36.0f), 0.0f, levelText(), true));
    group->addChild(floatParameter("pan", "Output Pan", linearRange(-100.0f, 100.0f), 0.0f,
                                   textAttributes(&formatSignedPercent, 0.0f), true));
    group->addChild(choiceParameter("panmode", "Pan Mode", panModeChoices(), 0, false));
    group->addChild(boolParameter("phase", "Phase Invert", false, true));
    group->addChild(boolParameter("bypass", "Bypass", false, true));
    return group;
}

// Number and percent texts fall back to the band parameter's own default; none returns plain
// attributes, so the framework's default number text is used.
FloatAttributes numberText(const BandParameter& p)
{
    switch (p.text)
    {
    case BandValueText::frequency:
        return frequencyText();
    case BandValueText::gain:
        return gainText();
    case BandValueText::number:
        return textAttributes(&formatNumber, p.defaultValue);
    case BandValueText::slope:
        return slopeText();
    case BandValueText::threshold:
        return thresholdText();
    case BandValueText::timeFactor:
        return timeFactorText();
    case BandValueText::percent:
        return textAttributes(&formatPercent, p.defaultValue);
    case BandValueText::none:
        break;
    }
    return {};
}

// Band 0 gets the ID from bandParameterId(0, suffix) and a name beginning "Band 1"; p.name is
// appended with no space added, so any separator must come from p.name itself.
std::unique_ptr<juce::RangedAudioParameter> bandParameter(int band, const BandParameter& p)
{
    const auto id = bandParameterId(band, p.suffix);
    const auto name = "Band " + juce::String(band + 1) + p.name;
    switch (p.kind)
    {
    case BandValueKind::toggle:
        return boolParameter(id, name, p.defaultValue > 0.5f, p.automatable);
    case BandValueKind::number:
        return floatParameter(id, name, p.logarithmic ? logRange(p.start, p.end) : linearRange(p.start, p.end),
                              p.defaultValue, numberText(p), p.automatable);
    case BandValueKind::choice:
        // The stored default is truncated to give the choice index.
        return choiceParameter(id, name, p.choices(), static_cast<int>(p.defaultValue), p.automatable);
    // Speaker masks fall through to the integer parameter built below.
    case BandValueKind::speakerMask:
        break;
    }
    // The range bounds and default come from the float entries truncated to integers, and the
    // texts are the speaker names ("All", "None" or a list of short names).
    const auto attributes = juce::AudioParameterIntAttributes()
                                .withStringFromValueFunction([](int v, int) { return speakerMaskText(v); })
                                .withValueFromStringFunction(&parseSpeakerMask)
                                .withAutomatable(p.automatable);
    return std::make_unique<juce::AudioParameterInt>(juce::ParameterID{id, speakerVersionHint}, name,
                                                     static_cast<int>(p.start), static_cast<int>(p.end),
                                                     static_cast<int>(p.defaultValue), attributes);
}

// Band 0 becomes group "band01" named "Band 1"; speaker masks are skipped here because
// makeSpeakersGroup adds them.
std::unique_ptr<Group> makeBandGroup(int band)
{
    const auto number = juce::String(band + 1);
    auto group = std::make_unique<Group>("band" + number.paddedLeft('0', 2), "Band " + number, "|");
    for (const auto& p : bandParameters)
        if (p.kind != BandValueKind::speakerMask)
            group->addChild(bandParameter(band, p));
    return group;
}

} // namespace

// Bands form the outer loop, so the masks are listed in band order, one per mask entry in
// bandParameters for each band.
std::unique_ptr<juce::AudioProcessorParameterGroup> makeSpeakersGroup()
{
    auto group = std::make_unique<Group>("speakers", "Speakers", "|");
    for (int band = 0; band < numBandGroups; ++band)
        for (const auto& p : bandParameters)
            if (p.kind == BandValueKind::speakerMask)
                group->addChild(bandParameter(band, p));
    return group;
}

// The groups are added in this order, which is also the order in which the processor lists its
// parameters.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(makeGlobalGroup());
    for (int band = 0; band < numBandGroups; ++band)
        layout.add(makeBandGroup(band));
    layout.add(makeSpeakersGroup());
    return layout;
}

} // namespace zolt

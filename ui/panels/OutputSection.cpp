/*
 * Shows the output controls of one instance: depth, output and pan knobs and a bypass button bound
 * to parameters, two keys that toggle auto gain and phase and light from those parameters, and a
 * two-channel peak meter. A FramePacer calls refreshMeters, which takes each channel's peak from
 * the controller, updates the bar, hold mark and clip latch, and repaints the meter area only when
 * something visible moved. paint draws from those members, and a click on the meter clears the
 * clip mark. Every edit calls onChange.
 */
#include "ui/panels/OutputSection.h"

#include "core/InstanceController.h"
#include "core/ValueTexts.h"
#include "ui/panels/ParameterEdits.h"
#include "ui/widgets/Palette.h"
#include "ui/widgets/SectionLabel.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float silenceDb = -120.0f;
// A non-finite or absurd peak is shown as this level, so that the meter can still fall back afterwards.
constexpr float ceilingDb = 24.0f;
// The number of ticks a new peak's hold mark waits before it starts to fall.
constexpr int holdTicksAfterPeak = 45;
// The bottom of the meter's scale: a level below it draws as the floor, so its fall changes nothing on screen.
constexpr float scaleFloorDb = -60.0f;

float drawnLevel(float dB)
{
    return std::max(dB, scaleFloorDb);
}

void lightKey(zolt::ui::TextKey& key, float value)
{
    // Repaints only when the lit state flips, so repeated values cost no repaint.
    const bool lit = value > 0.5f;
    if (key.lit != lit)
    {
        key.lit = lit;
        key.repaint();
    }
}

} // namespace

namespace zolt
{

OutputSection::OutputSection(InstanceController& instanceToShow)
    : controller(instanceToShow), depthKnob(
                                      "Depth", [](float v) { return juce::String(zolt::formatPercent(v)); }, false),
      outputKnob(
          "Output", [](float v) { return juce::String(zolt::formatLevel(v, v <= -99.5f)); }, true),
      panKnob(
          "Pan", [](float v) { return juce::String(zolt::formatSignedPercent(v)); }, true)
{
    depthKnob.bind(controller.parameters().getParameter("depth"));
    outputKnob.bind(controller.parameters().getParameter("out"));
    panKnob.bind(controller.parameters().getParameter("pan"));
    bypassButton.bind(controller.parameters().getParameter("bypass"), "Bypass");

    for (auto* child : std::initializer_list<juce::Component*>{&depthKnob, &outputKnob, &panKnob, &autoGainKey,
                                                               &phaseKey, &bypassButton})
        addAndMakeVisible(child);

    for (auto* knob : {&depthKnob, &outputKnob, &panKnob})
        knob->onChange = [this] { changed(); };
    bypassButton.onChange = [this] { changed(); };

    autoGainKey.onClick = [this] { toggle("autogain"); };
    phaseKey.onClick = [this] { toggle("phase"); };

    autoGainKey.setTooltip("Keep the loudness steady while you equalize");
    phaseKey.setTooltip("Invert the output polarity");
    if (auto* p = controller.parameters().getParameter("autogain"))
    {
        autoGainAttachment =
            std::make_unique<juce::ParameterAttachment>(*p, [this](float v) { lightKey(autoGainKey, v); });
        // Lights the key from the current value at once, without waiting for the first change.
        autoGainAttachment->sendInitialUpdate();
    }
    if (auto* p = controller.parameters().getParameter("phase"))
    {
        phaseAttachment = std::make_unique<juce::ParameterAttachment>(*p, [this](float v) { lightKey(phaseKey, v); });
        phaseAttachment->sendInitialUpdate();
    }

    meterFrames = std::make_unique<ui::FramePacer>(*this, 100.0 / 3.0, [this] { return refreshMeters(); });
}

OutputSection::~OutputSection()
{
    // The pacer, whose callback reads the meter members, is released first, then the timer is
    // stopped and the attachments that light the keys are released.
    meterFrames.reset();
    stopTimer();
    autoGainAttachment.reset();
    phaseAttachment.reset();
}

void OutputSection::changed()
{
    if (onChange)
        onChange();
}

void OutputSection::toggle(const char* parameterId)
{
    if (auto* p = controller.parameters().getParameter(parameterId))
    {
        zolt::ui::toggleAsGesture(*p);
        changed();
    }
}

bool OutputSection::refreshMeters()
{
    bool moved = false;
    for (int c = 0; c < 2; ++c)
    {
        const float p = controller.takeOutputPeak(c);
        float dB = silenceDb;
        // A peak of 1e-6 or less reads as −120 dB; 0.5 gives 20·log10(0.5) ≈ −6 dB; anything
        // non-finite or above 24 dB is shown as 24.
        if (!std::isfinite(p))
            dB = ceilingDb;
        else if (p > 0.000001f)
            dB = std::min(20.0f * std::log10(p), ceilingDb);

        // The bar jumps up at once and falls by at most 1.2 dB per tick: from −10 dB with silence
        // coming in, the next tick shows −11.2.
        const float level = dB > meterLevel[c] ? dB : std::max(meterLevel[c] - 1.2f, dB);
        // Both levels are compared after clamping to the −60 dB floor, so a fall below the scale
        // causes no repaint.
        moved = moved || std::abs(drawnLevel(level) - drawnLevel(meterLevel[c])) > 0.05f;
        meterLevel[c] = level;

        // A peak at or above the mark restarts the 45-tick hold. Only after that does the mark
        // sink 0.6 dB per tick, and it never goes below the bar.
        if (dB >= holdLevel[c])
        {
            holdLevel[c] = dB;
            holdTicks[c] = holdTicksAfterPeak;
        }
        else if (--holdTicks[c] <= 0)
        {
            // A mark already down on the bar stays where it is: no repaint for it.
            const float held = std::max(holdLevel[c] - 0.6f, level);
            moved = moved || drawnLevel(held) != drawnLevel(holdLevel[c]);
            holdLevel[c] = held;
            holdTicks[c] = 0;
        }

        // A clip mark that appears must be drawn even when a steady clipping signal keeps the bars still.
        if (dB > 0.0f && !clipped)
        {
            clipped = true;
            moved = true;
        }
    }

    if (moved)
    {
        // Repaints the meter plus a 4 px margin, clipped to the component.
        const auto area = meterBounds.getSmallestIntegerContainer().expanded(4).getIntersection(getLocalBounds());
        if (!area.isEmpty())
            repaint(area);
    }
    // A peak held above the bar counts down on the frames' rate, so the pacer stays on them until it drops.
    const auto holding = [this](int c)
    { return holdTicks[c] > 0 && drawnLevel(holdLevel[c]) > drawnLevel(meterLevel[c]); };
    // True keeps the pacer running: either something moved, or a hold mark is still counting down
    // above its bar.
    return moved || holding(0) || holding(1);
}

void OutputSection::mouseDown(const juce::MouseEvent& event)
{
    if (meterBounds.contains(event.position))
    {
        clipped = false;
        repaint();
    }
}

void OutputSection::resized()
{
    bypassButton.setBounds(12, 18, 34, 34);
    depthKnob.setBounds(54, 10, 58, 62);
    outputKnob.setBounds(depthKnob.getRight() + 2, 10, 58, 62);
    panKnob.setBounds(outputKnob.getRight() + 2, 10, 58, 62);
    autoGainKey.setBounds(panKnob.getRight() + 14, 22, autoGainKey.getPreferredWidth(), 16);
    phaseKey.setBounds(panKnob.getRight() + 14, 50, phaseKey.getPreferredWidth(), 16);
    // Whatever the width, the meter is 24 px wide and pinned 34 px from the right edge.
    meterBounds = {static_cast<float>(getWidth() - 34), 8.0f, 24.0f, 66.0f};
}

void OutputSection::paint(juce::Graphics& g)
{
    const float mx = meterBounds.getX(), my = meterBounds.getY();
    const float mw = meterBounds.getWidth(), mh = meterBounds.getHeight();

    g.setColour(zolt::ui::palette[4]);
    g.fillRoundedRectangle(meterBounds, 4.0f);

    const float x0 = mx + 4.0f;
    const float bar = std::max(mw - 8.0f, 0.0f) / 2.0f;
    const float scale = std::max(mh - 10.0f, 0.0f);
    const float bottom = my + 5.0f + scale;
    // Maps −60..0 dB onto 0..1 of the scale; with the 66 px meter the scale is 56 px, so −6 dB
    // fills 0.9 of it, 50.4 px.
    const auto n = [](float level) { return juce::jlimit(0.0f, 1.0f, (level - scaleFloorDb) / -scaleFloorDb); };
    for (int c = 0; c < 2; ++c)
    {
        // The 16 px inner width gives two 8 px columns: each bar is drawn 7 px wide, and the
        // second starts 9 px after the first.
        const float x = x0 + static_cast<float>(c) * (bar + 1.0f);
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0xD9)));
        g.fillRect(juce::Rectangle<float>(x, bottom - scale * n(meterLevel[c]), bar - 1.0f, scale * n(meterLevel[c])));
        g.setColour(juce::Colours::white);
        g.fillRect(juce::Rectangle<float>(x, bottom - scale * n(holdLevel[c]) - 1.0f, bar - 1.0f, 1.5f));
    }

    if (clipped)
    {
        g.setColour(juce::Colours::white);
        g.fillRect(juce::Rectangle<float>(mx + 3.0f, my + 2.0f, mw - 6.0f, 2.0f));
    }

    zolt::ui::drawSectionLabel(g, "OUT", {mx + 3.0f, my + mh + 10.0f});

    g.setColour(zolt::ui::inkWash);
    g.fillRect(juce::Rectangle<float>(static_cast<float>(panKnob.getRight() + 6), 12.0f, 1.0f, 60.0f));
    g.fillRect(juce::Rectangle<float>(static_cast<float>(depthKnob.getX() - 4), 12.0f, 1.0f, 60.0f));
}

void OutputSection::collectTexts(juce::StringArray& out)
{
    out.add("OUT");
    // Adds the section label first, then each child's texts in child order.
    for (auto* source : std::initializer_list<zolt::ui::TextSource*>{&depthKnob, &outputKnob, &panKnob, &autoGainKey,
                                                                     &phaseKey, &bypassButton})
        source->collectTexts(out);
}

} // namespace zolt

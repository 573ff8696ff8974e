// The text box for typing a band's frequency, gain or Q over its point. Message thread.
#include "ui/display/EqDisplay.h"

#include "core/ValueTexts.h"
#include "ui/widgets/Fonts.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zolt
{

namespace
{

constexpr int boxWidth = 86;
constexpr int boxHeight = 20;
constexpr int margin = 4;

juce::String fieldText(const BandParams& band, int field)
{
    switch (field)
    {
    case EqDisplay::fieldFrequency:
        return formatFrequency(band.freq);
    case EqDisplay::fieldGain:
        return formatGain(band.gain);
    default:
        return formatNumber(band.q);
    }
}

// The box centred over the point, its bottom 14 px above it, moved as little as needed to stay 4 px inside the
// display and never larger than that area.
juce::Rectangle<int> boxBounds(juce::Point<int> point, juce::Rectangle<int> display)
{
    const auto area = display.reduced(margin);
    const int width = std::min(boxWidth, area.getWidth());
    const int height = std::min(boxHeight, area.getHeight());
    const int x = std::max(area.getX(), std::min(point.x - boxWidth / 2, area.getRight() - width));
    const int y = std::max(area.getY(), std::min(point.y - 34, area.getBottom() - height));
    return {x, y, width, height};
}

} // namespace

EqDisplay::FieldEditor::FieldEditor() : juce::TextEditor({}, 0) {}

EqDisplay::FieldEditor::~FieldEditor() = default;

bool EqDisplay::FieldEditor::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::tabKey)
    {
        if (onTab)
            onTab(!key.getModifiers().isShiftDown());
        return true;
    }
    return juce::TextEditor::keyPressed(key);
}

void EqDisplay::openEditor(int band, int field)
{
    if (band < 0 || band >= numBands)
        return;

    if (fieldEditor == nullptr)
    {
        fieldEditor = std::make_unique<FieldEditor>();
        fieldEditor->setLookAndFeel(&menuLook);
        fieldEditor->setJustification(juce::Justification::centred);
        fieldEditor->setFont(ui::makeFont(11.0f, 2, 0.0f));
        fieldEditor->setSelectAllWhenFocused(true);
        fieldEditor->onReturnKey = [this] { commitEditor(true); };
        fieldEditor->onEscapeKey = [this] { commitEditor(false); };
        fieldEditor->onFocusLost = [this]
        {
            // The loss is reported later, from a posted message. When Tab has opened the next field meanwhile,
            // the box holds the focus again and this loss belongs to the field already applied.
            if (!fieldEditor->hasKeyboardFocus(true))
                commitEditor(true);
        };
        fieldEditor->onTab = [this](bool forward)
        {
            const int tabBand = editorBand;
            const int tabField = editorField;
            commitEditor(true);
            int next = forward ? (tabField + 1) % 3 : (tabField + 2) % 3;
            if (next == fieldGain && (tabBand < 0 || !shapeHasGain(snapshot.bands[size_t(tabBand)].shape)))
                next = forward ? fieldQ : fieldFrequency;
            if (tabBand >= 0)
                openEditor(tabBand, next);
        };
        addChildComponent(*fieldEditor);
    }

    editorBand = band;
    editorField = field;

    // Placed for the range the display is settling to: a range still animating (after Tab applied a field, say)
    // would move the point under the box.
    const auto animatedRange = std::exchange(shownRange, pendingRange > 0.0 ? pendingRange : targetRange);
    const auto point = handlePosition(band);
    shownRange = animatedRange;
    fieldEditor->setBounds(boxBounds({juce::roundToInt(point.x), juce::roundToInt(point.y)}, getLocalBounds()));
    fieldEditor->setText(fieldText(snapshot.bands[size_t(band)], field), false);
    fieldEditor->setVisible(true);
    fieldEditor->grabKeyboardFocus();
    fieldEditor->selectAll();
}

void EqDisplay::commitEditor(bool apply)
{
    if (fieldEditor == nullptr || !fieldEditor->isVisible() || editorBand < 0)
        return;

    // Cleared first, so that the focus loss that follows a Return finds nothing to apply.
    const int band = editorBand;
    editorBand = -1;
    const auto text = fieldEditor->getText().toStdString();
    fieldEditor->setVisible(false);

    if (!apply)
        return;

    switch (editorField)
    {
    case fieldFrequency:
        if (const auto hz = parseFrequency(text))
            setBandValue(band, "freq", float(std::clamp(*hz, 10.0, 30000.0)));
        break;
    case fieldGain:
        if (const auto dB = parseNumber(text))
            setBandValue(band, "gain", float(std::clamp(*dB, -30.0, 30.0)));
        break;
    default:
        if (const auto q = parseNumber(text))
            setBandValue(band, "q", float(std::clamp(*q, 0.025, 40.0)));
        break;
    }
    bandsChanged();
}

} // namespace zolt

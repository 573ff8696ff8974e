// Where the band strip's widgets sit, and what the strip draws itself: title, hint, page underline, section
// labels and dividers, the dynamics meter and the focus explanation.
#include "ui/panels/BandStrip.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"
#include "ui/widgets/SectionLabel.h"

namespace
{

// A key at (x, y) as wide as its text asks, at least minimumWidth, 16 high.
void placeKey(zolt::ui::TextKey& key, int x, int y, int minimumWidth = 0)
{
    // The height is fixed at 16 for every key; only the width follows the text, growing rightwards
    // from x and never below minimumWidth.
    key.setBounds(x, y, std::max(key.getPreferredWidth(), minimumWidth), 16);
}

// A 1 px vertical rule at column x, from y 12 down 60 px, used to separate sections.
void fillDivider(juce::Graphics& g, int x)
{
    g.setColour(zolt::ui::inkWash);
    g.fillRect(juce::Rectangle<float>(static_cast<float>(x), 12.0f, 1.0f, 60.0f));
}

// The label sits 6 px above the component's top-left corner, so it follows that component's
// bounds.
void drawLabel(juce::Graphics& g, const juce::String& text, const juce::Component& over)
{
    zolt::ui::drawSectionLabel(g, text, {static_cast<float>(over.getX()), static_cast<float>(over.getY() - 6)});
}

} // namespace

namespace zolt
{

// Widgets of all three pages get bounds here whatever the current page, and their areas overlap
// (focusKey at x 124, freqKnob at 128, rangeKnob at 124). Several keys take their x from the right
// edge of the one placed before them, so the order of these calls matters.
void BandStrip::resized()
{
    onButton.setBounds(84, 18, 34, 34);
    placeKey(prevKey, 16, 50);
    placeKey(nextKey, prevKey.getRight() + 12, 50);
    placeKey(eqKey, 16, 72);
    placeKey(dynKey, eqKey.getRight() + 10, 72);
    placeKey(focusPageKey, dynKey.getRight() + 10, 72);

    placeKey(focusKey, 124, 14);
    placeKey(tiltKey, 124, 36);
    widthKnob.setBounds(216, 12, 86, 32);
    placeKey(resolutionKey, 216, 66);

    freqKnob.setBounds(128, 10, 58, 62);
    gainKnob.setBounds(freqKnob.getRight() + 4, 10, 58, 62);
    qKnob.setBounds(gainKnob.getRight() + 4, 10, 58, 62);
    placeKey(shapeKey, qKnob.getRight() + 20, 22, 96);
    placeKey(slopeKey, qKnob.getRight() + 20, 56, 96);
    // qKnob ends at 128 + 3 × 58 + 2 × 4 = 310, so this column starts at 448, past the shape and
    // slope keys at 330, which are at least 96 px wide.
    const int x = qKnob.getRight() + 138;
    placementSelector.setBounds(x, 18, 140, 22);
    placeKey(listenKey, x, 56);
    // Right-aligned so that deleteKey ends at x + 140, the selector's right edge, whatever its
    // text width.
    placeKey(deleteKey, x + 140 - deleteKey.getPreferredWidth(), 56);
    speakersKey.setBounds(x, 78, 140, 16);

    rangeKnob.setBounds(124, 12, 94, 32);
    thresholdKnob.setBounds(124, 50, 94, 32);
    attackKnob.setBounds(220, 12, 78, 32);
    releaseKnob.setBounds(220, 50, 78, 32);
    meterBounds = {304.0f, 10.0f, 14.0f, 72.0f};
    triggerSelector.setBounds(332, 22, 100, 20);
    placeKey(sideChainKey, 332, 50);
    placeKey(auditionKey, 332, 70);
    lowKnob.setBounds(446, 12, 80, 32);
    highKnob.setBounds(446, 50, 80, 32);
    // highKnob ends at 446 + 80 = 526, so the dynamics, auto and clear keys share the column at
    // 532.
    const int y = highKnob.getRight() + 6;
    placeKey(dynamicsKey, y, 14);
    placeKey(autoKey, y, 36);
    placeKey(clearKey, y, 58);
}

void BandStrip::paint(juce::Graphics& g)
{
    using namespace zolt::ui;

    // Band n is shown as "BAND n+1", so band 0 reads "BAND 1"; an unbound strip (band −1) shows
    // "NO BAND" in a palette colour instead of ink, with a hint line below.
    g.setFont(makeFont(9.0f, 4, 0.3f));
    if (band < 0)
        drawShadowedText(g, "NO BAND", 16, 32, palette[0], juce::Justification::left);
    else
        drawShadowedText(g, "BAND " + juce::String(band + 1), 16, 32, ink, juce::Justification::left);

    const auto hintFont = makeFont(9.0f, 2, 0.02f);
    if (band < 0)
    {
        g.setFont(hintFont);
        drawShadowedText(g, "Select or add a band", 16, 45, palette[3], juce::Justification::left);
    }

    // The page underline is 1.2 px high at the key's bottom edge and 4 px shorter than the key.
    const auto& pageKey = page == eqPage ? eqKey : page == dynamicsPage ? dynKey : focusPageKey;
    g.setColour(ink);
    g.fillRect(juce::Rectangle<float>(static_cast<float>(pageKey.getX()), static_cast<float>(pageKey.getBottom() - 1),
                                      static_cast<float>(pageKey.getWidth() - 4), 1.2f));

    if (page == eqPage)
    {
        drawLabel(g, "SHAPE", shapeKey);
        drawLabel(g, "SLOPE", slopeKey);
        drawLabel(g, "PLACEMENT", placementSelector);
        fillDivider(g, freqKnob.getX() - 8);
        fillDivider(g, shapeKey.getX() - 12);
        fillDivider(g, placementSelector.getX() - 12);
    }
    else if (page == dynamicsPage)
    {
        drawLabel(g, "TRIGGER", triggerSelector);
        fillDivider(g, rangeKnob.getX() - 4);
        fillDivider(g, triggerSelector.getX() - 7);
        fillDivider(g, lowKnob.getX() - 7);

        g.setColour(palette[4]);
        g.fillRoundedRectangle(meterBounds, 3.0f);
        if (band >= 0)
        {
            const float b = std::max(meterBounds.getWidth() - 6.0f, 0.0f);
            const float s = std::max(meterBounds.getHeight() - 8.0f, 0.0f);
            const float bottom = meterBounds.getY() + 4.0f + s;
            // Maps −80..0 dB onto 0..1 of the scale height s, clamped; with the 72 px meter s is
            // 64, so −20 dB gives 0.75 and a 48 px bar.
            const auto n = [](float level) { return juce::jlimit(0.0f, 1.0f, (level + 80.0f) / 80.0f); };
            // Levels at or below −80 dB draw no bar, which includes the initial −200.
            if (shownLevel > -80.0f)
            {
                g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0xCC)));
                g.fillRect(juce::Rectangle<float>(meterBounds.getX() + 3.0f, bottom - s * n(shownLevel), b,
                                                  s * n(shownLevel)));
            }
            // A threshold at or above 6 dB is not drawn; from 0 to 6 dB the line sits at the top,
            // since n clamps at 1, and it overhangs the bar by 2 px on each side.
            if (shownThreshold > -80.0f && shownThreshold < 6.0f)
            {
                g.setColour(juce::Colours::white);
                g.fillRect(juce::Rectangle<float>(meterBounds.getX() + 1.0f, bottom - s * n(shownThreshold) - 0.75f,
                                                  b + 4.0f, 1.5f));
            }
        }
    }
    else
    {
        drawLabel(g, "RESOLUTION", resolutionKey);
        fillDivider(g, focusKey.getX() - 4);
        fillDivider(g, widthKnob.getRight() + 10);

        // The text starts 12 px right of the divider drawn 10 px after widthKnob; the latency line
        // is recomputed on each paint.
        const int x = widthKnob.getRight() + 22;
        g.setFont(hintFont);
        drawShadowedText(g, "Each frequency of the band reacts on its own:", x, 30, palette[3],
                         juce::Justification::left);
        drawShadowedText(g, "only what crosses the threshold moves.", x, 45, palette[3], juce::Justification::left);
        drawShadowedText(g, latencyText(), x, 64, palette[3], juce::Justification::left);
    }
}

} // namespace zolt

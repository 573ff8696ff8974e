// The overlays of the display (Tone Match panel, Session Map): at most one shown, faded in and out over the
// plot; and the overlap source whose spectrum is drawn against this one. Message thread only.
#include "ui/display/EqDisplay.h"

#include "core/InstanceController.h"

namespace zolt
{

namespace
{
// Repaints the key only when its lit state actually changes.
void setLit(ui::TextKey& key, bool lit)
{
    if (key.lit == lit)
        return;
    key.lit = lit;
    key.repaint();
}
} // namespace

// A panel is made only if none is shown and a factory exists; the session map closes first, so at
// most one overlay is up, and the key is lit exactly while a panel exists.
void EqDisplay::showToneMatch(bool show)
{
    if (show && toneMatchPanel == nullptr && makeToneMatchPanel)
    {
        showSessionMap(false);
        setPeakPickActive(false);
        toneMatchPanel = makeToneMatchPanel();
        startOverlayFade(*toneMatchPanel);
        addAndMakeVisible(*toneMatchPanel);
        layoutOverlays();
    }
    else if (!show && toneMatchPanel != nullptr)
    {
        retireOverlay(std::move(toneMatchPanel));
    }

    setLit(matchKey, toneMatchPanel != nullptr);
    repaint();
}

void EqDisplay::showSessionMap(bool show)
{
    if (show && sessionMap == nullptr && makeSessionMap)
    {
        showToneMatch(false);
        sessionMap = makeSessionMap();
        setPeakPickActive(false);
        startOverlayFade(*sessionMap);
        addAndMakeVisible(*sessionMap);
        layoutOverlays();
    }
    else if (!show && sessionMap != nullptr)
    {
        // Hiding the map hands keyboard focus back to the display.
        retireOverlay(std::move(sessionMap));
        grabKeyboardFocus();
    }

    setLit(sessionKey, sessionMap != nullptr);
    repaint();
}

void EqDisplay::layoutOverlays()
{
    const auto bounds = plotArea.toNearestInt();
    if (toneMatchPanel != nullptr)
        toneMatchPanel->setBounds(bounds);
    if (sessionMap != nullptr)
        sessionMap->setBounds(bounds);
}

void EqDisplay::setOverlapSource(int source)
{
    // Choosing this instance's own id means no overlap; the analyzer starts fresh so the old
    // source's spectrum is not carried over.
    overlapSource = source == controller.instanceId() ? noOverlap : source;
    overlapAnalyzer = SpectrumAnalyzer();
    overlapAnalyzer.setSettings(analyzerSettings);
    saveSettings();
    repaint();
}

juce::Component* EqDisplay::currentOverlay() const
{
    // When both exist, the session map comes first.
    if (sessionMap != nullptr)
        return sessionMap.get();
    return toneMatchPanel.get();
}

void EqDisplay::startOverlayFade(juce::Component& overlay)
{
    // Starts fully transparent while on screen so it can fade in; when not showing, it appears
    // fully opaque.
    overlayAlpha = isShowing() ? 0.0f : 1.0f;
    overlay.setAlpha(overlayAlpha);
}

void EqDisplay::retireOverlay(std::unique_ptr<juce::Component> overlay)
{
    // Any overlay still fading out is dropped first; the retired one keeps fading only while the
    // display is shown, passing clicks through, and otherwise is destroyed on return.
    fadingOverlay.reset();
    if (overlay == nullptr)
        return;
    if (isShowing())
    {
        overlay->setInterceptsMouseClicks(false, false);
        fadingOverlay = std::move(overlay);
    }
}

} // namespace zolt

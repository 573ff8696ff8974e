// The overlays of the display (Tone Match panel, Session Map): at most one shown, faded in and out over the
// plot; and the overlap source whose spectrum is drawn against this one. Message thread only.
#include "ui/display/EqDisplay.h"

#include "core/ZOLTAudioProcessor.h"
#include "ui/panels/SessionMap.h"
#include "ui/panels/ToneMatchPanel.h"

namespace zolt
{

namespace
{
void setLit(ui::TextKey& key, bool lit)
{
    if (key.lit == lit)
        return;
    key.lit = lit;
    key.repaint();
}
} // namespace

void EqDisplay::showToneMatch(bool show)
{
    if (show && toneMatchPanel == nullptr)
    {
        showSessionMap(false);
        setPeakPickActive(false);
        toneMatchPanel = std::make_unique<ToneMatchPanel>(processor, *this);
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
    if (show && sessionMap == nullptr)
    {
        showToneMatch(false);
        sessionMap = std::make_unique<SessionMap>(processor, windowInstanceId);
        sessionMap->onEditInstance = [this](int id) {
            if (onEditInstance)
                onEditInstance(id);
        };
        sessionMap->onSetOverlapSource = [this](int source) { setOverlapSource(source); };
        sessionMap->getOverlapSource = [this] { return overlapSource; };
        sessionMap->onClose = [this] { showSessionMap(false); };
        sessionMap->onZoom = [this](double anchorHz, double factor) { zoomView(anchorHz, factor); };
        sessionMap->onScroll = [this](double fraction) { scrollView(fraction); };
        sessionMap->setWantsKeyboardFocus(true);
        sessionMap->setViewRange(viewMin, viewMax, analyzerRange);
        setPeakPickActive(false);
        startOverlayFade(*sessionMap);
        addAndMakeVisible(*sessionMap);
        layoutOverlays();
    }
    else if (!show && sessionMap != nullptr)
    {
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
    overlapSource = source == processor.instanceId ? 0 : source;
    overlapAnalyzer = SpectrumAnalyzer();
    overlapAnalyzer.setSettings(analyzerSettings);
    saveSettings();
    repaint();
}

juce::Component* EqDisplay::currentOverlay() const
{
    if (sessionMap != nullptr)
        return sessionMap.get();
    return toneMatchPanel.get();
}

void EqDisplay::startOverlayFade(juce::Component& overlay)
{
    overlayAlpha = isShowing() ? 0.0f : 1.0f;
    overlay.setAlpha(overlayAlpha);
}

void EqDisplay::retireOverlay(std::unique_ptr<juce::Component> overlay)
{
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

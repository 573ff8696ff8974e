/*
 * Installs on a display two factories, one for the Tone Match panel and one for the Session Map,
 * each building its overlay from the display's controller when called. The Session Map's callbacks
 * route editing, overlap source, closing, zoom and scroll back to the display. Every lambda holds
 * the display by reference.
 */
#include "ui/panels/DisplayOverlays.h"

#include "ui/display/EqDisplay.h"
#include "ui/panels/SessionMap.h"
#include "ui/panels/ToneMatchPanel.h"

namespace zolt
{

void provideOverlays(EqDisplay& display)
{
    display.makeToneMatchPanel = [&display]() -> std::unique_ptr<DisplayOverlay>
    { return std::make_unique<ToneMatchPanel>(display.controller, display); };

    display.makeSessionMap = [&display]() -> std::unique_ptr<DisplayOverlay>
    {
        auto map = std::make_unique<SessionMap>(display.controller, display.windowInstanceId);
        map->onEditInstance = [&display](int id)
        {
            if (display.onEditInstance)
                display.onEditInstance(id);
        };
        map->onSetOverlapSource = [&display](int source) { display.setOverlapSource(source); };
        map->getOverlapSource = [&display] { return display.overlapSource; };
        map->onClose = [&display] { display.showSessionMap(false); };
        map->onZoom = [&display](double anchorHz, double factor) { display.zoomView(anchorHz, factor); };
        map->onScroll = [&display](double fraction) { display.scrollView(fraction); };
        map->setWantsKeyboardFocus(true);
        map->setViewRange(display.viewMin, display.viewMax, display.analyzerRange);
        return map;
    };
}

} // namespace zolt

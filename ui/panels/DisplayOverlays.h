// Gives a display the makers of its overlays (the Tone Match panel and the Session Map), wired to the display.
// Message thread only.
#pragma once

namespace zolt
{

class EqDisplay;

void provideOverlays(EqDisplay& display);

} // namespace zolt

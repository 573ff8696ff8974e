// What the display knows of an overlay over its plot (the Tone Match panel, the Session Map): a component that it
// places, fades and steps with its frames, made by the display's owner. Message thread only.
#pragma once

#include "ui/widgets/TextSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zolt
{

class DisplayOverlay : public juce::Component, public ui::TextSource
{
public:
    // One display frame: the frequency view and analyser range the display shows, and the seconds since the last.
    virtual void displayFrame(double viewMin, double viewMax, double analyzerRange, double seconds)
    {
        juce::ignoreUnused(viewMin, viewMax, analyzerRange, seconds);
    }
};

} // namespace zolt

// Shared set-up of the display tests: a processor, its display at the small editor's display size, and
// parameter writes as a host would make them. Test helper; message thread.
#pragma once

#include "core/ParameterIds.h"
#include "core/ZOLTAudioProcessor.h"
#include "ui/display/EqDisplay.h"
#include "ui/panels/DisplayOverlays.h"

#include <gtest/gtest.h>

#include <memory>

namespace zolt::displaytest
{

// Sets a band parameter to a plain value, as one complete gesture.
inline void setBandPlain(ZOLTAudioProcessor& processor, int band, const char* suffix, float value)
{
    auto* parameter = processor.controller().parameters().getParameter(bandParameterId(band, suffix));
    ASSERT_NE(parameter, nullptr) << suffix;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    parameter->endChangeGesture();
}

// A used Bell band at a frequency and gain.
inline void addBell(ZOLTAudioProcessor& processor, int band, float freq, float gain)
{
    setBandPlain(processor, band, "used", 1.0f);
    setBandPlain(processor, band, "freq", freq);
    setBandPlain(processor, band, "gain", gain);
}

struct DisplayFixture : ::testing::Test
{
    ZOLTAudioProcessor processor;
    std::unique_ptr<EqDisplay> display = std::make_unique<EqDisplay>(processor.controller());

    DisplayFixture() { provideOverlays(*display); }

    // The display's size in the small editor layout.
    void layOut() { display->setSize(968, 438); }
};

} // namespace zolt::displaytest

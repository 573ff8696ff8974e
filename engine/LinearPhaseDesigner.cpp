/*
 * start stores the rate (48000 when not positive), and the destructor calls stop. setWaitForDesign
 * puts the offline flag in the mailbox with a relaxed store. Design requests, convolver hand-over,
 * reset and processing return without acting: acquireConvolver and copyDisplayCurves report false,
 * releaseConvolver true. currentLatency and hasCharacterEntry read the current kernel set and give
 * 0 and false when there is none.
 */
#include "engine/LinearPhaseDesigner.h"

namespace zolt
{

LinearPhaseDesigner::LinearPhaseDesigner() = default;

LinearPhaseDesigner::~LinearPhaseDesigner()
{
    stop();
}

void LinearPhaseDesigner::start(double rate)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
}

void LinearPhaseDesigner::designNow(const ParameterSnapshot&, int) {}

void LinearPhaseDesigner::stop() {}

void LinearPhaseDesigner::post(const ParameterSnapshot&, int) noexcept {}

bool LinearPhaseDesigner::acquireConvolver(int) noexcept
{
    return false;
}

bool LinearPhaseDesigner::releaseConvolver() noexcept
{
    return true;
}

void LinearPhaseDesigner::resetConvolver() noexcept {}

void LinearPhaseDesigner::process(const double* const*, int, int, double* const*, double* const*, double* const*,
                                  const double* const*) noexcept
{
}

int LinearPhaseDesigner::currentLatency() const noexcept
{
    return current != nullptr ? current->getSizes().latency : 0;
}

bool LinearPhaseDesigner::hasCharacterEntry() const noexcept
{
    return current != nullptr && current->hasCharacterEntry();
}

void LinearPhaseDesigner::setWaitForDesign(bool wait) noexcept
{
    mailbox.waitForDesign.store(wait, std::memory_order_relaxed);
}

bool LinearPhaseDesigner::copyDisplayCurves(std::vector<float>&, std::vector<float>&, int&)
{
    return false;
}

} // namespace zolt

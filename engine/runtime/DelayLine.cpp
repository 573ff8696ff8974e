/*
 * Delays each of two channels by a whole number of samples through a circular buffer per channel.
 * The prepare calls size the buffers and reset both read positions; the process calls hand run
 * either the capacity (fixed) or the current delay (variable) as the loop length. The positions
 * persist between blocks, so each channel's calls must stay in sample order.
 */
#include "engine/runtime/DelayLine.h"

#include <algorithm>
#include <cstddef>

namespace zolt
{

void DelayLine::prepareFixed(int n)
{
    capacity = n >= 1 ? n : 0;
    delay = capacity;
    for (auto& m : memory)
        m.assign(static_cast<std::size_t>(std::max(capacity, 1)), 0.0);
    position[0] = position[1] = 0;
}

void DelayLine::processFixed(int channel, const double* input, double* output, int count) noexcept
{
    run(channel, input, output, count, capacity);
}

void DelayLine::prepareVariable(int n)
{
    capacity = std::max(n, 1);
    delay = 0;
    for (auto& m : memory)
        m.assign(static_cast<std::size_t>(capacity), 0.0);
    position[0] = position[1] = 0;
}

void DelayLine::setDelay(int d) noexcept
{
    // Before any prepare the memory is empty, so the delay stays 0.
    delay = memory[0].empty() ? 0 : std::clamp(d, 0, capacity);
    for (auto& m : memory)
        std::fill_n(m.begin(), std::min(static_cast<std::size_t>(delay), m.size()), 0.0);
    position[0] = position[1] = 0;
}

void DelayLine::processVariable(int channel, const double* input, double* output, int count) noexcept
{
    run(channel, input, output, count, delay);
}

void DelayLine::clear() noexcept
{
    for (auto& m : memory)
        std::fill(m.begin(), m.end(), 0.0);
    position[0] = position[1] = 0;
}

void DelayLine::run(int channel, const double* input, double* output, int count, int length) noexcept
{
    // A zero length, a channel other than 0 or 1, or a length beyond the buffer passes input
    // through unchanged.
    if (length <= 0 || channel < 0 || channel > 1 || static_cast<std::size_t>(length) > memory[channel].size())
    {
        if (output != input)
            std::copy_n(input, count, output);
        return;
    }
    double* m = memory[channel].data();
    int pos = position[channel];
    for (int i = 0; i < count; ++i)
    {
        // Read before write so that input and output may be the same buffer.
        const double x = input[i];
        // With length 3, input sample i comes out at sample i + 3, and the first three outputs are
        // the stored zeros.
        output[i] = m[pos];
        m[pos] = x;
        if (++pos >= length)
            pos = 0;
    }
    position[channel] = pos;
}

} // namespace zolt

// A two-channel sample delay of fixed or variable length, sized on the message thread (prepare*) and run
// on the audio thread (process*, setDelay, clear) without allocation.
#pragma once

#include <vector>

namespace zolt
{

class DelayLine
{
public:
    // Fixed form: the delay is the capacity n (0 when n < 1, which copies input to output).
    void prepareFixed(int n);
    void processFixed(int channel, const double* input, double* output, int count) noexcept;

    // Variable form: capacity max(n, 1), delay 0 until setDelay.
    void prepareVariable(int n);
    void setDelay(int d) noexcept;
    void processVariable(int channel, const double* input, double* output, int count) noexcept;

    // Zeroes both channels' memory and positions.
    void clear() noexcept;

    int getCapacity() const noexcept { return capacity; }
    int getDelay() const noexcept { return delay; }

private:
    void run(int channel, const double* input, double* output, int count, int length) noexcept;

    std::vector<double> memory[2];
    int position[2] = {0, 0};
    int capacity = 0;
    int delay = 0;
};

} // namespace zolt

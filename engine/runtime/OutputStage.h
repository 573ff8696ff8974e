// The last stage of an engine chunk: output gain, auto-gain compensation, phase, pan (balance or mid/side)
// and the bypass cross-fade to the dry signal. Targets are set once per control update, the per-sample work
// is a linear ramp towards them. Audio thread only.
#pragma once

namespace zolt
{

struct ParameterSnapshot;

class OutputStage
{
public:
    // Unity gains with no ramp, balance pan, not bypassed.
    void reset() noexcept;

    // Once per control update, after auto gain: the snapshot's out, autogain, pan, panmode, phase and bypass.
    // firstUpdate makes every value jump; otherwise the targets follow with the per-update coefficient and
    // the gains reach them linearly over controlInterval samples; bypass ramps over 10 ms.
    void update(const ParameterSnapshot& snapshot, double autoGainDb, bool firstUpdate, double outputCoefficient,
                int controlInterval, double sampleRate) noexcept;

    // Gains, pan and phase on count samples of the wet signal (1 or 2 channels).
    void processOutput(double* const* wet, int channels, int count) noexcept;
    // Cross-fade between wet and dry while bypass ramps or is on.
    void processBypass(double* const* wet, const double* const* dry, int channels, int count) noexcept;

    // The output stage would leave the signal as it is.
    bool isIdentity() const noexcept { return outputCount <= 0 && outputGain[0] == 1.0 && outputGain[1] == 1.0; }
    bool bypassActive() const noexcept { return bypassCount > 0 || bypassMix > 0.0; }
    bool fullyBypassed() const noexcept { return bypassCount <= 0 && bypassMix >= 1.0; }

    double outputGain[2]{1.0, 1.0};    // applied now: left (or mid), right (or side)
    double outputTarget[2]{1.0, 1.0};  // where the ramp is heading
    double outputDesired[2]{1.0, 1.0}; // what the parameters ask for
    double outputStep[2]{0.0, 0.0};
    int outputCount = 0;
    bool midSidePan = false;
    double bypassMix = 0.0; // 0 processed, 1 dry
    double bypassStep = 0.0;
    double bypassTarget = 0.0;
    int bypassCount = 0;
};

} // namespace zolt

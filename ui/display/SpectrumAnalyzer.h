// Turns the newest samples of a capture ring into a smoothed, tilted spectrum in dB for drawing, with peak hold,
// a list of spectral peaks and the level between two frequencies. Message thread only, one owner per analyser.
#pragma once

#include "core/CaptureFifo.h"
#include "engine/linearphase/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zolt
{

class SpectrumAnalyzer
{
public:
    struct Settings
    {
        int order = 12;         // FFT size 2^order, 10..13 in use
        double tilt = 4.5;      // dB per octave around 1 kHz
        double fallTime = 0.45; // seconds, time constant of falling levels
        bool peakHold = false;  // show the held maxima instead of the smoothed levels
    };

    struct Peak
    {
        double frequency = 0.0;
        float level = -160.0f;
    };

    static constexpr float floorDb = -160.0f;

    SpectrumAnalyzer() = default;

    // Rebuilds the FFT, window and level buffers for the current order; forgets everything analysed.
    void prepare();
    // Copies the settings; prepares again only when the order changes, clears the held levels when peak hold flips.
    void setSettings(const Settings& settings);
    // Analyses the newest frame of ring when it advanced and moves the shown levels toward it over seconds.
    void update(const CaptureFifo& ring, double sampleRate, double seconds);
    // The shown level between two frequencies: interpolated inside one bin, the loudest bin across bins, lifted
    // to the refined level of any peak between them.
    float levelAt(double lowHz, double highHz) const;
    // levelAt for each of count bands, out[i] = levelAt(lowHz[i], highHz[i]); bands that go up in frequency, as
    // the columns of a plot do, share one pass over the peaks.
    void levelsAt(const double* lowHz, const double* highHz, std::size_t count, float* out) const;

    Settings getSettings() const { return {order, tilt, fallTime, peakHold}; }

    // Settings in use.
    int order = 12;
    double tilt = 4.5;
    double fallTime = 0.45;
    bool peakHold = false;

    // Analysis state; owners read hasData, tests read the level vectors.
    std::unique_ptr<RealFft> fft;
    int size = 0;
    double sampleRate = 48000.0;
    std::vector<float> window;
    std::vector<float> fftData;
    std::vector<float> rawDb;
    std::vector<float> smoothedDb;
    std::vector<float> heldDb;
    std::vector<Peak> peaks;
    double windowGain = 1.0;
    double secondsWithoutData = 0.0;
    std::uint64_t lastWriteCount = 0;
    std::uint64_t transforms = 0; // frames transformed so far
    // The levels have reached the input's (or, without data, the floor) and stay until the input changes.
    bool atRest = false;
    double secondsSettling = 0.0;
    static constexpr double stopWait = 0.3; // seconds without data before the levels sink
    bool hasData = false;

    // The levels shown and measured: the held maxima with peak hold on, else the smoothed levels.
    const std::vector<float>& shownDb() const { return peakHold ? heldDb : smoothedDb; }

private:
    bool copyNewestFrame(const CaptureFifo& ring);
    void updateBinOffsets();
    float levelWithin(double lowHz, double highHz, std::vector<Peak>::const_iterator nextPeak) const;
    // Transforms the frame in fftData into rawDb; false when the levels are the ones already there.
    bool analyseFrame();
    void smooth(double dt);
    void findPeaks();

    std::vector<double> windowed, binRe, binIm;
    // Per bin, the dB that the window's gain and the tilt add to the power's, for the rate and tilt they hold.
    std::vector<float> binOffsetDb;
    double offsetRate = 0.0, offsetTilt = 0.0;
};

} // namespace zolt

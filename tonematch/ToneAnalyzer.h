// Long-term average power spectrum of a mono signal on 240 bands of 1/24 octave from 20 Hz,
// and the grid functions shared by everything that compares such spectra.
// One thread at a time per analyser; the grid functions are pure and may run anywhere.
#pragma once

#include <array>
#include <memory>
#include <vector>

namespace zolt
{

class RealFft;

inline constexpr int toneBandCount = 240;

class ToneAnalyzer
{
public:
    // One FFT bin's share of one band: the overlap of the bin with the band, in bins.
    struct BandBin
    {
        int bin = 0;
        double weight = 0.0;
    };

    ToneAnalyzer();
    ~ToneAnalyzer();
    ToneAnalyzer(const ToneAnalyzer&) = delete;
    ToneAnalyzer& operator=(const ToneAnalyzer&) = delete;

    // Chooses the transform size for the rate (rates not above 1000 Hz mean 48000) and clears everything.
    void prepare(double newSampleRate);
    // Feeds samples in order; analyses a frame whenever one is due. Does nothing while unprepared.
    void push(const float* samples, int count);
    // The average band power per analysed frame; 240 zeros before the first frame.
    double* spectrum(double* power240) const;
    // Forgets everything learned; the preparation stays.
    void reset();
    // Forgets only the buffered samples, so that no frame spans a gap in the input.
    void flushInput();

    bool isPrepared() const noexcept { return fftSize > 0; }
    // Seconds of audible signal analysed: frames x hop / rate.
    double secondsAnalysed() const noexcept;

    // Read directly by the matcher and the panel; written only by the analyser itself.
    double sampleRate = 0.0;
    int fftSize = 0;
    int hop = 0;
    int writePos = 0;
    int sinceFrame = 0;
    int filled = 0;
    int frames = 0;

private:
    void analyseFrame();

    std::unique_ptr<RealFft> fft;
    std::vector<float> ring;
    std::vector<double> window;
    std::vector<double> frame;
    std::vector<double> re;
    std::vector<double> im;
    std::array<std::vector<BandBin>, toneBandCount> bandBins;
    std::array<double, toneBandCount> bandPower{};

public:
    const std::vector<BandBin>& binsOfBand(int band) const { return bandBins[static_cast<std::size_t>(band)]; }
};

// Centre of band i: 20 x 2^((i + 0.5)/24) Hz.
double bandCentre(int i) noexcept;
// K-weighting power response at the 240 band centres.
void kWeighting(double* weight240) noexcept;
// Sum of the K-weighted band powers.
double kWeightedPower(const double* power240) noexcept;
// Gaussian smoothing (full width at half maximum in octaves) to dB relative to the K-weighted total,
// floored at -200 dB; bands above topHz do not feed the bands around them.
double* smoothSpectrum(double* outDb240, const double* power240, double widthOctaves, double topHz);
// The DETAIL control as a smoothing width: 1 octave at 0 down to 1/12 octave at 1.
double smoothingWidth(double detail) noexcept;

} // namespace zolt

// Tone Match of one processor: learns the track and a reference, keeps a stored reference that is
// saved with the plug-in state, and turns their difference into bands. Message thread, except
// createState/restoreState (the host's state thread) and FileJob::run (its own thread).
#pragma once

#include "tonematch/MatchCurve.h"
#include "tonematch/ToneAnalyzer.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zolt
{

class CaptureFifo;
class ToneMatchHost;

// A stored Tone Match reference: linear band powers on the 240-band grid.
struct ReferenceSpectrum
{
    std::array<double, toneBandCount> power{};
    double topHz = 20000.0; // highest frequency the spectrum is valid to
    double seconds = 0.0;   // audio analysed
    juce::String name;
    bool valid = false; // false: no stored reference
};

class ToneMatcher
{
public:
    enum Source
    {
        sideChain = 0,
        otherInstance = 1,
        audioFile = 2,
        capturedInput = 3
    };

    // Analyses one reference file on its own low-priority thread. The thread owns analyzer and ok
    // until it sets done; the message thread reads them only after seeing done.
    class FileJob : public juce::Thread
    {
    public:
        explicit FileJob(const juce::File& fileToAnalyse);
        ~FileJob() override;
        void run() override;

        juce::File file;
        ToneAnalyzer analyzer;
        bool ok = false;
        std::atomic<bool> done{false};
    };

    explicit ToneMatcher(ToneMatchHost& owner);
    ~ToneMatcher();
    ToneMatcher(const ToneMatcher&) = delete;
    ToneMatcher& operator=(const ToneMatcher&) = delete;

    // The instance's timer entry: picks up a finished file job, then feeds the analysers while learning.
    void update();
    // Makes sure both analysers match the instance's current sample rate.
    void prepare();
    void setLearning(bool on);
    void setSource(int newSource, int newInstanceId);
    void resetAnalysis();
    bool captureInput();
    void loadReferenceFile(const juce::File& file);

    const CaptureFifo* sourceFifo() const;
    bool canMatch() const;
    bool referenceSpectrum(double* power240, double& topHz) const;
    bool inputSpectrum(double* power240, double& topHz) const;
    MatchCurve matchCurve() const;
    // Fits and applies bands; the number of bands, or -1 when no match is possible.
    int apply();
    juce::String referenceName() const;
    double referenceSeconds() const;
    double inputSeconds() const;

    // The "TONEMATCH" child of the plug-in state.
    juce::ValueTree createState() const;
    void restoreState(const juce::ValueTree& state);

    // How far (in samples) a ring reader may fall behind before it has lost its place.
    std::uint64_t lostPlaceLimit() const;

    ToneMatchHost& host;
    int source = sideChain;
    int instanceId = 0;
    bool learning = false;
    bool fileUnreadable = false;
    double detail = 0.5; // 0..1
    double amount = 1.0; // 0..2
    ToneAnalyzer inputAnalyzer;
    ToneAnalyzer referenceAnalyzer;
    std::uint64_t inputReadPos = 0;
    std::uint64_t referenceReadPos = 0;
    const CaptureFifo* referenceFifo = nullptr; // only compared, never read through across ticks
    std::vector<float> scratch;
    ReferenceSpectrum storedReference;
    std::unique_ptr<FileJob> fileJob;

private:
    void readRing(const CaptureFifo& ring, std::uint64_t& position, ToneAnalyzer& analyzer);
};

// Replaces a file job; the old one is stopped (10000 ms time-out) and deleted.
void resetFileJob(std::unique_ptr<ToneMatcher::FileJob>& job, std::unique_ptr<ToneMatcher::FileJob> next);

} // namespace zolt

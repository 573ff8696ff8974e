// Writes and summarises the stored design corpus (tests/engine/design/data/design_corpus.txt): band settings on a
// grid from 20 Hz to Nyquist, every shape and slope, at four rates, with the worst overshoot and deviation of each
// design from its analog curve. The test DesignCorpus holds every design to the better of the target and its figure.
//
// Usage:
//   zolt_design_corpus --write FILE       measure today's designs over the grid and write the corpus
//   zolt_design_corpus --summary FILE     per shape and rate: settings, settings outside the target, worst figures
//   zolt_design_corpus --level-checks     the level below boosted high Bells, stacked Bells, and low High Cuts
//   zolt_design_corpus --flat-level [TOP_SHARE]
//                                         the level where the analog band is flat, per shape, slope, rate and side, for
//                                         bands up to TOP_SHARE of fs (0.5)
//   zolt_design_corpus --flat-level-list SHAPE SLOPE RATE [TOP_SHARE]
//                                         every setting of the survey's group held beyond 0.01 dB: its figures, the
//                                         candidate that won its design and the scores of the others
//   zolt_design_corpus --continuity [RATE [SHAPE [SLOPE]]]
//                                         the worst step of the corpus's drag paths per shape and rate (of one slope,
//                                         where given), and every path whose worst step exceeds the target (lines
//                                         "path ...")
//   zolt_design_corpus --audible-continuity [RATE [SHAPE [SLOPE]]]
//                                         the same walk at 96 and 192 kHz (or RATE), each step measured only where it
//                                         is heard (20 Hz-20 kHz, analog level above -30 dB), and per shape the number
//                                         of paths over the target
//   zolt_design_corpus --polarity [RATE [SHAPE [SLOPE]]]
//                                         every shape, slope, Q 0.3-40 and gain, from 20 Hz to Nyquist (every 1/6
//                                         octave, every 1/200 in the top octave): per shape and rate the slope/Q/gain
//                                         groups with a setting whose polarity is inverted where the analog band
//                                         passes, and those groups (lines "inverted ...")
//   zolt_design_corpus --stack RATE [SHAPE]
//                                         the stack a full design needs, with the caller's workspace and without, and
//                                         the bounded design's with it: the most per shape and slope over Q, gain and
//                                         1/6-octave steps from 1 kHz to Nyquist (every 1/48 in the top octave), and
//                                         the setting that needs it
//   zolt_design_corpus --line-scan RATE SHAPE SLOPE GAIN0 Q0 HZ0 GAIN1 Q1 HZ1 STEPS [--every]
//                                         a fine line of settings between two: the isolated spikes between neighbours,
//                                         the worst figure and the largest step (with --every, each setting's figure)
//   zolt_design_corpus --trace SHAPE SLOPE RATE GAIN Q HZ
//                                         one setting's design: its sections, the candidates it tried, their
//                                         scores and shares
#include "support/DesignCorpus.h"
#include "support/DragContinuity.h"
#include "support/FlatLevel.h"
#include "support/Polarity.h"
#include "support/StackUse.h"

#include "engine/design/DigitiseTrace.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace zolt;
using namespace zolt::test;

namespace
{

constexpr double pi = std::numbers::pi;

const double corpusRates[] = {44100.0, 48000.0, 96000.0, 192000.0};
const double corpusQs[] = {0.025, 0.5, 3.0, 12.0, 40.0};
const double corpusGains[] = {-30.0, -6.0, 6.0, 30.0};
constexpr double brickWall = 99.0;

// Runs work(i) for every i below count on three threads, each taking the next index left.
template <class Work> void onWorkers(std::size_t count, Work work)
{
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back(
            [&]
            {
                for (std::size_t i = next++; i < count; i = next++)
                    work(i);
            });
    for (std::thread& t : workers)
        t.join();
}

const char* shapeName(int shape)
{
    static const char* const names[] = {"Bell",  "Low Shelf", "Low Cut",    "High Shelf", "High Cut",
                                        "Notch", "Band Pass", "Tilt Shelf", "Tilt",       "All Pass"};
    return shape >= 0 && shape < 10 ? names[shape] : "?";
}

// The slopes the band's slope menu offers for the shape, Brick Wall for the cuts, and one fractional slope where the
// shape has fractional prototypes. Tilt has no slope.
std::vector<double> slopesOf(int shape)
{
    if (shape == shapeTilt)
        return {12.0};
    std::vector<double> slopes;
    for (double s : {6.0, 12.0, 18.0, 24.0, 30.0, 36.0, 48.0, 60.0, 72.0, 96.0})
    {
        if ((shape == shapeBell || shape == shapeNotch) && std::fmod(s, 12.0) != 0.0)
            continue;
        if (shape == shapeBandPass && s > 48.0)
            continue;
        slopes.push_back(s);
    }
    if (shape == shapeLowCut || shape == shapeHighCut)
        slopes.insert(slopes.end(), {9.0, brickWall});
    if (shape == shapeBandPass)
        slopes.push_back(9.0);
    if (shape == shapeNotch)
        slopes.push_back(18.0);
    return slopes;
}

std::vector<double> qsOf(int shape)
{
    // Tilt has no Q; an All Pass is exact by construction, so its extremes suffice.
    if (shape == shapeTilt)
        return {1.0};
    if (shape == shapeAllPass)
        return {0.025, 40.0};
    return {std::begin(corpusQs), std::end(corpusQs)};
}

std::vector<double> gainsOf(int shape)
{
    if (!shapeHasGain(shape))
        return {0.0};
    return {std::begin(corpusGains), std::end(corpusGains)};
}

// From 20 Hz up to the highest setting the design distinguishes, min(Nyquist, 30 kHz): every 1/4 octave up to
// 0.1 fs, every 1/16 up to 0.3 fs, and every 1/48 octave above, where designs turn fastest with the setting.
// Each frequency is rounded to the six digits the file keeps.
std::vector<double> frequenciesOf(double fs)
{
    const double top = std::min(0.5 * fs, 30000.0);
    std::vector<double> frequencies;
    for (double hz = 20.0; hz < top;)
    {
        frequencies.push_back(std::strtod(corpusNumber(std::round(hz * 1e3) / 1e3).c_str(), nullptr));
        const double perOctave = hz < 0.1 * fs ? 4.0 : hz < 0.3 * fs ? 16.0 : 48.0;
        hz *= std::exp2(1.0 / perOctave);
    }
    frequencies.push_back(top);
    return frequencies;
}

std::vector<std::string> headerLines()
{
    return {
        "The design corpus: band settings and the worst deviation of each Zero Latency design from its analog curve.",
        "Written by tools/zolt_design_corpus.cpp (build target zolt_design_corpus):",
        "  build/tools/zolt_design_corpus --write tests/engine/design/data/design_corpus.txt",
        "Settings: rates 44.1/48/96/192 kHz; frequencies from 20 Hz to min(Nyquist, 30 kHz), every 1/4 octave up to "
        "0.1 fs, 1/16 up to 0.3 fs, 1/48 above, and the top; every shape; the slope menu's slopes per shape, Brick "
        "Wall for the cuts, 9 dB/oct for the cuts and Band Pass and 18 for the Notch (fractional prototypes); Q 0.025 "
        "0.5 3 12 40 (All Pass 0.025 and 40, Tilt 1); gains -30 -6 6 30 dB for the shapes with gain, else 0; "
        "proportional Q off.",
        "Figures: overshoot = largest level of the design above the analog curve below Nyquist; deviation = largest "
        "level difference either way up to 0.45 fs; levels floored at -60 dB; on every 1/96 octave from 10 Hz to 1 "
        "kHz, 1200 even steps from 1 kHz to Nyquist, the analog centre and every section's natural frequency.",
        "Format: 'rate FS HZ...' lists a rate's frequencies; 'sweep FS SHAPE SLOPE Q GAIN O/D...' gives the "
        "overshoot/deviation per frequency in 0.001 dB, rounded up. Shapes: 0 Bell, 1 Low Shelf, 2 Low Cut, 3 High "
        "Shelf, 4 High Cut, 5 Notch, 6 Band Pass, 7 Tilt Shelf, 8 Tilt, 9 All Pass; slope 99 is Brick Wall.",
    };
}

int writeCorpus(const char* path)
{
    DesignCorpus corpus;
    corpus.comments = headerLines();
    auto grids = std::make_unique<DigitiseGrids>();
    for (double fs : corpusRates)
    {
        corpus.rates.push_back({fs, frequenciesOf(fs)});
        const std::vector<double>& frequencies = corpus.rates.back().frequencies;
        const std::vector<MeasurementPoint> grid = corpusGrid(fs);
        grids->prepare(fs);
        for (int shape = shapeBell; shape <= shapeAllPass; ++shape)
            for (double slope : slopesOf(shape))
                for (double q : qsOf(shape))
                    for (double gain : gainsOf(shape))
                    {
                        CorpusSweep sweep{fs, shape, slope, q, gain, {}, {}};
                        for (double hz : frequencies)
                        {
                            const AnalogDeviation d = measureCorpusSetting(sweep.specAt(hz), fs, *grids, grid);
                            sweep.overshoot.push_back(d.overshoot);
                            sweep.deviation.push_back(d.deviation);
                        }
                        corpus.sweeps.push_back(std::move(sweep));
                    }
        std::fprintf(stderr, "%g Hz: %zu sweeps so far, %.0f s\n", fs, corpus.sweeps.size(),
                     static_cast<double>(std::clock()) / CLOCKS_PER_SEC);
    }
    std::ofstream out(path);
    writeDesignCorpus(out, corpus);
    return out ? 0 : 1;
}

std::optional<DesignCorpus> readCorpus(const char* path)
{
    std::ifstream in(path);
    auto corpus = readDesignCorpus(in);
    if (!corpus)
        std::fprintf(stderr, "%s does not parse as a design corpus\n", path);
    return corpus;
}

struct Tally
{
    long settings = 0;
    long outside = 0;
    double overshoot = 0.0;
    double deviation = 0.0;
    std::string worstOver;
    std::string worstOff;
};

std::string settingText(const CorpusSweep& s, double hz)
{
    std::string text = corpusNumber(hz) + " Hz";
    if (shapeHasGain(s.shape))
        text += " " + corpusNumber(s.gain) + " dB";
    return text + " Q " + corpusNumber(s.q) + " " + (s.slope >= 97.0 ? "BW" : corpusNumber(s.slope));
}

int summarise(const char* path)
{
    const auto corpus = readCorpus(path);
    if (!corpus)
        return 1;
    std::map<std::pair<int, double>, Tally> tallies;
    for (const CorpusSweep& s : corpus->sweeps)
    {
        Tally& t = tallies[{s.shape, s.rate}];
        const std::vector<double>& frequencies = corpus->rateOf(s.rate)->frequencies;
        for (std::size_t i = 0; i < frequencies.size(); ++i)
        {
            ++t.settings;
            AnalogDeviation d;
            d.overshoot = s.overshoot[i];
            d.deviation = s.deviation[i];
            t.outside += withinBound(d, nearNyquistTarget) ? 0 : 1;
            if (d.overshoot > t.overshoot)
            {
                t.overshoot = d.overshoot;
                t.worstOver = settingText(s, frequencies[i]);
            }
            if (d.deviation > t.deviation)
            {
                t.deviation = d.deviation;
                t.worstOff = settingText(s, frequencies[i]);
            }
        }
    }
    std::printf("| shape | rate | settings | outside target | worst over dB (at) | worst off dB (at) |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const auto& [key, t] : tallies)
        std::printf("| %s | %g | %ld | %ld | %.3f (%s) | %.3f (%s) |\n", shapeName(key.first), key.second / 1000.0,
                    t.settings, t.outside, t.overshoot, t.worstOver.c_str(), t.deviation, t.worstOff.c_str());
    return 0;
}

// The 24 Bells of the stack: +6 dB, Q 1, 12 dB/oct, in equal steps of log frequency from 30 Hz to 16 kHz.
std::vector<FilterSpec> stackedBells()
{
    std::vector<FilterSpec> bands;
    for (int k = 0; k < 24; ++k)
        bands.push_back({shapeBell, 30.0 * std::pow(16000.0 / 30.0, k / 23.0), 6.0, 1.0, 12.0, false});
    return bands;
}

// The level where the analog band is flat, below boosted high Bells and their stack, and the low 12 dB/oct High Cuts,
// below the range where Nyquist bends a section.
int levelChecks()
{
    for (double fs : {44100.0, 48000.0})
    {
        std::printf("at %g Hz:\n  Bell +6 dB Q 1 12 dB/oct, level at 20 Hz (analog 0):", fs);
        for (double hz : {4000.0, 7100.0, 9300.0, 12200.0, 16000.0, 18000.0})
            std::printf(
                " %g kHz %+.3f", hz / 1000.0,
                10.0 * std::log10(std::norm(
                           designDigital({shapeBell, hz, 6.0, 1.0, 12.0, false}, fs).response(2.0 * pi * 20.0 / fs))));
        double lowest = 0.0;
        double lowestAt = 0.0;
        for (double hz = 4000.0; hz <= 18000.0 * 1.0001; hz *= std::exp2(1.0 / 96.0))
        {
            const BiquadCascade bell = designDigital({shapeBell, hz, 6.0, 1.0, 12.0, false}, fs);
            const double level = 10.0 * std::log10(std::norm(bell.response(2.0 * pi * 20.0 / fs)));
            if (level < lowest)
            {
                lowest = level;
                lowestAt = hz;
            }
        }
        std::printf("; lowest over 4-18 kHz (1/96 octave) %+.3f dB at %.0f Hz\n", lowest, lowestAt);

        const StackDeviation stack = stackDeviationBetween(stackedBells(), fs, 30.0, 1000.0);
        std::printf("  24 stacked Bells +6 dB Q 1, 30 Hz-16 kHz: digital minus analog stack over 30 Hz-1 kHz %+.3f to "
                    "%+.3f dB; at",
                    stack.lowest, stack.highest);
        for (double hz : {30.0, 100.0, 300.0, 1000.0})
            std::printf(" %g Hz %+.3f", hz, stackDeviationBetween(stackedBells(), fs, hz, hz).lowest);
        std::printf("\n");
    }

    const double fs = 48000.0;
    const std::vector<MeasurementPoint> grid = corpusGrid(fs);
    std::printf("High Cut 12 dB/oct at 48 kHz, 0.5-3.8 kHz every 1/96 octave: worst deviation up to 0.45 fs\n");
    for (double q : {0.5, 0.707, 1.0, 2.0, 4.0})
    {
        AnalogDeviation worst;
        double worstHz = 0.0;
        double least = 1e9;
        double firstOff = 0.0;
        for (double hz = 500.0; hz <= 3800.0 * 1.0001; hz *= std::exp2(1.0 / 96.0))
        {
            const FilterSpec spec{shapeHighCut, hz, 0.0, q, 12.0, false};
            const AnalogDeviation d = deviationOnGrid(designAnalog(spec, fs), designDigital(spec, fs), fs, grid);
            least = std::min(least, d.deviation);
            if (firstOff == 0.0 && d.deviation > nearNyquistTarget.deviation)
                firstOff = hz;
            if (d.deviation > worst.deviation)
            {
                worst = d;
                worstHz = hz;
            }
        }
        std::printf("  Q %g: %.3f to %.3f dB, beyond the target from %.0f Hz; worst %.0f Hz, off at %.0f Hz, over "
                    "%.3f dB\n",
                    q, least, worst.deviation, firstOff, worstHz, worst.deviationAt, worst.overshoot);
    }
    return 0;
}

// A drag moves the response by at most this much beyond the analog curve's own change, per step.
constexpr double continuityTargetDb = 0.25;

// Where the Q and gain paths are walked: from 1 kHz up to the clamp, densest near Nyquist, where designs switch.
std::vector<double> dragFrequenciesOf(double fs)
{
    std::vector<double> frequencies{1000.0};
    for (double share : {0.1, 0.2, 0.3, 0.35, 0.4, 0.42, 0.44, 0.45, 0.46, 0.47, 0.48, 0.49})
        if (share * fs <= 30000.0)
            frequencies.push_back(share * fs);
    return frequencies;
}

struct DragJob
{
    DragPath path;
    DragStep worst;
};

const char* axisName(DragAxis axis)
{
    return axis == DragAxis::frequency ? "frequency" : axis == DragAxis::gain ? "gain" : "Q";
}

// Every shape, slope, Q and gain of the corpus dragged in frequency from 20 Hz to the top; dragged in Q over the
// corpus's range and in gain over its range at dragFrequenciesOf. Coarse walks refined where they move by more than
// a fifth of the target (DragContinuity.h): 64 Hz and 1/8 octave of Q or 0.8 dB, so that the corpus is walked in hours;
// a design that leaves and comes back within one such step is not seen here, only by a walk of every step.
std::vector<DragJob> dragJobsOf(double fs, int onlyShape, double onlySlope)
{
    std::vector<DragJob> jobs;
    const double top = std::min(0.5 * fs, 30000.0);
    for (int shape = shapeBell; shape <= shapeAllPass; ++shape)
    {
        if (onlyShape >= 0 && shape != onlyShape)
            continue;
        // A slope asked for is walked even where the corpus has none (a fractional one).
        for (double slope : onlySlope > 0.0 ? std::vector<double>{onlySlope} : slopesOf(shape))
        {
            const std::vector<double> qs = qsOf(shape);
            const std::vector<double> gains = gainsOf(shape);
            for (double q : qs)
                for (double gain : gains)
                {
                    const FilterSpec spec{shape, 1000.0, gain, q, slope, false};
                    jobs.push_back({{spec, fs, DragAxis::frequency, 20.0, top}, {}});
                    for (double hz : dragFrequenciesOf(fs))
                    {
                        FilterSpec at = spec;
                        at.frequency = hz;
                        if (q == qs.front() && qs.size() > 1)
                            jobs.push_back({{at, fs, DragAxis::q, qs.front(), qs.back()}, {}});
                        if (gain == gains.front() && gains.size() > 1)
                            jobs.push_back({{at, fs, DragAxis::gain, gains.front(), gains.back()}, {}});
                    }
                }
        }
    }
    return jobs;
}

std::string pathText(const DragJob& job)
{
    const FilterSpec& s = job.path.spec;
    std::string text = std::string(shapeName(s.shape)) + " " + (s.slope >= 97.0 ? "BW" : corpusNumber(s.slope)) +
                       " at " + corpusNumber(job.path.fs);
    if (job.path.axis != DragAxis::frequency)
        text += " " + corpusNumber(s.frequency) + " Hz";
    if (job.path.axis != DragAxis::gain && shapeHasGain(s.shape))
        text += " " + corpusNumber(s.gain) + " dB";
    if (job.path.axis != DragAxis::q)
        text += " Q " + corpusNumber(s.q);
    return text + ", " + axisName(job.path.axis) + " step from " + corpusNumber(job.worst.from) + ": " +
           corpusNumber(std::round(job.worst.beyondAnalog * 1000.0) / 1000.0) + " dB at " +
           corpusNumber(std::round(job.worst.atHz)) + " Hz";
}

int continuity(double onlyRate, int onlyShape, double onlySlope, DragRange range = DragRange::belowTop)
{
    const unsigned threads = std::max(
        1u, std::min(std::thread::hardware_concurrency(),
                     static_cast<unsigned>(std::getenv("ZOLT_JOBS") ? std::atoi(std::getenv("ZOLT_JOBS")) : 2)));
    std::printf(
        "| shape | rate | frequency step dB (at) | gain step dB (at) | Q step dB (at) |\n|---|---|---|---|---|\n");
    for (double fs : corpusRates)
    {
        if (onlyRate > 0.0 ? fs != onlyRate : range == DragRange::audible && fs < 96000.0)
            continue;
        std::vector<DragJob> jobs = dragJobsOf(fs, onlyShape, onlySlope);
        const DragMeter meter(fs, range);
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back(
                [&, t]
                {
                    for (std::size_t i = t; i < jobs.size(); i += threads)
                    {
                        const int coarse = jobs[i].path.axis == DragAxis::frequency ? 64 : 16;
                        jobs[i].worst = worstDragStep(meter, jobs[i].path, coarse, 0.2 * continuityTargetDb);
                    }
                });
        for (std::thread& w : workers)
            w.join();
        std::map<int, std::array<const DragJob*, 3>> worstOf;
        std::map<int, std::pair<int, int>> overOf;
        for (const DragJob& job : jobs)
        {
            const DragJob*& worst = worstOf[job.path.spec.shape][static_cast<std::size_t>(job.path.axis)];
            if (worst == nullptr || job.worst.beyondAnalog > worst->worst.beyondAnalog)
                worst = &job;
            ++overOf[job.path.spec.shape].first;
            if (job.worst.beyondAnalog > continuityTargetDb)
            {
                ++overOf[job.path.spec.shape].second;
                std::fprintf(stderr, "path %s\n", pathText(job).c_str());
            }
        }
        for (const auto& [shape, worst] : worstOf)
        {
            std::printf("| %s | %g |", shapeName(shape), fs / 1000.0);
            for (const DragJob* job : worst)
                std::printf(" %s |", job == nullptr ? "-" : pathText(*job).c_str());
            std::printf("\n");
        }
        if (range == DragRange::audible)
            for (const auto& [shape, over] : overOf)
                std::printf("paths over %g dB, %s at %g: %d of %d\n", continuityTargetDb, shapeName(shape), fs / 1000.0,
                            over.second, over.first);
        std::fflush(stdout);
    }
    return 0;
}

// The flat level per shape, slope, rate and side: the share of settings beyond 0.01 dB and the worst, for bands up to
// topShare of fs.
int flatLevelSurvey(double topShare)
{
    std::vector<SurveyGroup> groups;
    for (double fs : {44100.0, 48000.0})
    {
        for (double slope : {12.0, 24.0, 48.0, 96.0})
            groups.push_back({shapeBell, slope, fs, topShare});
        for (double slope : {12.0, 24.0, 48.0, 96.0})
            groups.push_back({shapeNotch, slope, fs, topShare});
        for (int shape : {shapeLowShelf, shapeHighShelf, shapeLowCut, shapeHighCut})
            for (double slope : {6.0, 12.0, 24.0, 48.0, 96.0})
                groups.push_back({shape, slope, fs, topShare});
    }
    std::vector<std::array<SurveyTally, 2>> results(groups.size());
    onWorkers(groups.size(), [&](std::size_t i) { results[i] = surveyGroup(groups[i]); });
    for (std::size_t i = 0; i < groups.size(); ++i)
        for (int side = 0; side < 2; ++side)
        {
            const SurveyTally& t = results[i][static_cast<std::size_t>(side)];
            if (t.settings == 0)
                continue;
            std::printf(
                "shape %d slope %4.0f fs %6.0f %s: %5.1f %% of %4d beyond, worst %.4f dB (%.1f Hz %+.0f dB Q %.2f)\n",
                groups[i].shape, groups[i].slope, groups[i].fs, side == 0 ? "below" : "above",
                100.0 * t.beyond / t.settings, t.settings, t.worst, t.worstAt.frequency, t.worstAt.gain, t.worstAt.q);
        }
    return 0;
}

// One survey group's settings held beyond 0.01 dB, each with its trace, so that the winner can be read.
int flatLevelList(int shape, double slope, double fs, double topShare)
{
    const std::vector<MeasurementPoint> grid = corpusGrid(fs);
    for (double q : flatSurveyQs)
        for (double gain : flatSurveyGains(shape))
            for (double hz : flatSurveyFrequencies(fs))
            {
                if (hz > topShare * fs)
                    break;
                const FilterSpec spec{shape, hz, gain, q, slope, false};
                const FlatLevelResult r = flatLevelOf(spec, fs);
                const double below = holdsBelow(shape) && r.hasBelow ? r.below : 0.0;
                const double above = holdsAbove(shape) && r.hasAbove ? r.above : 0.0;
                if (std::max(below, above) <= flatLevelToleranceDb)
                    continue;
                const AnalogDesign analog = designAnalog(spec, fs);
                DigitiseTrace trace;
                const BiquadCascade digital = digitiseTraced(analog, fs, trace);
                const AnalogDeviation d = deviationOnGrid(analog, digital, fs, grid);
                std::printf("%7.1f Hz %.4f fs %+3.0f dB Q %5.2f: below %.4f above %.4f; over %.3f dev %.3f; won %.*s:",
                            hz, hz / fs, gain, q, below, above, d.overshoot, d.deviation,
                            static_cast<int>(trace.winner().size()), trace.winner().data());
                for (int i = 0; i < trace.count; ++i)
                {
                    const DigitiseTrace::Candidate& c = trace.candidates[static_cast<std::size_t>(i)];
                    std::printf(" %.*s %.3f/%.2f", static_cast<int>(c.name.size()), c.name.data(),
                                10.0 * std::log10(std::max(c.score, 1e-300)), c.taken);
                }
                std::printf("\n");
            }
    return 0;
}

// Every slope a shape's menu reaches (whole and fractional), Brick Wall for the cuts; Tilt has none.
std::vector<double> everySlopeOf(int shape)
{
    std::vector<double> slopes;
    const int step =
        shape == shapeBell                                                                                      ? 12
        : shape == shapeLowShelf || shape == shapeHighShelf || shape == shapeTiltShelf || shape == shapeAllPass ? 6
                                                                                                                : 1;
    const int from = shape == shapeNotch ? 12 : shape == shapeBandPass ? 6 : step;
    const int to = shape == shapeBandPass ? 48 : 96;
    if (shape == shapeTilt)
        return {12.0};
    for (int s = from; s <= to; s += step)
        slopes.push_back(s);
    if (shape == shapeLowCut || shape == shapeHighCut)
        slopes.push_back(brickWall);
    return slopes;
}

// The polarity survey: per group (shape, slope, rate, gain, Q), the settings from 20 Hz up whose design is inverted.
int polaritySurvey(double onlyRate, int onlyShape, double onlySlope)
{
    struct Group
    {
        int shape;
        double slope, fs, gain, q;
        int settings = 0, inverted = 0, disagree = 0;
        double firstHz = 0.0, lastHz = 0.0;
    };
    std::vector<Group> groups;
    for (double fs : corpusRates)
        for (int shape = 0; shape < 10; ++shape)
            for (double slope : everySlopeOf(shape))
                for (double gain : gainsOf(shape))
                    for (double q : {0.3, 0.71, 2.0, 5.0, 12.0, 40.0})
                        if ((onlyRate == 0.0 || fs == onlyRate) && (onlyShape < 0 || shape == onlyShape) &&
                            (onlySlope == 0.0 || slope == onlySlope) && (shape != shapeTilt || q == 0.71))
                            groups.push_back({shape, slope, fs, gain, q});
    onWorkers(groups.size(),
              [&](std::size_t i)
              {
                  Group& g = groups[i];
                  const std::vector<double> grid = polarityGrid(g.fs);
                  for (double hz = 20.0; hz < 0.5 * g.fs; hz *= std::exp2(hz < 0.25 * g.fs ? 1.0 / 6.0 : 1.0 / 200.0))
                  {
                      const PolarityResult r = polarityOf({g.shape, hz, g.gain, g.q, g.slope, false}, g.fs, grid);
                      if (!r.checked())
                          continue;
                      ++g.settings;
                      if (r.endChecked && r.regionPoints > 0 && r.endInverted != r.regionInverted())
                      {
                          ++g.disagree;
                          std::fprintf(stderr, "disagree %s %g dB/oct at %g: %+g dB Q %g %.1f Hz\n", shapeName(g.shape),
                                       g.slope, g.fs, g.gain, g.q, hz);
                      }
                      if (r.inverted())
                      {
                          g.firstHz = g.inverted++ == 0 ? hz : g.firstHz;
                          g.lastHz = hz;
                      }
                  }
              });
    std::map<std::pair<double, int>, std::array<int, 5>> tally; // groups, inverted groups, settings, inverted, disagree
    for (const Group& g : groups)
    {
        std::array<int, 5>& t = tally[{g.fs, g.shape}];
        t[0] += 1;
        t[1] += g.inverted > 0 ? 1 : 0;
        t[2] += g.settings;
        t[3] += g.inverted;
        t[4] += g.disagree;
        if (g.inverted > 0)
            std::printf("inverted %s %g dB/oct at %g: %+g dB Q %g: %d of %d settings, %.1f-%.1f Hz\n",
                        shapeName(g.shape), g.slope, g.fs, g.gain, g.q, g.inverted, g.settings, g.firstHz, g.lastHz);
    }
    for (const auto& [key, t] : tally)
        std::printf(
            "| %s | %g | groups inverted %d of %d | settings inverted %d of %d | end and region disagree %d |\n",
            shapeName(key.second), key.first / 1000.0, t[1], t[0], t[3], t[2], t[4]);
    return 0;
}

// The stack each design of the walk needs, most per shape and slope: the engine's full design with its workspace
// and without, and its bounded design with it.
int stackSurvey(double fs, int onlyShape)
{
    DigitiseGrids grids;
    grids.prepare(fs);
    std::vector<FilterSpec> specs;
    const double slopes[] = {6.0, 12.0, 24.0, 48.0, 72.0, 96.0, brickWall};
    for (int shape = shapeBell; shape <= shapeAllPass; ++shape)
    {
        if (onlyShape >= 0 && shape != onlyShape)
            continue;
        for (double slope : slopes)
            for (double q : corpusQs)
                for (double gain : {-30.0, 6.0, 30.0})
                {
                    if (!shapeHasGain(shape) && gain != 6.0)
                        continue;
                    for (double hz = 1000.0; hz < 0.5 * fs; hz *= std::exp2(hz < 0.25 * fs ? 1.0 / 6.0 : 1.0 / 48.0))
                        specs.push_back({shape, hz, gain, q, slope, false});
                }
    }
    struct Most
    {
        std::size_t with = 0, without = 0, bounded = 0;
        FilterSpec at{};
    };
    std::vector<std::array<std::size_t, 3>> used(specs.size());
    std::vector<char> differ(specs.size(), 0);
    onWorkers(specs.size(),
              [&](std::size_t i)
              {
                  const FilterSpec& spec = specs[i];
                  DesignWorkspacePtr workspace = makeDesignWorkspace();
                  BiquadCascade with, without;
                  used[i][0] = stackUsedBy([&] { with = designDigital(spec, fs, grids, *workspace); }, 1 << 20);
                  used[i][1] = stackUsedBy([&] { without = designDigital(spec, fs, grids); }, 1 << 20);
                  differ[i] = with.sectionCount != without.sectionCount ||
                              std::memcmp(with.coefficients.data(), without.coefficients.data(),
                                          sizeof(with.coefficients)) != 0;
                  used[i][2] =
                      stackUsedBy([&] { designDigitalBounded(spec, fs, grids, nullptr, workspace.get()); }, 1 << 20);
              });
    std::map<std::pair<int, double>, Most> most;
    int differing = 0;
    for (std::size_t i = 0; i < specs.size(); ++i)
    {
        if (differ[i] != 0 && ++differing <= 10)
            std::printf("differs with the workspace: shape %d slope %g Q %g %+g dB %.4f Hz\n", specs[i].shape,
                        specs[i].slope, specs[i].q, specs[i].gain, specs[i].frequency);
        Most& m = most[{specs[i].shape, specs[i].slope}];
        if (used[i][0] > m.with)
        {
            m.with = used[i][0];
            m.at = specs[i];
        }
        m.without = std::max(m.without, used[i][1]);
        m.bounded = std::max(m.bounded, used[i][2]);
    }
    std::printf(
        "| shape | slope | with workspace (KB) | at | without (KB) | bounded (KB) |\n|---|---|---|---|---|---|\n");
    for (const auto& [key, m] : most)
        std::printf("| %s | %g | %.1f | Q %g %+g dB %.0f Hz | %.1f | %.1f |\n", shapeName(key.first), key.second,
                    m.with / 1024.0, m.at.q, m.at.gain, m.at.frequency, m.without / 1024.0, m.bounded / 1024.0);
    std::printf("%zu designs, %d differ with the workspace\n", specs.size(), differing);
    return 0;
}

// One setting's trace: the candidates its design tried, their scores and shares, and its worst deviation.
// The level of a design against its analog curve across a flat region, a point every octaveStep octaves.
void printFlatLevel(const char* side, const FlatRegion& region, double octaveStep, const AnalogDesign& analog,
                    const BiquadCascade& digital, double fs)
{
    if (region.empty())
        return;
    std::printf("  flat %s %.0f-%.0f Hz, design minus analog (dB):", side, region.fromHz, region.toHz);
    for (double hz = region.fromHz; hz < region.toHz * 1.0001; hz *= std::exp2(octaveStep))
    {
        const double at = std::min(hz, region.toHz);
        const double ratio = cascadePower(digital, measurementPoint(at, fs)) / analogPower(analog, 2.0 * pi * at);
        std::printf(" %.0f:%+.4f", at, 10.0 * std::log10(ratio));
    }
    std::printf("\n");
}

int traceSetting(const FilterSpec& spec, double fs)
{
    const AnalogDesign analog = designAnalog(spec, fs);
    DigitiseTrace trace;
    const BiquadCascade digital = digitiseTraced(analog, fs, trace);
    const AnalogDeviation d = deviationOnGrid(analog, digital, fs, corpusGrid(fs));
    std::printf("%.4f Hz %+g dB Q %g %g dB/oct at %g: over %.3f dev %.3f (at %.0f Hz), won %.*s\n", spec.frequency,
                spec.gain, spec.q, spec.slope, fs, d.overshoot, d.deviation, d.deviationAt,
                static_cast<int>(trace.winner().size()), trace.winner().data());
    // The level against the analog curve across the flat regions below and above the band, where it has them.
    printFlatLevel("below", flatRegion(analog, fs, FlatSide::below), 1.0 / 2.0, analog, digital, fs);
    if (const FlatRegion above = flatRegion(analog, fs, FlatSide::above); !above.empty())
    {
        printFlatLevel("above", above, 1.0 / 8.0, analog, digital, fs);
        std::printf("  whole:");
        for (double hz = 0.25 * spec.frequency; hz < above.fromHz; hz *= std::exp2(1.0 / 8.0))
        {
            const double ratio = cascadePower(digital, measurementPoint(hz, fs)) / analogPower(analog, 2.0 * pi * hz);
            std::printf(" %.0f:%+.4f(%.1f)", hz, 10.0 * std::log10(ratio), analogLevelDb(analog, hz));
        }
        std::printf("\n");
    }
    // Each section: its analog poles and zeros, its coefficients and its level at 20 Hz.
    const Complex z1 = std::polar(1.0, -2.0 * pi * 20.0 / fs);
    for (int k = 0; k < std::min(digital.sectionCount, analog.sectionCount); ++k)
    {
        const Biquad& b = digital.coefficients[static_cast<std::size_t>(k)];
        const AnalogSection& a = analog.sections[static_cast<std::size_t>(k)];
        const double at20 = std::norm((b.b0 + b.b1 * z1 + b.b2 * z1 * z1) / (1.0 + b.a1 * z1 + b.a2 * z1 * z1));
        std::printf("  section %d: %d poles at %.1f Hz (Q %.3f), %d zeros at %.1f Hz; b %.9f %.9f %.9f a %.9f %.9f; "
                    "%.4f dB at 20 Hz\n",
                    k, a.poleCount, std::abs(a.poles[0]) / (2.0 * pi),
                    a.poleCount == 2 ? std::abs(a.poles[0]) / (-2.0 * a.poles[0].real()) : 0.0, a.zeroCount,
                    a.zeroCount > 0 ? std::abs(a.zeros[0]) / (2.0 * pi) : 0.0, b.b0, b.b1, b.b2, b.a1, b.a2,
                    10.0 * std::log10(at20));
    }
    for (int i = 0; i < trace.count; ++i)
    {
        const DigitiseTrace::Candidate& c = trace.candidates[static_cast<std::size_t>(i)];
        std::printf("  %-22.*s score %.5f dB, share %.3f, design after %.5f dB\n", static_cast<int>(c.name.size()),
                    c.name.data(), 10.0 * std::log10(std::max(c.score, 1e-300)), c.taken,
                    10.0 * std::log10(std::max(c.bestScore, 1e-300)));
    }
    return 0;
}

// A fine line of settings of one shape and slope, from (gain0, q0, hz0) to (gain1, q1, hz1): gain and frequency move
// evenly, Q by equal ratios. Prints the settings whose figure (the worse of overshoot and deviation) stands more than
// 0.1 dB above both neighbours ("spike ..."), then the worst figure and the largest step between neighbours; with
// every, each setting's figure too.
int lineScan(double fs, int shape, double slope, const double (&from)[3], const double (&to)[3], int steps, bool every)
{
    struct Point
    {
        double gain, q, hz, off = 0.0;
    };
    std::vector<Point> points;
    for (int i = 0; i <= steps; ++i)
    {
        const double t = static_cast<double>(i) / std::max(steps, 1);
        points.push_back(
            {from[0] + t * (to[0] - from[0]), from[1] * std::pow(to[1] / from[1], t), from[2] + t * (to[2] - from[2])});
    }
    const std::vector<MeasurementPoint> grid = corpusGrid(fs);
    onWorkers(points.size(),
              [&](std::size_t i)
              {
                  Point& p = points[i];
                  const AnalogDesign analog = designAnalog({shape, p.hz, p.gain, p.q, slope, false}, fs);
                  const AnalogDeviation d = deviationOnGrid(analog, digitise(analog, fs), fs, grid);
                  p.off = std::max(d.overshoot, d.deviation);
              });
    int spikes = 0;
    double worst = 0.0;
    double worstStep = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        const Point& p = points[i];
        if (every)
            std::printf("setting %.6f Hz Q %.6g %+g dB: %.4f\n", p.hz, p.q, p.gain, p.off);
        worst = std::max(worst, p.off);
        if (i > 0)
            worstStep = std::max(worstStep, std::abs(p.off - points[i - 1].off));
        if (i > 0 && i + 1 < points.size() && p.off > std::max(points[i - 1].off, points[i + 1].off) + 0.1)
        {
            ++spikes;
            std::printf("spike %.6f Hz Q %.6g %+g dB: %.3f between %.3f and %.3f\n", p.hz, p.q, p.gain, p.off,
                        points[i - 1].off, points[i + 1].off);
        }
    }
    std::printf("line %s %g dB/oct at %g, %+g to %+g dB, Q %g to %g, %.4f to %.4f Hz, %d steps: spikes %d, worst %.3f "
                "dB, largest step %.3f dB\n",
                shapeName(shape), slope, fs, from[0], to[0], from[1], to[1], from[2], to[2], steps, spikes, worst,
                worstStep);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if ((argc == 12 || argc == 13) && std::strcmp(argv[1], "--line-scan") == 0)
    {
        const double from[3] = {std::atof(argv[5]), std::atof(argv[6]), std::atof(argv[7])};
        const double to[3] = {std::atof(argv[8]), std::atof(argv[9]), std::atof(argv[10])};
        return lineScan(std::atof(argv[2]), std::atoi(argv[3]), std::atof(argv[4]), from, to, std::atoi(argv[11]),
                        argc == 13 && std::strcmp(argv[12], "--every") == 0);
    }
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0)
        return writeCorpus(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--summary") == 0)
        return summarise(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "--level-checks") == 0)
        return levelChecks();
    if (argc >= 2 && argc <= 3 && std::strcmp(argv[1], "--flat-level") == 0)
        return flatLevelSurvey(argc == 3 ? std::atof(argv[2]) : 0.5);
    if (argc >= 5 && argc <= 6 && std::strcmp(argv[1], "--flat-level-list") == 0)
        return flatLevelList(std::atoi(argv[2]), std::atof(argv[3]), std::atof(argv[4]),
                             argc == 6 ? std::atof(argv[5]) : 0.5);
    if (argc >= 2 && argc <= 5 && std::strcmp(argv[1], "--continuity") == 0)
        return continuity(argc >= 3 ? std::atof(argv[2]) : 0.0, argc >= 4 ? std::atoi(argv[3]) : -1,
                          argc >= 5 ? std::atof(argv[4]) : 0.0);
    if (argc >= 2 && argc <= 5 && std::strcmp(argv[1], "--audible-continuity") == 0)
        return continuity(argc >= 3 ? std::atof(argv[2]) : 0.0, argc >= 4 ? std::atoi(argv[3]) : -1,
                          argc >= 5 ? std::atof(argv[4]) : 0.0, DragRange::audible);
    if (argc >= 2 && argc <= 5 && std::strcmp(argv[1], "--polarity") == 0)
        return polaritySurvey(argc >= 3 ? std::atof(argv[2]) : 0.0, argc >= 4 ? std::atoi(argv[3]) : -1,
                              argc >= 5 ? std::atof(argv[4]) : 0.0);
    if (argc == 8 && std::strcmp(argv[1], "--polarity-one") == 0)
    {
        const FilterSpec spec{std::atoi(argv[2]), std::atof(argv[7]), std::atof(argv[5]),
                              std::atof(argv[6]), std::atof(argv[3]), false};
        const double fs = std::atof(argv[4]);
        const PolarityResult r = polarityOf(spec, fs, polarityGrid(fs));
        const BiquadCascade d = designDigital(spec, fs);
        const AnalogDesign a = designAnalog(spec, fs);
        std::printf("end checked %d inverted %d; region %d, at DC %.1f deg, worst %.1f deg at %.1f Hz; digital dc %g "
                    "nyq %g; analog dc %g far %g\n",
                    r.endChecked, r.endInverted, r.regionPoints, r.phaseAtDcDeg, r.worstPhaseDeg, r.worstAtHz,
                    cascadeAtEnd(d, true), cascadeAtEnd(d, false), a.response(0.0).real(),
                    a.response(2.0 * pi * 1e4 * fs).real());
        for (double hz : polarityGrid(fs))
            if (hz > 0.2 * fs)
                std::printf("  %.0f: level %.2f dB phase diff %.1f\n", hz, analogLevelDb(a, hz),
                            std::arg(d.response(2.0 * pi * hz / fs) * std::conj(a.response(2.0 * pi * hz))) * 180 / pi);
        return 0;
    }
    if (argc >= 3 && argc <= 4 && std::strcmp(argv[1], "--stack") == 0)
        return stackSurvey(std::atof(argv[2]), argc >= 4 ? std::atoi(argv[3]) : -1);
    if (argc == 8 && std::strcmp(argv[1], "--trace") == 0)
        return traceSetting(
            {std::atoi(argv[2]), std::atof(argv[7]), std::atof(argv[5]), std::atof(argv[6]), std::atof(argv[3]), false},
            std::atof(argv[4]));
    std::fprintf(stderr,
                 "usage: %s --write FILE | --summary FILE | --level-checks | --flat-level [TOP_SHARE] | "
                 "--flat-level-list SHAPE SLOPE RATE [TOP_SHARE] | "
                 "--continuity [RATE [SHAPE [SLOPE]]] | --audible-continuity [RATE [SHAPE [SLOPE]]] | "
                 "--polarity [RATE [SHAPE [SLOPE]]] | "
                 "--stack RATE [SHAPE] | --line-scan RATE SHAPE SLOPE GAIN0 Q0 HZ0 GAIN1 Q1 HZ1 STEPS [--every] | "
                 "--trace SHAPE SLOPE RATE GAIN Q HZ\n",
                 argv[0]);
    return 2;
}

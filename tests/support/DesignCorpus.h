// The stored corpus of band settings with the worst overshoot and deviation of each design from its analog curve:
// its records, its text format and its measurement, shared by tools/zolt_design_corpus, which writes it, and the test
// that holds every design to it. Plain functions; any thread.
#pragma once

#include "engine/design/Digitise.h"
#include "support/AnalogDeviation.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace zolt::test
{

// The near-Nyquist target: at most this far above the analog curve anywhere below Nyquist, and at most this far from
// it either way up to 0.45 fs.
struct DeviationBound
{
    double overshoot; // dB
    double deviation; // dB
};

constexpr DeviationBound nearNyquistTarget{0.5, 1.0};

inline bool withinBound(const AnalogDeviation& d, DeviationBound bound)
{
    return d.overshoot <= bound.overshoot && d.deviation <= bound.deviation;
}

// One shape, slope, Q and gain at one rate, swept over the rate's frequencies; the figures are in dB, one per
// frequency.
struct CorpusSweep
{
    double rate = 0.0;
    int shape = 0;
    double slope = 0.0;
    double q = 0.0;
    double gain = 0.0;
    std::vector<double> overshoot;
    std::vector<double> deviation;

    FilterSpec specAt(double hz) const { return {shape, hz, gain, q, slope, false}; }
};

struct CorpusRate
{
    double rate = 0.0;
    std::vector<double> frequencies; // Hz
};

struct DesignCorpus
{
    std::vector<std::string> comments; // the header, without its leading "# "
    std::vector<CorpusRate> rates;
    std::vector<CorpusSweep> sweeps;

    const CorpusRate* rateOf(double rate) const
    {
        for (const CorpusRate& r : rates)
            if (r.rate == rate)
                return &r;
        return nullptr;
    }
};

// Figures are stored in thousandths of a dB, rounded up, so that a stored figure is never below the measured one.
constexpr double corpusResolutionDb = 0.001;

// Numbers are written in the shortest form that reads back as the same double, so that a setting read from the file
// is the setting that was measured.
inline std::string corpusNumber(double value)
{
    char text[32];
    for (int digits = 6; digits <= 17; ++digits)
    {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

// The format, line by line: "# " comments; "rate FS HZ..." lists a rate's frequencies; "sweep FS SHAPE SLOPE Q GAIN
// O/D..." gives, for each frequency of its rate in order, the overshoot and deviation in thousandths of a dB.
inline void writeDesignCorpus(std::ostream& out, const DesignCorpus& corpus)
{
    for (const std::string& line : corpus.comments)
        out << "# " << line << '\n';
    for (const CorpusRate& r : corpus.rates)
    {
        out << "rate " << corpusNumber(r.rate);
        for (double hz : r.frequencies)
            out << ' ' << corpusNumber(hz);
        out << '\n';
    }
    auto units = [](double db) { return static_cast<long>(std::ceil(db / corpusResolutionDb - 1e-9)); };
    for (const CorpusSweep& s : corpus.sweeps)
    {
        out << "sweep " << corpusNumber(s.rate) << ' ' << s.shape << ' ' << corpusNumber(s.slope) << ' '
            << corpusNumber(s.q) << ' ' << corpusNumber(s.gain);
        for (std::size_t i = 0; i < s.overshoot.size(); ++i)
            out << ' ' << units(s.overshoot[i]) << '/' << units(s.deviation[i]);
        out << '\n';
    }
}

// Nothing when a line does not parse or a sweep does not cover its rate's frequencies.
inline std::optional<DesignCorpus> readDesignCorpus(std::istream& in)
{
    DesignCorpus corpus;
    std::string line;
    while (std::getline(in, line))
    {
        if (line.rfind("# ", 0) == 0)
        {
            corpus.comments.push_back(line.substr(2));
            continue;
        }
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "rate")
        {
            CorpusRate r;
            fields >> r.rate;
            for (double hz = 0.0; fields >> hz;)
                r.frequencies.push_back(hz);
            if (r.rate <= 0.0 || r.frequencies.empty() || !fields.eof())
                return std::nullopt;
            corpus.rates.push_back(std::move(r));
        }
        else if (kind == "sweep")
        {
            CorpusSweep s;
            if (!(fields >> s.rate >> s.shape >> s.slope >> s.q >> s.gain))
                return std::nullopt;
            long over = 0;
            long off = 0;
            char slash = 0;
            while (fields >> over >> slash >> off && slash == '/')
            {
                s.overshoot.push_back(static_cast<double>(over) * corpusResolutionDb);
                s.deviation.push_back(static_cast<double>(off) * corpusResolutionDb);
            }
            const CorpusRate* r = corpus.rateOf(s.rate);
            if (!fields.eof() || r == nullptr || s.overshoot.size() != r->frequencies.size())
                return std::nullopt;
            corpus.sweeps.push_back(std::move(s));
        }
        else if (!line.empty())
        {
            return std::nullopt;
        }
    }
    return corpus;
}

// The metric of the corpus is the near-Nyquist suite's: measurementGrid (1/96 octave up to 1 kHz, 1200 even steps
// from 1 kHz to Nyquist) and the exact resonances.
inline std::vector<MeasurementPoint> corpusGrid(double fs)
{
    return measurementGrid(fs);
}

inline AnalogDeviation measureCorpusSetting(const FilterSpec& spec, double fs, const DigitiseGrids& grids,
                                            const std::vector<MeasurementPoint>& grid)
{
    return deviationOnGrid(designAnalog(spec, fs), designDigital(spec, fs, grids), fs, grid);
}

} // namespace zolt::test

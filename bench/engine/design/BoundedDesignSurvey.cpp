// Not a Google Benchmark case list: a survey of the thread CPU time of the design a band makes itself while it moves
// (designDigitalBounded) over the fractional Band Pass and Notch slopes far below Nyquist, each setting timed at its
// fastest of a few runs (the machine may be busy). Prints p50, p99 and max per shape and the dearest settings, and
// with --dump FILE every design's coefficients, so that two builds' designs can be compared.
// Usage: BoundedDesignSurvey [--quick] [--dump FILE] [--top N]
#include "engine/design/Digitise.h"
#include "engine/design/FilterSpec.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace zolt;

namespace
{

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Setting
{
    int shape;
    double slope, q, hz, rate;
    double seconds;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    const char* dump = nullptr;
    int top = 15;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc)
            dump = argv[++i];
        else if (std::strcmp(argv[i], "--top") == 0 && i + 1 < argc)
            top = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--only") == 0 && i + 6 < argc)
        {
            // --only SHAPE SLOPE Q HZ RATE REPEATS: one setting designed over and over, for a profile.
            FilterSpec spec;
            spec.shape = std::atoi(argv[i + 1]);
            spec.slope = std::atof(argv[i + 2]);
            spec.q = std::atof(argv[i + 3]);
            spec.frequency = std::atof(argv[i + 4]);
            const double rate = std::atof(argv[i + 5]);
            const int repeats = std::atoi(argv[i + 6]);
            DigitiseGrids grids;
            grids.prepare(rate);
            double best = 1e9;
            for (int r = 0; r < repeats; ++r)
            {
                const double t0 = threadSeconds();
                benchmark::DoNotOptimize(designDigitalBounded(spec, rate, grids));
                best = std::min(best, threadSeconds() - t0);
            }
            const BiquadCascade d = designDigitalBounded(spec, rate, grids);
            std::printf("%d sections, fastest %.1f us\n", d.sectionCount, 1e6 * best);
            return 0;
        }
    }
    std::FILE* out = dump != nullptr ? std::fopen(dump, "w") : nullptr;
    const std::vector<double> qs = quick ? std::vector<double>{0.1, 0.71, 5.0}
                                         : std::vector<double>{0.1, 0.2, 0.35, 0.5, 0.71, 1.0, 2.0, 5.0, 10.0, 40.0};
    const double octaveStep = quick ? 1.0 / 2.0 : 1.0 / 6.0;
    std::vector<Setting> all;
    for (const double rate : {44100.0, 48000.0})
    {
        DigitiseGrids grids;
        grids.prepare(rate);
        for (const int shape : {static_cast<int>(shapeBandPass), static_cast<int>(shapeNotch)})
            for (int s = 7; s <= 47; s += quick ? 4 : 1)
            {
                const double slope = s;
                if (slopeOrder(shape, slope).key == 0)
                    continue;
                for (const double q : qs)
                    for (double oct = 0.0; 100.0 * std::pow(2.0, oct) <= 8000.0 * 1.0001; oct += octaveStep)
                    {
                        FilterSpec spec;
                        spec.shape = shape;
                        spec.slope = slope;
                        spec.q = q;
                        spec.frequency = 100.0 * std::pow(2.0, oct);
                        spec.gain = 0.0;
                        double best = 1e9;
                        BiquadCascade d;
                        for (int run = 0; run < 3; ++run)
                        {
                            const double t0 = threadSeconds();
                            d = designDigitalBounded(spec, rate, grids);
                            benchmark::DoNotOptimize(d);
                            best = std::min(best, threadSeconds() - t0);
                        }
                        all.push_back({shape, slope, q, spec.frequency, rate, best});
                        if (out != nullptr)
                        {
                            std::fprintf(out, "%d %g %g %.6f %g :", shape, slope, q, spec.frequency, rate);
                            for (int k = 0; k < d.sectionCount; ++k)
                            {
                                const Biquad& b = d.coefficients[static_cast<std::size_t>(k)];
                                std::fprintf(out, " %.17g %.17g %.17g %.17g %.17g", b.b0, b.b1, b.b2, b.a1, b.a2);
                            }
                            std::fprintf(out, "\n");
                        }
                    }
            }
    }
    if (out != nullptr)
        std::fclose(out);
    for (const int shape : {static_cast<int>(shapeBandPass), static_cast<int>(shapeNotch)})
    {
        std::vector<double> us;
        double total = 0.0;
        for (const Setting& s : all)
            if (s.shape == shape)
            {
                us.push_back(1e6 * s.seconds);
                total += 1e6 * s.seconds;
            }
        std::printf("%s: %zu settings, mean %.1f us, p50 %.1f, p90 %.1f, p99 %.1f, max %.1f\n",
                    shape == shapeBandPass ? "BandPass" : "Notch", us.size(), total / static_cast<double>(us.size()),
                    percentile(us, 0.5), percentile(us, 0.9), percentile(us, 0.99), percentile(us, 1.0));
    }
    std::sort(all.begin(), all.end(), [](const Setting& a, const Setting& b) { return a.seconds > b.seconds; });
    for (int i = 0; i < top && i < static_cast<int>(all.size()); ++i)
    {
        const Setting& s = all[static_cast<std::size_t>(i)];
        std::printf("  %-8s %4.0f dB/oct Q %5.2f %7.1f Hz %5.0f: %.1f us\n",
                    s.shape == shapeBandPass ? "BandPass" : "Notch", s.slope, s.q, s.hz, s.rate, 1e6 * s.seconds);
    }
    return 0;
}

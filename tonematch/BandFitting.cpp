/*
 * Fits a target dB curve with a few bells and shelves. fitBands adds one band per round. It finds
 * the largest point of the residual, builds a bell there and, when shelves are allowed, a shelf at
 * each end. For each candidate it refines all bands together with damped least squares and keeps
 * the result with the lowest error. After the last round, bands under 0.3 dB are dropped and a
 * longer refinement follows. FitState holds the bands, each band's cached response and their sum,
 * and solveLinear solves each damped step.
 */
#include "tonematch/BandFitting.h"

#include "engine/design/AnalogDesign.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace zolt
{

namespace
{
// Residuals and gains below this are inaudible: no band is placed for them, and fitted bands this small are dropped.
constexpr double negligibleDb = 0.3;

bool isShelf(int shape) noexcept
{
    return shape == shapeLowShelf || shape == shapeHighShelf;
}

// Sum of squared dB differences over total's points; target must have at least as many.
double squaredError(const std::vector<double>& total, const std::vector<double>& target) noexcept
{
    double sum = 0.0;
    for (std::size_t k = 0; k < total.size(); ++k)
        sum += (total[k] - target[k]) * (total[k] - target[k]);
    return sum;
}

// The fit works on log frequency and log Q so that a fixed step is a fixed ratio.
struct FitBand
{
    // Natural log of Hz, so a step of 0.001 here changes the frequency by about 0.1%.
    double logFreq = 0.0;
    double gain = 0.0;
    double logQ = 0.0;
    int shape = shapeBell;

    static FitBand from(const FittedBand& band)
    {
        // Converting to logs and clamping at once means every band the fit starts from is already
        // inside the search limits.
        FitBand b{std::log(band.freq), band.gain, std::log(band.q), band.shape};
        b.clamp();
        return b;
    }

    FittedBand toFitted() const { return {std::exp(logFreq), gain, std::exp(logQ), shape}; }

    void clamp() noexcept
    {
        // Limits are 20 Hz to 20 kHz, ±30 dB, and Q 0.1 to 20 for bells or 0.5 to 2 for shelves;
        // refine clamps after every step, so no trial band leaves them.
        logFreq = std::clamp(logFreq, std::log(20.0), std::log(20000.0));
        gain = std::clamp(gain, -30.0, 30.0);
        if (isShelf(shape))
            logQ = std::clamp(logQ, std::log(0.5), std::log(2.0));
        else
            logQ = std::clamp(logQ, std::log(0.1), std::log(20.0));
    }

    // Indices 0, 1 and 2 pick logFreq, gain and logQ, the order of each band's three Jacobian
    // columns; any other index also gives logQ.
    double& parameter(int index) noexcept { return index == 0 ? logFreq : (index == 1 ? gain : logQ); }
};

// The fit in progress: responses[b] is band b's response at freqs and total is their sum, but only
// after sumResponses. error reads total, so any change to responses needs sumResponses before
// error.
struct FitState
{
    // Held by reference: the caller's vectors must outlive the state and every copy of it.
    const std::vector<double>& freqs;
    const std::vector<double>& target;
    double sampleRate = 48000.0;
    std::vector<FitBand> bands;
    std::vector<std::vector<double>> responses;
    std::vector<double> total;

    FitState(const std::vector<double>& f, const std::vector<double>& t, double rate)
        : freqs(f), target(t), sampleRate(rate), total(f.size(), 0.0)
    {
    }

    FitState(const FitState&) = default;
    // Copies only the fit; the curve references and the sample rate keep their own values. Every
    // assignment here is between states copied from the same one, so these already match.
    FitState& operator=(const FitState& other)
    {
        bands = other.bands;
        responses = other.responses;
        total = other.total;
        return *this;
    }

    void response(const FitBand& band, std::vector<double>& out) const
    {
        bandResponseDb(band.toFitted(), sampleRate, freqs, out);
    }

    // Adds the band clamped, together with its response; total is left for sumResponses.
    void add(const FittedBand& candidate)
    {
        bands.push_back(FitBand::from(candidate));
        responses.emplace_back();
        response(bands.back(), responses.back());
    }

    void sumResponses()
    {
        std::fill(total.begin(), total.end(), 0.0);
        for (const auto& r : responses)
            for (std::size_t k = 0; k < total.size(); ++k)
                total[k] += r[k];
    }

    double error() const { return squaredError(total, target); }

    void prune()
    {
        // Walks backwards so an erase never shifts a band still to be checked; bands and responses
        // are erased together to stay aligned.
        for (std::size_t b = bands.size(); b-- > 0;)
        {
            if (std::abs(bands[b].gain) < negligibleDb)
            {
                bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(b));
                responses.erase(responses.begin() + static_cast<std::ptrdiff_t>(b));
            }
        }
        sumResponses();
    }

    // Levenberg-Marquardt on all bands at once, at most maxIterations iterations.
    void refine(int maxIterations)
    {
        // With no bands there are no parameters and nothing to solve.
        if (bands.empty())
            return;

        const std::size_t points = freqs.size();
        const std::size_t parameters = 3 * bands.size();
        const int n = static_cast<int>(parameters);
        // Probe steps per parameter: 0.001 in log frequency and log Q, 0.01 dB in gain.
        constexpr double steps[3] = {0.001, 0.01, 0.001};

        double currentError = error();
        double lambda = 0.01;

        // jacobian is points × parameters, row-major; column 3b + p belongs to parameter p of band
        // b.
        std::vector<double> jacobian(points * parameters);
        std::vector<double> normal(parameters * parameters);
        std::vector<double> gradient(parameters);
        std::vector<double> system(parameters * parameters);
        std::vector<double> delta(parameters);
        std::vector<double> probe;

        for (int iteration = 0; iteration < maxIterations; ++iteration)
        {
            // Forward differences against each band's current response. The probe is not clamped: a
            // parameter at its limit still shows its effect, instead of a zero column.
            for (std::size_t b = 0; b < bands.size(); ++b)
            {
                for (int p = 0; p < 3; ++p)
                {
                    FitBand stepped = bands[b];
                    stepped.parameter(p) += steps[p];
                    response(stepped, probe);
                    const std::size_t column = 3 * b + static_cast<std::size_t>(p);
                    for (std::size_t k = 0; k < points; ++k)
                        jacobian[k * parameters + column] = (probe[k] - responses[b][k]) / steps[p];
                }
            }

            // Builds the normal matrix JᵀJ, filling both halves from the upper triangle, and the
            // gradient Jᵀ(target − total) that is the step's right-hand side.
            for (std::size_t r = 0; r < parameters; ++r)
            {
                for (std::size_t c = r; c < parameters; ++c)
                {
                    double sum = 0.0;
                    for (std::size_t k = 0; k < points; ++k)
                        sum += jacobian[k * parameters + r] * jacobian[k * parameters + c];
                    normal[r * parameters + c] = sum;
                    normal[c * parameters + r] = sum;
                }
                double g = 0.0;
                for (std::size_t k = 0; k < points; ++k)
                    g += jacobian[k * parameters + r] * (target[k] - total[k]);
                gradient[r] = g;
            }

            bool accepted = false;
            // Up to 8 damped attempts per iteration. A singular system raises lambda tenfold and a
            // step that does not lower the error raises it fourfold. An accepted step divides
            // lambda by 3, down to 1e-7.
            for (int attempt = 0; attempt < 8 && !accepted; ++attempt)
            {
                system = normal;
                for (std::size_t d = 0; d < parameters; ++d)
                {
                    // A parameter without effect (its gradient is 0 as well) would make every damping
                    // singular and stall all the others; a tiny diagonal keeps it still instead.
                    double& diagonal = system[d * parameters + d];
                    if (diagonal == 0.0)
                        diagonal = 1e-12;
                    // The damping scales with each parameter's own diagonal entry, so a large
                    // lambda shortens the step most along parameters with large curvature.
                    diagonal *= 1.0 + lambda;
                }
                // solveLinear overwrites both its inputs, so the system and the right-hand side
                // are fresh copies on each attempt.
                delta = gradient;
                if (!solveLinear(system.data(), delta.data(), n))
                {
                    lambda *= 10.0;
                    continue;
                }

                // The step is tried on a copy, so a rejected step leaves this state as it was;
                // each band is clamped and its response recomputed before the error is measured.
                FitState trial(*this);
                for (std::size_t b = 0; b < bands.size(); ++b)
                {
                    for (int p = 0; p < 3; ++p)
                        trial.bands[b].parameter(p) += delta[3 * b + static_cast<std::size_t>(p)];
                    trial.bands[b].clamp();
                    trial.response(trial.bands[b], trial.responses[b]);
                }
                trial.sumResponses();
                const double trialError = trial.error();
                // Only a strict improvement is accepted.
                if (trialError < currentError)
                {
                    *this = trial;
                    currentError = trialError;
                    lambda = std::max(lambda / 3.0, 1e-7);
                    accepted = true;
                }
                else
                {
                    lambda *= 4.0;
                }
            }
            // Eight rejections in a row end the refinement early; the state keeps the last
            // accepted fit.
            if (!accepted)
                return;
        }
    }
};

bool sameSign(double value, double reference) noexcept
{
    // Zero has neither sign, so a zero residual point ends a candidate's span.
    return (value > 0.0 && reference > 0.0) || (value < 0.0 && reference < 0.0);
}

// Grows the span around the peak while neighbours keep the peak's sign and more than half its
// size. The span's width in octaves becomes Q = sqrt(d)/(d − 1) with d = 2^octaves. Example: one
// octave gives d = 2 and Q = 1.414. The 0.1-octave floor keeps a one-point span from dividing by
// zero; it gives Q ≈ 14.4.
FittedBand bellCandidate(const std::vector<double>& residual, const std::vector<double>& freqs, std::size_t peak)
{
    const double t = residual[peak];
    std::size_t left = peak;
    while (left > 0 && sameSign(residual[left - 1], t) && std::abs(residual[left - 1]) > std::abs(t) / 2.0)
        --left;
    std::size_t right = peak;
    while (right + 1 < residual.size() && sameSign(residual[right + 1], t) &&
           std::abs(residual[right + 1]) > std::abs(t) / 2.0)
        ++right;

    const double octaves = std::max(std::log2(freqs[right] / freqs[left]), 0.1);
    const double d = std::exp2(octaves);
    const double q = std::clamp(std::sqrt(d) / (d - 1.0), 0.1, 20.0);
    return {freqs[peak], t, q, shapeBell};
}
} // namespace

void bandResponseDb(const FittedBand& band, double sampleRate, const std::vector<double>& freqs,
                    std::vector<double>& outDb)
{
    // Starts flat at 0 dB, which is also the result when the design has no sections.
    outDb.assign(freqs.size(), 0.0);
    FilterSpec spec;
    spec.shape = band.shape;
    spec.frequency = band.freq;
    spec.gain = band.gain;
    spec.q = band.q;
    spec.slope = 12.0;
    spec.proportionalQ = false;
    const AnalogDesign design = designAnalog(spec, sampleRate);
    if (design.sectionCount == 0)
        return;
    // The analog response is read at ω = 2πf, and its power is floored at 1e-30, so no value falls
    // below −300 dB.
    for (std::size_t k = 0; k < freqs.size(); ++k)
        outDb[k] = 10.0 * std::log10(std::max(std::norm(design.response(2.0 * std::numbers::pi * freqs[k])), 1e-30));
}

std::optional<FittedBand> shelfCandidate(const std::vector<double>& residual, const std::vector<double>& freqs,
                                         bool lowSide)
{
    const std::size_t count = residual.size();
    // Empty or mismatched vectors give no candidate.
    if (count == 0 || freqs.size() != count)
        return std::nullopt;

    // Walks from the edge point inwards: index(0) is the edge.
    auto index = [&](std::size_t step) { return lowSide ? step : count - 1 - step; };

    const double edge = freqs[index(0)];
    double sum = 0.0;
    std::size_t taken = 0;
    // Averages the points within half an octave of the edge (a factor of √2). The edge point
    // itself always passes the test when frequencies are positive, so taken is at least 1.
    for (std::size_t s = 0; s < count; ++s)
    {
        const double f = freqs[index(s)];
        if (lowSide ? f > std::numbers::sqrt2 * edge : f < edge / std::numbers::sqrt2)
            break;
        sum += residual[index(s)];
        ++taken;
    }
    const double mean = sum / static_cast<double>(taken);
    // The negated test also rejects a NaN mean.
    if (!(std::abs(mean) >= negligibleDb))
        return std::nullopt;

    // The corner moves inward while points keep the mean's sign and more than half its size. The
    // shelf sits at that point's frequency with the mean as gain and Q 1.
    std::size_t corner = 0;
    while (corner + 1 < count && sameSign(residual[index(corner + 1)], mean) &&
           std::abs(residual[index(corner + 1)]) > std::abs(mean) / 2.0)
        ++corner;

    // FitBand::from clamps frequency, gain and Q to the fit's limits before the shelf is returned.
    auto band = FitBand::from({freqs[index(corner)], mean, 1.0, lowSide ? shapeLowShelf : shapeHighShelf});
    return band.toFitted();
}

bool solveLinear(double* matrix, double* rhs, int n) noexcept
{
    // A negative n counts as 0, which solves nothing and returns true.
    const auto size = static_cast<std::size_t>(std::max(n, 0));
    auto at = [&](std::size_t r, std::size_t c) -> double& { return matrix[r * size + c]; };

    for (std::size_t column = 0; column < size; ++column)
    {
        std::size_t pivot = column;
        for (std::size_t r = column + 1; r < size; ++r)
            if (std::abs(at(r, column)) > std::abs(at(pivot, column)))
                pivot = r;
        // The negated test also fails on a NaN pivot.
        if (!(std::abs(at(pivot, column)) >= 1e-300))
            return false;
        if (pivot != column)
        {
            for (std::size_t c = 0; c < size; ++c)
                std::swap(at(pivot, c), at(column, c));
            std::swap(rhs[pivot], rhs[column]);
        }
        // Eliminates below the pivot; rows already zero in this column are skipped.
        for (std::size_t r = column + 1; r < size; ++r)
        {
            const double factor = at(r, column) / at(column, column);
            if (factor == 0.0)
                continue;
            for (std::size_t c = column; c < size; ++c)
                at(r, c) -= factor * at(column, c);
            rhs[r] -= factor * rhs[column];
        }
    }
    // Back substitution from the last row leaves the solution in rhs.
    for (std::size_t r = size; r-- > 0;)
    {
        double sum = rhs[r];
        for (std::size_t c = r + 1; c < size; ++c)
            sum -= at(r, c) * rhs[c];
        rhs[r] = sum / at(r, r);
    }
    return true;
}

std::vector<FittedBand> fitBands(const std::vector<double>& freqs, const std::vector<double>& gainsDb,
                                 double sampleRate, int maxBands, bool allowShelves)
{
    if (freqs.size() != gainsDb.size() || freqs.size() < 3)
        return {};
    // The error comparisons below need finite targets.
    for (std::size_t k = 0; k < freqs.size(); ++k)
        if (!std::isfinite(gainsDb[k]) || !std::isfinite(freqs[k]) || !(freqs[k] > 0.0))
            return {};

    // A non-positive sample rate falls back to 48 kHz.
    FitState state(freqs, gainsDb, sampleRate > 0.0 ? sampleRate : 48000.0);
    std::vector<double> residual(freqs.size());

    // Each round adds at most one band and stops early once the largest residual is under 0.3 dB.
    // Fewer than maxBands bands may come back, and a maxBands of 0 or less adds none.
    for (int added = 0; added < maxBands; ++added)
    {
        // peak ends on the first point with the largest absolute residual.
        std::size_t peak = 0;
        for (std::size_t k = 0; k < freqs.size(); ++k)
        {
            residual[k] = gainsDb[k] - state.total[k];
            if (std::abs(residual[k]) > std::abs(residual[peak]))
                peak = k;
        }
        if (std::abs(residual[peak]) < negligibleDb)
            break;

        // The bell goes through FitBand::from and back, so it starts inside the fit's limits.
        std::vector<FittedBand> candidates{FitBand::from(bellCandidate(residual, freqs, peak)).toFitted()};
        if (allowShelves)
        {
            if (const auto low = shelfCandidate(residual, freqs, true))
                candidates.push_back(*low);
            if (const auto high = shelfCandidate(residual, freqs, false))
                candidates.push_back(*high);
        }
        // A lone bell gets 12 refinement iterations; with shelves, each of up to three candidates
        // gets 8.
        const int iterations = candidates.size() == 1 ? 12 : 8;

        // The lowest error wins, the first on a tie. best is always set by the end of the loop,
        // because the bell is always a candidate.
        std::optional<FitState> best;
        double bestError = 0.0;
        for (const auto& candidate : candidates)
        {
            FitState trial(state);
            trial.add(candidate);
            trial.sumResponses();
            trial.refine(iterations);
            const double trialError = trial.error();
            if (!best.has_value() || trialError < bestError)
            {
                best.emplace(trial);
                bestError = trialError;
            }
        }
        state = *best;
    }

    // Pruning can leave bands that no longer fit together, so a longer refinement of 30 iterations
    // follows.
    state.prune();
    state.refine(30);

    std::vector<FittedBand> result;
    result.reserve(state.bands.size());
    for (const auto& band : state.bands)
        result.push_back(band.toFitted());
    // stable_sort keeps the fit's order for bands at equal frequency.
    std::stable_sort(result.begin(), result.end(),
                     [](const FittedBand& a, const FittedBand& b) { return a.freq < b.freq; });
    return result;
}

std::vector<FittedBand> fitMatchBands(const MatchCurve& curve, double sampleRate, double detail)
{
    if (curve.freqs.size() < 3)
        return {};
    // A non-finite detail counts as 0.5. maxBands is round(10d + 6): 6 at 0, 11 at 0.5, 16 at 1.
    const double d = std::isfinite(detail) ? std::clamp(detail, 0.0, 1.0) : 0.5;
    const int maxBands = static_cast<int>(std::lround(d * 10.0 + 6.0));
    return fitBands(curve.freqs, curve.gainsDb, sampleRate, maxBands, true);
}

} // namespace zolt

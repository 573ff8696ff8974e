// The hooks through which the pipeline records its candidates when a trace is given (DigitiseTrace.h).
#pragma once

#include "engine/design/DigitiseTrace.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace zolt::digitising
{

// Records one offer of a candidate to best: built before the offer, done after it. Without a trace it does nothing.
class TracedOffer
{
public:
    TracedOffer(DigitiseTrace* trace, std::string_view name, const BiquadCascade& best) noexcept
        : into(trace), candidate(name)
    {
        if (into != nullptr)
            before.emplace(best);
    }

    void done(const BiquadCascade& offered, double offeredScore, const BiquadCascade& best,
              double bestScore) const noexcept
    {
        if (into != nullptr)
            into->add({candidate, offeredScore, shareOf(offered, best), bestScore});
    }

private:
    // Where best lies between before (0) and offered (1), by the projection of its coefficients.
    double shareOf(const BiquadCascade& offered, const BiquadCascade& best) const noexcept
    {
        double along = 0.0, length = 0.0;
        for (int k = 0; k < std::min({offered.sectionCount, best.sectionCount, before->sectionCount}); ++k)
        {
            const Biquad& a = before->coefficients[static_cast<std::size_t>(k)];
            const Biquad& b = offered.coefficients[static_cast<std::size_t>(k)];
            const Biquad& c = best.coefficients[static_cast<std::size_t>(k)];
            const double d[5] = {b.b0 - a.b0, b.b1 - a.b1, b.b2 - a.b2, b.a1 - a.a1, b.a2 - a.a2};
            const double e[5] = {c.b0 - a.b0, c.b1 - a.b1, c.b2 - a.b2, c.a1 - a.a1, c.a2 - a.a2};
            for (int i = 0; i < 5; ++i)
            {
                along += d[i] * e[i];
                length += d[i] * d[i];
            }
        }
        if (offered.sectionCount != before->sectionCount)
            return best.sectionCount == offered.sectionCount ? 1.0 : 0.0;
        return length > 0.0 ? std::clamp(along / length, 0.0, 1.0) : 0.0;
    }

    DigitiseTrace* into;
    std::string_view candidate;
    std::optional<BiquadCascade> before; // only when tracing
};

// Records a design's first candidate, which the others are offered to.
inline void traceStart(DigitiseTrace* trace, std::string_view name, double score) noexcept
{
    if (trace != nullptr)
        trace->add({name, score, 1.0, score});
}

} // namespace zolt::digitising

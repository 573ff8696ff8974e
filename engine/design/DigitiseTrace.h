// A record of the candidates one design tried, for tests: which one won and how the others scored, so that a
// regression can be read rather than bisected. Filled only through digitiseTraced; the engine never passes one, and
// the design costs the same without it (one pointer test per candidate).
#pragma once

#include "engine/design/AnalogDesign.h"
#include "engine/design/BiquadCascade.h"

#include <array>
#include <string_view>

namespace zolt
{

struct DigitiseTrace
{
    struct Candidate
    {
        std::string_view name;
        double score =
            0.0; // the candidate's own score, as the choice judged it (a bound above the limit it was checked to)
        double taken = 0.0;     // the candidate's share in the design right after it was offered: 0 refused, 1 taken
        double bestScore = 0.0; // the design's score after the offer
    };

    static constexpr int capacity = 24;
    std::array<Candidate, capacity> candidates{};
    int count = 0;

    void add(const Candidate& candidate) noexcept
    {
        if (count < capacity)
            candidates[static_cast<std::size_t>(count++)] = candidate;
    }

    // The last candidate that holds the larger share of the design.
    std::string_view winner() const noexcept
    {
        std::string_view name = "none";
        for (int i = 0; i < count; ++i)
            if (candidates[static_cast<std::size_t>(i)].taken >= 0.5)
                name = candidates[static_cast<std::size_t>(i)].name;
        return name;
    }

    const Candidate* find(std::string_view name) const noexcept
    {
        for (int i = 0; i < count; ++i)
            if (candidates[static_cast<std::size_t>(i)].name == name)
                return &candidates[static_cast<std::size_t>(i)];
        return nullptr;
    }
};

// digitise(design, sampleRate), recording its candidates in trace.
BiquadCascade digitiseTraced(const AnalogDesign& design, double sampleRate, DigitiseTrace& trace) noexcept;

} // namespace zolt

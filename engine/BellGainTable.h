// Designs of one single-section Bell at many gains, for gain changes at control rate without a full design each
// time: cells on a fine gain grid, each designed once when first needed, and linear interpolation between the two
// cells around the asked gain. The poles of a mix of two sections are never further out than the further of theirs.
// Where interpolation strays (the bottom of deep cuts, a design that changes its form between two cells) the full
// design stands in: each step between two cells is checked once, at its middle, when first used. Plain data, no
// heap; audio thread.
#pragma once

#include "engine/BiquadCascade.h"
#include "engine/FilterSpec.h"

#include <array>
#include <cstdint>

namespace zolt
{

struct DigitiseGrids;

class BellGainTable
{
public:
    static constexpr double gainStep = 0.05;       // dB between cells
    static constexpr int cellCount = 256;          // the cells kept, by grid index modulo this count
    static constexpr double checkedErrorDb = 0.02; // largest error at the middle of a step that interpolation may make

    // Whether interpolation may stand in for the design of spec at this rate: a Bell whose frequency, Q and slope
    // are those of the table (any gain). Otherwise the caller designs in full and may call retune.
    bool covers(const FilterSpec& spec, double sampleRate) const noexcept;
    // Makes the table stand for spec's Bell at this rate (any gain), forgetting the cells of the one before.
    void retune(const FilterSpec& spec, double sampleRate) noexcept;

    // Both cells around a covered spec's gain are designed already: design will not design.
    bool ready(const FilterSpec& spec) const noexcept;
    // The design of a covered spec; designs the missing neighbour cells (0 to 2) and adds their number to designs.
    // Returns false, leaving out alone, when a cell is not a single section (the caller designs in full).
    bool design(const FilterSpec& spec, const DigitiseGrids& grids, BiquadCascade& out, int& designs) noexcept;

private:
    struct Cell
    {
        Biquad section;
        std::int64_t index = 0;
        std::uint32_t generation = 0; // 0: empty
        bool single = false;          // the design had one section
        int step = 0;                 // interpolation up to the next cell: 0 unchecked, 1 good, -1 strays
    };

    bool checkStep(Cell& low, const Cell& high, const DigitiseGrids& grids, int& designs) noexcept;

    const Cell& cell(std::int64_t index, const DigitiseGrids& grids, int& designs) noexcept;

    FilterSpec key{};
    double rate = 0.0;
    std::uint32_t generation = 0; // 0: stands for nothing
    std::array<Cell, cellCount> cells{};
};

} // namespace zolt

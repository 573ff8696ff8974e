// Designs of one band at many frequencies, Qs and gains, for a band that moves at control rate (dragged, gliding,
// dynamic): cells on grids around the place the table was tuned at, each designed once when first needed, and
// multilinear interpolation of the section coefficients between the cells around the asked design. The poles of a
// weighted mix of sections are never further out than the furthest of theirs: the set of (a1, a2) whose roots lie
// within a radius is convex. The grids are nested, from coarse to fine, each step of one halving the steps of the one
// before; a design comes from the coarsest grid whose steps around it interpolate well. Each step is checked once, when
// first used, against the cell at its middle (a cell of the next finer grid): on the level, and for shapes whose level
// is flat (All Pass) on the complex response. Where a step of 1/64 octave still strays, only a move along one axis
// whose error does not shrink as its steps halve goes on down, to steps of 1/4096 octave: there the full design changes
// its form (starts or stops refining near Nyquist, takes another start or section count), and a drag over the change
// passes a few cells instead of designing in full at each update. Elsewhere (sharp notches), and in the one finest step
// over a change, the full design stands in. Nothing allocates after construction; audio thread.
#pragma once

#include "engine/design/BiquadCascade.h"
#include "engine/design/DesignAllowance.h"
#include "engine/design/FilterSpec.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zolt
{

struct DigitiseGrids;
struct DesignWorkspace;

class MovingDesignTable
{
public:
    // The cells are allocated here, once, so that the band that holds the table stays small.
    MovingDesignTable();

    // Steps of the finest grid on the three axes the cells lie on; the grids above it have twice the steps each.
    static constexpr double frequencyStep = 1.0 / 4096.0; // octaves
    static constexpr double qStep = 1.0 / 2048.0;         // octaves
    static constexpr double gainStep = 0.05 / 64.0;       // dB
    static constexpr int levels = 10;                     // grids; the coarsest has 512 times the finest steps
    // The coarser grids, whose cells are kept by a hash of their place on the finest of them; the cells of the grids
    // below are wanted only around a change of form, and a small ring keeps the latest of them.
    static constexpr int hashedLevels = 4;
    static constexpr int cellCount = 256;
    static constexpr int fineCellCount = 64;
    // The largest error a step may show at its middle; errors of the steps a design lies between add up.
    static constexpr double checkedErrorDb = 0.015;

    // Whether the table can stand for spec at this rate: the shape, slope and Q rule it was tuned for. Otherwise
    // the caller designs in full and may retune.
    bool covers(const FilterSpec& spec, double sampleRate) const noexcept;
    // Whether a move from one covered spec to another holds an axis between grid points: one whose value the move
    // leaves alone (interpolating along it would be for nothing).
    bool holdsOffGrid(const FilterSpec& from, const FilterSpec& to) const noexcept;
    // Makes the table stand for spec's shape, slope and Q rule at this rate, with its grid through spec,
    // forgetting the cells of the one before.
    void retune(const FilterSpec& spec, double sampleRate) noexcept;

    // The cells around a covered spec are designed and the steps between them checked and good: design will not
    // design.
    bool ready(const FilterSpec& spec) const noexcept;
    enum class Outcome
    {
        interpolated, // out holds the design
        strays,       // interpolation strays here: the caller designs in full
        waiting       // the allowance was spent before the cells and checks around spec were complete
    };
    // The design of a covered spec; designs the missing cells around it and the middles of unchecked steps, adding
    // the sections designed to sections, and starts no design once allowance is spent. out is written
    // only when the outcome is interpolated, and then only its section count and the sections in use.
    // workspace, where given, holds the scratch of the cells' designs (DesignWorkspace.h): for the audio thread.
    Outcome design(const FilterSpec& spec, const DigitiseGrids& grids, BiquadCascade& out, int& sections,
                   DesignAllowance allowance = {}, DesignWorkspace* workspace = nullptr) noexcept;
    // The same, for a caller that has the natural logarithm of spec's frequency at hand: frequencyLog is
    // std::log(spec.frequency), and the outcome is the same bit for bit.
    Outcome design(const FilterSpec& spec, double frequencyLog, const DigitiseGrids& grids, BiquadCascade& out,
                   int& sections, DesignAllowance allowance = {}, DesignWorkspace* workspace = nullptr) noexcept;

    // The FilterSpec at this place (frequency, Q, gain) in steps of the finest grid.
    FilterSpec pointSpec(const double* position) const noexcept;
    // The grid the last interpolated design came from: 0 the coarsest.
    int lastLevel() const noexcept { return usedLevel; }

private:
    static constexpr int axes = 3;

    // The box of one grid around a design: its lowest corner and the design's fractions of the steps.
    struct Place
    {
        std::array<std::int64_t, axes> index{}; // in steps of the finest grid
        std::array<double, axes> fraction{};
        std::int64_t span = 1; // steps of the finest grid in a step of this grid
        unsigned moving = 0;   // axes with a fraction
    };
    using Position = std::array<double, axes>; // in steps of the finest grid

    // What a lookup reads first comes first, and only the sections in use are read.
    struct Cell
    {
        std::array<std::int64_t, axes> index{};
        std::uint32_t generation = 0; // 0: empty
        int count = 0;                // sections
        std::uint64_t lastUse = 0;    // the lookup that last handed it out
        // Error at the middle of the step to the next cell of each grid along each axis: negative while unchecked.
        std::array<std::array<float, levels>, axes> stepError{};
        std::array<Biquad, BiquadCascade::maxSections> sections{};
    };

    // The box the last interpolated design came from and its corners. The grids are nested and a place lies on a
    // point of a grid when it lies within the same distance of it on every grid, so the box of one grid fixes the
    // boxes of the grids above it: while no cell changes and a design lies in the same box, it takes the same way
    // through the grids, and its corners are read from here instead of from cells far apart in memory.
    static constexpr int recentSections = 8; // corners times sections
    struct Recent
    {
        std::uint64_t changes = 0; // changes when recorded; 0: nothing recorded
        int level = 0;
        int count = 0;
        std::array<std::int64_t, axes> index{};
        unsigned moving = 0;
        std::array<Biquad, recentSections> corners{}; // the sections of each corner in turn
    };

    Position positionOf(const FilterSpec& spec) const noexcept;
    Position positionOf(const FilterSpec& spec, double frequencyLog) const noexcept;
    bool designRecent(const Position& position, BiquadCascade& out) noexcept;
    void record(const Position& position, int level, const Cell* const* corners) noexcept;
    static void interpolate(const Place& place, const Biquad* const* corners, int count, BiquadCascade& out) noexcept;
    static Place placeAt(const Position& position, int level) noexcept;
    static std::array<std::int64_t, axes> corner(const Place& place, unsigned mask) noexcept;
    static int singleAxis(unsigned moving) noexcept; // the one axis moving, else -1
    static bool hashed(const std::array<std::int64_t, axes>& index) noexcept;
    static std::size_t slotOf(const std::array<std::int64_t, axes>& index) noexcept;
    const Cell* find(const std::array<std::int64_t, axes>& index) const noexcept;
    Cell& cell(const std::array<std::int64_t, axes>& index, const DigitiseGrids& grids, int& sections,
               DesignWorkspace* workspace) noexcept;
    float checkStep(const Cell& low, const Cell& high, int axis, const Place& place, const DigitiseGrids& grids,
                    int& sections, DesignWorkspace* workspace) noexcept;

    FilterSpec key{};
    double rate = 0.0;
    double logFrequency = 0.0; // natural
    double logQ = 0.0;
    bool gainAxis = false;        // shapes without gain ignore the gain
    bool responseChecked = false; // steps checked on the complex response, not the level alone
    int usedLevel = 0;
    std::uint32_t generation = 0; // 0: stands for nothing
    std::uint64_t changes = 1;    // counts the writes to cells and retunings
    std::uint64_t lookups = 0;    // counts the lookups that went through the grids
    int nextFine = 0;             // the ring's oldest cell
    Recent recent;
    std::unique_ptr<Cell[]> cells; // the hashed cells, then the ring
};

// The largest level difference in dB between two cascades on the check grid of grids and around the angles of
// their poles and zeros, both floored at -60 dB.
double cascadeDifferenceDb(const BiquadCascade& a, const BiquadCascade& b, const DigitiseGrids& grids) noexcept;
// The same points, comparing the complex responses: 20 log10(1 + the largest |a / b - 1|), which is the level
// difference where the phases agree and about 0.15 dB per degree where the levels agree.
double cascadeResponseDifferenceDb(const BiquadCascade& a, const BiquadCascade& b, const DigitiseGrids& grids) noexcept;

} // namespace zolt

// A linear program in a handful of unknowns under many inequalities, solved exactly: for minimax fits whose
// result must be the one optimum, reached the same way every time, rather than wherever an iteration stops.
// Pure, stack only.
#pragma once

#include <array>
#include <cstddef>

namespace zolt
{

// Maximise objective . x over x in R^unknowns subject to rows . x <= bound, row by row.
template <std::size_t MaxUnknowns> struct LinearProgramOf
{
    static constexpr int maxUnknowns = static_cast<int>(MaxUnknowns);
    static constexpr int maxRows = 720;

    int unknowns = 0;
    int rows = 0;
    std::array<double, MaxUnknowns> objective{};
    std::array<std::array<double, MaxUnknowns>, static_cast<std::size_t>(maxRows)> row{};
    std::array<double, static_cast<std::size_t>(maxRows)> bound{};

    // Appends a row; false when full.
    bool add(const std::array<double, MaxUnknowns>& coefficients, double rowBound) noexcept;
};

inline constexpr std::size_t smallProgramUnknowns = 7;
inline constexpr std::size_t wideProgramUnknowns = 18;
using SmallLinearProgram = LinearProgramOf<smallProgramUnknowns>;
// For the fits of a whole cascade's poles in its power (up to 16 poles, the gain and the margin): kept apart, as its
// rows take 2.5 times the stack.
using WideLinearProgram = LinearProgramOf<wideProgramUnknowns>;

// The optimum of the program, or false when it has none (infeasible or unbounded) or the solve breaks down. Solved
// as its dual by the revised simplex method, with Bland's rule once a step makes no progress, so that it always
// ends; where rounding breaks that solve down at a degenerate vertex, solved again with the largest pivots among
// tied ratios and its inverse taken afresh. basis, when given, holds the rows that were active at the optimum of a
// program of the same rows before (-1 for none): the solve starts from them where they still make a feasible start,
// which a program solved again with slightly changed rows mostly ends at, and returns the rows active at this optimum.
bool solve(const SmallLinearProgram& program, std::array<double, SmallLinearProgram::maxUnknowns>& x,
           std::array<int, SmallLinearProgram::maxUnknowns>* basis = nullptr) noexcept;
bool solve(const WideLinearProgram& program, std::array<double, WideLinearProgram::maxUnknowns>& x,
           std::array<int, WideLinearProgram::maxUnknowns>* basis = nullptr) noexcept;

} // namespace zolt

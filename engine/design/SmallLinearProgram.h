// A linear program in a handful of unknowns under many inequalities, solved exactly: for minimax fits whose
// result must be the one optimum, reached the same way every time, rather than wherever an iteration stops.
// Pure, stack only.
#pragma once

#include <array>

namespace zolt
{

// Maximise objective . x over x in R^unknowns subject to rows . x <= bound, row by row.
struct SmallLinearProgram
{
    static constexpr int maxUnknowns = 7;
    static constexpr int maxRows = 720;

    int unknowns = 0;
    int rows = 0;
    std::array<double, maxUnknowns> objective{};
    std::array<std::array<double, maxUnknowns>, maxRows> row{};
    std::array<double, maxRows> bound{};

    // Appends a row; false when full.
    bool add(const std::array<double, maxUnknowns>& coefficients, double rowBound) noexcept;
};

// The optimum of the program, or false when it has none (infeasible or unbounded) or the solve breaks down. Solved
// as its dual by the revised simplex method, with Bland's rule once a step makes no progress, so that it always
// ends; where rounding breaks that solve down at a degenerate vertex, solved again with the largest pivots among
// tied ratios and its inverse taken afresh. basis, when given, holds the rows that were active at the optimum of a
// program of the same rows before (-1 for none): the solve starts from them where they still make a feasible start,
// which a program solved again with slightly changed rows mostly ends at, and returns the rows active at this optimum.
bool solve(const SmallLinearProgram& program, std::array<double, SmallLinearProgram::maxUnknowns>& x,
           std::array<int, SmallLinearProgram::maxUnknowns>* basis = nullptr) noexcept;

} // namespace zolt

// Small dense linear systems for the design's fits, on the stack. Pure, allocation-free.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace zolt::linear
{

template <std::size_t N> using Matrix = std::array<std::array<double, N>, N>;

// The row from col down with the largest entry in column col; -1 when that column is zero there (singular).
template <std::size_t N> int pivotRow(const Matrix<N>& a, int col, int n) noexcept
{
    const auto at = [&a, col](int row)
    { return std::abs(a[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)]); };
    int pivot = col;
    for (int row = col + 1; row < n; ++row)
        if (at(row) > at(pivot))
            pivot = row;
    return at(pivot) >= 1e-300 ? pivot : -1;
}

// Solves the n x n system a x = b in place by Gaussian elimination with partial pivoting; false when a pivot
// is too small to divide by.
template <std::size_t N> bool solve(Matrix<N>& a, std::array<double, N>& b, int n) noexcept
{
    const auto u = [](int i) { return static_cast<std::size_t>(i); };
    for (int col = 0; col < n; ++col)
    {
        const int pivot = pivotRow(a, col, n);
        if (pivot < 0)
            return false;
        if (pivot != col)
        {
            std::swap(a[u(pivot)], a[u(col)]);
            std::swap(b[u(pivot)], b[u(col)]);
        }
        for (int row = col + 1; row < n; ++row)
        {
            const double factor = a[u(row)][u(col)] / a[u(col)][u(col)];
            for (int k = col; k < n; ++k)
                a[u(row)][u(k)] -= factor * a[u(col)][u(k)];
            b[u(row)] -= factor * b[u(col)];
        }
    }
    for (int row = n - 1; row >= 0; --row)
    {
        double sum = b[u(row)];
        for (int k = row + 1; k < n; ++k)
            sum -= a[u(row)][u(k)] * b[u(k)];
        b[u(row)] = sum / a[u(row)][u(row)];
    }
    return true;
}

} // namespace zolt::linear

// The grids and the dense check of one design, each built on first use: most designs need one grid or none.
#pragma once

#include "engine/design/DesignWorkspace.h"
#include "engine/design/digitise/DesignCheck.h"
#include "engine/design/digitise/Tracing.h"

#include <optional>

namespace zolt::digitising
{

void fillGrid(MatchGrid& grid, double fs) noexcept;
void fillFitGrid(FitGrid& grid, double fs) noexcept;

// Where the grids and the check of one design are built: the frame that designs, or the caller's workspace.
struct LazyStorage
{
    // Provided, so that a storage on the stack is not cleared as a whole (48 KB) before each design.
    LazyStorage() noexcept {}

    std::optional<DigitiseGrids> grids;
    std::optional<DesignCheck> check;
};

// Grids filled on first use, or taken from the caller when prepared for this rate.
class LazyGrids
{
public:
    // storage: where grids of its own are built, emptied here.
    LazyGrids(double fs, const DigitiseGrids* prepared, std::optional<DigitiseGrids>& storage) noexcept
        : rate(fs), given(prepared != nullptr && prepared->sampleRate == fs ? prepared : nullptr), own(storage)
    {
        own.reset();
    }

    const MatchGrid& match() noexcept
    {
        if (given != nullptr)
            return given->match;
        if (!matchFilled)
            fillGrid(owned().match, rate);
        matchFilled = true;
        return own->match;
    }

    const FitGrid& fit() noexcept
    {
        if (given != nullptr)
            return given->fit;
        if (!fitFilled)
            fillFitGrid(owned().fit, rate);
        fitFilled = true;
        return own->fit;
    }

    const CheckGrid& check() noexcept
    {
        if (given != nullptr)
            return given->check;
        if (!checkFilled)
            fillCheckGrid(owned().check, rate);
        checkFilled = true;
        return own->check;
    }

private:
    DigitiseGrids& owned() noexcept
    {
        if (!own.has_value())
            own.emplace();
        return *own;
    }

    double rate;
    const DigitiseGrids* given;
    std::optional<DigitiseGrids>& own; // built only when needed: most designs use one grid or none
    bool matchFilled = false;
    bool fitFilled = false;
    bool checkFilled = false;
};

// A design's check, built on first use: designs fitted at high rates need none.
class LazyCheck
{
public:
    // storage: where the check is built, emptied here.
    LazyCheck(const AnalogDesign& analog, double fs, LazyGrids& lazyGrids, std::optional<DesignCheck>& storage) noexcept
        : design(analog), rate(fs), grids(lazyGrids), check(storage)
    {
        check.reset();
    }

    const DesignCheck& get() noexcept
    {
        if (!check.has_value())
        {
            check.emplace(design, rate, grids.check());
            check->workspace = workspace;
        }
        return *check;
    }

    DigitiseTrace* trace = nullptr;       // where the pipeline records its candidates, for tests (digitiseTraced)
    DesignWorkspace* workspace = nullptr; // the caller's scratch for the largest stages, or null (DesignWorkspace.h)

private:
    const AnalogDesign& design;
    double rate;
    LazyGrids& grids;
    std::optional<DesignCheck>& check;
};

} // namespace zolt::digitising

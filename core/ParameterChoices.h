// The value sets of the choice parameters, in the order of their choice lists (the stored value is the index),
// and the rules that follow from a band's shape. Constants and pure functions; any thread.
#pragma once

namespace zolt
{

enum ProcessingMode : int
{
    modeZeroLatency = 0,
    modeAnalogPhase = 1,
    modeLinearPhase = 2
};

// The Linear Phase resolution; the Focus resolution takes the first three.
enum Resolution : int
{
    resolutionLow = 0,
    resolutionMedium = 1,
    resolutionHigh = 2,
    resolutionVeryHigh = 3,
    resolutionMaximum = 4
};

enum Character : int
{
    characterClean = 0,
    characterSatin = 1,
    characterTube = 2
};

enum PanMode : int
{
    panLeftRight = 0,
    panMidSide = 1
};

enum BandShape : int
{
    shapeBell = 0,
    shapeLowShelf = 1,
    shapeLowCut = 2,
    shapeHighShelf = 3,
    shapeHighCut = 4,
    shapeNotch = 5,
    shapeBandPass = 6,
    shapeTiltShelf = 7,
    shapeTilt = 8,
    shapeAllPass = 9
};

enum BandPlacement : int
{
    placeStereo = 0,
    placeLeft = 1,
    placeRight = 2,
    placeMid = 3,
    placeSide = 4
};

enum DynamicsTrigger : int
{
    triggerBand = 0,
    triggerCustomRange = 1
};

constexpr bool shapeHasGain(int shape) noexcept
{
    return shape == shapeBell || shape == shapeLowShelf || shape == shapeHighShelf || shape == shapeTiltShelf ||
           shape == shapeTilt;
}

constexpr bool shapeSupportsFocus(int shape) noexcept
{
    return shape == shapeBell || shape == shapeLowShelf || shape == shapeHighShelf;
}

} // namespace zolt

// Every gate, fade and score limit of the digitisation in one table. A score is the largest ratio of digital to
// analog power a check sees, an overshoot counting twice (RatioRange::score): 1 is a perfect match, 1.0116 about
// 0.05 dB either way, 1.12 about 0.25 dB of overshoot or 0.5 dB of shortfall. Shares of fs are of the sample rate.
// "Pinned by" names the design tests that fail when the value alone is moved as said; "Not pinned" says that every
// design suite still passed so moved (the designs change, but within every test's bounds), and why that is safe.
// "the corpus (n)" is DesignCorpusTest: n of its 40 shape and rate cases fail. "The short suites" are the design tests
// without the corpus and the slowest drag, sweep, steep-shelf and ramp tests; "the flat-level survey" is
// zolt_design_corpus --flat-level over the one-section slopes (6 and 12 dB/oct).
#pragma once

#include <numbers>

namespace zolt::digitising
{

// Shares of fs.
// The top of the band a design is held to either way below 24 kHz, the pole frequency from which the matched map is
// prewarped, and the highest a prewarped bilinear candidate is prewarped at. Pinned down (0.432) by
// Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates, DigitiseNearNyquist.*, DigitiseNotchAtClamp.*,
// DigitiseSteepShelves.*, DigitiseWideBands.*, MovingDesignTable.InterpolatedDesignsStayWithinTwentiethOfADecibel*;
// up (0.468) by Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates, both DesignDragContinuity tests, both
// DigitiseFlatLevel tests and five DigitiseNearNyquist tests (BandsKeepTheirAnalogShapeUpTo20kHz,
// OneSectionBandsThatABiquadBringsOnTargetMeetIt, NarrowBoostedBells*, DraggedBands*, SteepLowCutsOfHighQReach*).
constexpr double bandTopShare = 0.45;
// The highest a section's own prewarped bilinear candidate is prewarped at: just below Nyquist, where tan() explodes.
// Pinned both ways (0.40, 0.499; above 0.5 is not allowed) by DigitiseSteepShelves.KeepTheirShapeUpToTheClamp (a
// 72 dB/oct Low Shelf of Q 8 at 21.19 kHz, 44.1 kHz); no other design test moves either way.
constexpr double sectionPrewarpShare = 0.49;
// e^{pT} places a pole pair whose imaginary part lies below this share of Nyquist (above it, the pair is mapped
// another way: its image would fold back). Pinned (0.95) by Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates,
// DigitiseNotchAtClamp.FractionalNotchesHaveNoOvershootBesideTheNotch,
// DigitiseNearNyquist.SteepShelvesAboveTheBandMoveWithoutJumps, the corpus (12).
constexpr double exactPoleReach = 0.999;
// The top of the match grid and of the check grid: just below Nyquist, where every digital curve levels off.
// matchGridTopShare pinned down (0.47) by Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates,
// DigitiseHighRate.WideBandsKeepTheirAnalogShapeUpToNyquist, DigitiseSteepShelves.KeepTheirShapeUpToTheClamp,
// DigitiseNearNyquist.SteepShelvesAboveTheBandMoveWithoutJumps, MovingDesignTable.InterpolatedDesignsStayWithin*, the
// corpus (31); up (0.4999) by DigitiseHighRate.WideBandsKeepTheirAnalogShapeUpToNyquist (a 47 dB/oct Notch of Q 0.1 at
// 12 kHz, 176.4 kHz: 0.7503 dB over for 0.75) and DigitiseTrace.NamesTheCandidateThatWon. checkGridTopShare pinned down
// (0.47) by Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates,
// DigitiseHighRate.WideBandsKeepTheirAnalogShapeUpToNyquist, DigitiseNotchAtClamp.KeepsItsShapeAtEveryQ,
// DigitiseNearNyquist.{BandsKeepTheirAnalogShapeUpTo20kHz, OneSectionBandsThatABiquadBringsOnTargetMeetIt,
// DraggedBandsMoveContinuously}, DigitiseSteepShelves.KeepTheir*UpToTheClamp, DigitiseWideBands.KeepTheirLevel*,
// DigitiseTrace.NamesTheCandidateThatWon, MovingDesignTable.InterpolatedDesignsStayWithin*, the corpus (31); up
// (0.49999) by Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates (a 12.5 dB/oct Low Cut of Q 0.025 at 1 kHz, 48
// kHz: 0.205 dB off at 2.2 kHz, for 0.2), DesignDragContinuity.ContinuousDesignsMoveWithinTheTarget (a 12 dB/oct High
// Cut of Q 0.8 at 15.4 kHz, 44.1 kHz, dragged in Q: a step of 0.31 dB) and
// DigitiseFlatLevel.HeldBelowOneSectionBandsNearNyquist (a 12 dB/oct High Cut of Q 2 at 23.9 kHz, 48 kHz: 0.011 dB
// below).
constexpr double matchGridTopShare = 0.4995;
constexpr double checkGridTopShare = 0.4999;
// The top of the high rates' closed-form fit grid. Not pinned (0.21): from fittedFromRate up, the only rates that
// use it, audibleTopHz caps the grid below this share; any share above 0.16 gives the same grid.
constexpr double fitGridTopShare = 0.25;
// Below this a design's sections are sparse in the refits' points: Nyquist barely changes their level there.
// Pinned up (0.075) by Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates, DigitiseSteepShelves.KeepTheirShape*
// UpToTheClamp, DigitiseNearNyquist.SteepShelvesAboveTheBandMoveWithoutJumps, the corpus (24); down (0.05) by
// Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates (a 12.5 dB/oct Band Pass of Q 1 at 1 kHz, 48 kHz: 0.91 dB
// off at 1.47 kHz, for 0.6) and DesignDragContinuity.RefittedCascadesMoveWithinTheirMeasuredBounds (a 60 dB/oct Bell
// of +30 dB at 1 kHz, 44.1 kHz, dragged in Q from 0.05: a step of 1.58 dB, for 1.55).
constexpr double sparseBelowShare = 1.0 / 16.0;
// The flat level far below the band is looked for up to here (DesignCheck::heldCount), where the level stays
// within heldLevelFlatWithin (1.5 dB, as a decimal logarithm of a power ratio) of its level at 10 Hz.
// heldLevelTopShare pinned down (0.255) by DigitiseSteepShelves.KeepTheirShapeUpToTheClamp, the corpus (1); up
// (0.36) by the corpus (2: Notches of Q 3-12 at the clamp, e.g. 72 dB/oct, Q 12, at 21.39 kHz, 44.1 kHz, 1.41 dB over
// for 0.13). heldLevelFlatWithin pinned down (0.12) by the corpus (4); up (0.18) by the corpus (2: 18 dB/oct Band
// Passes of Q 0.025 at 95-160 Hz, 44.1 and 48 kHz, 0.003 dB beyond their stored figures).
constexpr double heldLevelTopShare = 0.3;
constexpr double heldLevelFlatWithin = 0.15;
// A one-section design holds that level only when its centre lies in the top strip: faded in over this range.
// Guards nothing measurable: moved (heldLevelFromShare 0.41, 0.432, 0.4645; heldLevelFullShare 0.4605, 0.4935,
// 0.517) no test fails, and the corpus settings from 15 kHz up move by 0.004 dB at most.
constexpr double heldLevelFromShare = 0.455;
constexpr double heldLevelFullShare = 0.47;
// From here up, a steep design's check has points between the grid's (DesignCheck::addTopPoints). Pinned up (0.46) by
// Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates, DigitiseNearNyquist.BandsKeepTheirAnalogShapeUpTo20kHz,
// DigitiseSteepShelves.KeepTheirShapeUpToTheClamp, the corpus (14); down (0.336) by the same three and
// DesignDragContinuity.RefittedCascadesMoveWithinTheirMeasuredBounds, DigitiseNotchAtClamp.KeepsItsShapeAtEveryQ,
// DigitiseNearNyquist.SteepLowCutsOfHighQReachTheBestCascade.
constexpr double topPointsFromShare = 0.42;
// A design whose highest section lies above this share is bent by Nyquist: the whole-cascade refit, the steep check
// points and the finishing passes switch on here. Pinned by the corpus (0.068; 1 at least) and by
// DigitiseBounded.AwayFromNyquistStaysCloseToTheFullDesignAndTheAnalogCurve (0.092).
constexpr double cascadeFitAbove = 0.08;
// Where the matched-joint choice and the refinesNearNyquist bound start fading in the refit, as a share of
// cascadeFitAbove (a fifth of an octave below), and where a one-section design's refit starts (a seventh).
// nyquistBendsFrom pinned (0.95) by the corpus (2), and down (0.7) by the corpus (1: a Band Pass of Q 0.025,
// 12 dB/oct, at 67 Hz, 44.1 kHz, 1.031 dB over at Nyquist, stored 0.954), none of the short suites;
// sectionRefitFrom pinned (0.99) by the corpus (11), and down (0.72) by the corpus (10: 6-12 dB/oct Low, High and Tilt
// Shelves at 44.1, 48 and 96 kHz and Band Passes at 96 kHz, e.g. a Low Shelf of +30 dB, Q 40, at 16.5 kHz, 96 kHz,
// 3.0 dB over where 0.06 is stored), none of the short suites.
constexpr double nyquistBendsFrom = 0.87;
constexpr double sectionRefitFrom = 0.9;
// Sections above this share are all refitted together, up to six (refineWhole's free sections). Not pinned (0.30,
// 0.40): steep designs near Nyquist move within the targets, e.g. at 0.40 a -30 dB Bell, Q 3, 60 dB/oct, at
// 21.39 kHz, 44.1 kHz, from 0.006 to 0.47 dB off, and at 0.30 a High Shelf, -30 dB, Q 3, 60 dB/oct, at 17.73 kHz,
// from 0.09 to 0.18 (some settings improve as much).
constexpr double freeAllAbove = 0.35;
// Sections below this share stay out of the refit where they block DC (freeHighest). Pinned up (0.0125) by the corpus
// (4); down (0.008) by the corpus (1: a 12 dB/oct Band Pass of Q 0.5 at 1.08 kHz, 48 kHz, 0.71 dB over at Nyquist for
// 0.061).
constexpr double freeFromShare = 0.01;
// Where the numerators' continuous skirt refit of a design with zeros at DC (a Band Pass) frees its sections and
// starts to come in (freeHighest, secondFreeShare), in place of freeFromShare, and the width of that fade (the second
// free section's natural frequency from the start to this multiple of it; 1.5 elsewhere): six wide Band Passes of 9
// and 12 dB/oct met their figures only with the refit whole, where from freeFromShare over 1.5 its gate stood at
// 0.008-0.74 (a 12 dB/oct Band Pass of Q 0.5 at 1,076 Hz, 44.1 kHz: 0.84 dB over at Nyquist blended in power 0.40 of
// the way, 0.28 refitted). Pinned upward by the corpus (6): from freeFromShare those six fail. Pinned downward by
// BandSound's hand-over glides: from 0.0066 over 1.5 a 9 dB/oct Band Pass of Q 0.71 at rest at 400 Hz took the refit,
// and glided to 100 Hz it bent the tone 2.2 times. The width was not moved on its own.
constexpr double skirtFreeFromShare = 0.0091;
constexpr double skirtFreeWidth = 1.12;
// From this share of the limit above which a design counts as bent by Nyquist (cascadeFitAbove, by its highest
// natural frequency) up to the limit, the several-start refit fades in over the numerators' skirt refit, so that the
// two meet where the first takes over. Pinned down (0.85) by BandSound.ChangesGlideWithoutClicks (the several-start
// refit's minima come back: an 18 dB/oct Band Pass glided 2 kHz to 300 Hz, 48 kHz, bends the tone 2.47 times for
// 1.75). Not pinned up by a test (0.98, 1 where none fades): checked by zolt_design_corpus --continuity 44100 6 and
// 48000 6, where at 1 the 18 dB/oct Band Pass Q drags at 1 kHz step 0.73 dB (0.64 and 0.70 at 0.95).
constexpr double skirtEdgeFrom = 0.95;

// Frequencies in Hz.
// The top of the audible range: above it a check counts a mismatch only a quarter (Region::ultrasonic). Pinned down
// (21 kHz) by Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates, DigitiseNotchAtClamp.KeepsItsShapeAtEveryQ,
// DigitiseNotchAtClamp.FractionalNotchesHaveNoOvershootBesideTheNotch, five DigitiseNearNyquist tests, both
// DigitiseSteepShelves tests, DigitiseWideBands.KeepTheirLevelAcrossTheBandAndStayCloseAboveIt,
// DigitiseTrace.NamesTheCandidateThatWon, MovingDesignTable.InterpolatedDesignsStayWithin*, the corpus (31); up
// (28.8 kHz) by Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates (a 24 dB/oct Bell of +60 dB, Q 1, at 10 kHz,
// 192 kHz: 7.09 dB off at 86.4 kHz, for 6.5) and DigitiseHighRate.WideBandsKeepTheirAnalogShapeUpToNyquist (a 47
// dB/oct Notch of Q 0.1 at 12 kHz, 176.4 kHz: 0.765 dB over for 0.75).
constexpr double audibleTopHz = 24000.0;
// The band's top at rates where bandTopShare lies above audibleTopHz. Pinned up (22 kHz) by
// Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates, the corpus (22); down (16 kHz), where it caps the match
// grid's fit at 44.1 and 48 kHz too (MatchGridFit), by Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates (a
// 12.5 dB/oct Low Cut of Q 0.025 at 1 kHz, 44.1 kHz: 0.206 dB off at 2 kHz, for 0.2),
// DesignDragContinuity.ContinuousDesignsMoveWithinTheTarget (12 dB/oct High Cuts of Q 0.8 at 0.4 fs, 44.1 and 48 kHz,
// dragged in Q: steps of 0.26-0.29 dB), DigitiseTrace.NamesTheCandidateThatWon and
// DigitiseWideBands.KeepTheirLevelAcrossTheBandAndStayCloseAboveIt (a 36 dB/oct Notch of Q 0.025 at 3.6 kHz, 44.1 kHz:
// 1.07 dB off at 19.8 kHz, for 1.05).
constexpr double bandTopAtHighRatesHz = 20000.0;
// The lowest point of the check grid; poles and zeros below it are checked on points of their own. Pinned up (12 Hz) by
// Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates, DigitiseLevelBelowBand.BoostedHighBells*,
// DigitiseNearNyquist.DraggedBandsMoveContinuously, DigitiseNearNyquist.SteepShelvesAboveTheBandMoveWithoutJumps,
// DigitiseSteepShelves.KeepTheirShapeUpToTheClamp, DigitiseWideBands.FollowTheirAnalogCurveBelowTheCheckGrid,
// the corpus (29); down (8 Hz) by DesignDragContinuity.ContinuousDesignsMoveWithinTheTarget,
// DigitiseFlatLevel.HeldBelowOneSectionBandsNearNyquist, DigitiseLevelBelowBand.BoostedHighBellsHoldTheLevelBelowThem,
// Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates, DigitiseWideBands.FollowTheirAnalogCurveBelowTheCheckGrid,
// QuietRamp.TheLengthGivenBendsALowToneLittleAndAFractionOfItMore.
constexpr double checkGridLowest = 10.0;
// From this rate up, sections far below Nyquist are fitted in closed form (digitiseFittedOn): cheap, and close there.
// Not pinned (127.5 kHz, 172.5 kHz): every value between the standard rates 96 and 176.4 kHz puts the same standard
// rates on this path; only a rate in between would change its path.
constexpr double fittedFromRate = 150000.0;
// Zeros below the first (rad/s) are held at e^{zT}; a section with one between the two is blended between held and
// free (withLowZerosHeld). lowZerosHeldBelow pinned up (5 Hz) by the corpus (1 at least); not down (3.2 Hz: 9 dB/oct
// Band Passes at 0.2-0.5 kHz, 44.1 kHz, move by 0.15 dB at most). lowZerosFreeAbove pinned (6.4 Hz) by the corpus (10).
constexpr double lowZerosHeldBelow = 2.0 * std::numbers::pi * 4.0;
constexpr double lowZerosFreeAbove = 2.0 * std::numbers::pi * 8.0;

// Score limits of one section (digitiseMatchedOn).
// A section within 0.02 dB either way is kept as it is. Pinned down (1.0036) by
// Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates; not up (1.0056), though 6 % of the corpus at 48 kHz then
// moves, within the targets (a 72 dB/oct Notch of Q 0.025 at 8.6 kHz from 0.011 to 0.49 dB off).
constexpr double closeEnoughScore = 1.0046;
// Within 0.05 dB either way the iterative refinements, which cost more than everything else, are not tried; a whole
// matched design that close stays without a second candidate, and so does a high-rate design within its probe.
// Pinned up (1.0146) by MovingDesignTable.InterpolatedDesignsStayWithinTwentiethOfADecibelAndNoLessStable; down
// (1.0093) by the corpus (9: 81 settings at 96 and 192 kHz, e.g. 36 dB/oct Low Cuts of Q 12-40 at 22.3 kHz, 96 kHz,
// 0.80 dB over at Nyquist for 0.05).
constexpr double refineAboveScore = 1.0116;
// The sections of a design of several, at 44.1/48 kHz, share between candidates whose scores lie within this ratio
// of each other (SectionMatch::sharedShare), so that a section moves continuously where the best candidate changes.
// Pinned down (1.0003) by DesignDragContinuity.ContinuousDesignsMoveWithinTheTarget (the 24 dB/oct Low Shelf rows,
// 0.31 and 0.33 dB); up not measured beyond the corpus at this width: a one-section design's width fails it.
constexpr double sectionChoiceWidth = 1.003;
// Only shelving designs share so: a design whose level far above stands this far (dB) from its level at DC. Bells
// sharing too had six drag paths larger at 60 dB/oct, 44.1 kHz (4,410 Hz +30 dB Q drag 0.427 to 0.485 dB) and none
// fewer; a shelf this close to flat moves by too little for its choice to be heard.
constexpr double sectionChoiceShelfStepDb = 0.1;
// Above this Gauss-Newton cost on the match grid, the numerator and poles are fitted jointly (refineJoint).
// Pinned up (3.0e-4) by the corpus (14), down (2.03e-4) by
// QuietRamp.TheLengthGivenBendsALowToneLittleAndAFractionOfItMore (a 96 dB/oct Low Shelf of -12 dB, Q 5, stepped from
// 20 to 20.5 kHz, 44.1 kHz, no longer ramps quietly within 20 ms).
constexpr double jointFitAboveCost = 2.5392e-4;
// A first-order numerator whose root lies this close to the unit circle (relative to its coefficients) starts the
// Gauss-Newton fit of its section from its level alone: from the root, the fit went where rounding sent it. Pinned
// down (below 0) by DigitiseNearNyquist.BandPassSectionsJustBelowNyquistStayOnTheirNeighbours (a 36 dB/oct Band Pass of
// Q 12 at 23,047.02129848761 Hz, 48 kHz: 18.5 dB off for 0.33 beside it); the closed form's clamped root lies on the
// circle exactly, so any gap from 0 holds it. Not measured up: a wider gap restarts fits whose root is near the circle.
// The same gap tells a shelf's closed form whose pair of zeros it clamped onto the circle (withImageZerosWhereClamped):
// pinned down (below 0) by the Q 40 shelf rows of DesignDragContinuity.RefittedCascadesMoveWithinTheirMeasuredBounds.
constexpr double rootOnCircleGap = 1e-9;
// The real pole a pair above Nyquist starts from (realPoleBelowNyquist) lies at most this far out: a pair of very
// high Q just above Nyquist would put it on the unit circle. Not pinned (0.9): the Band Pass path of the continuity
// tests, whose pole lies at 0.94, then stays within the target (0.11 dB); no design suite fails, the corpus included.
constexpr double realPoleMost = 0.99;
// That real pole takes the place of poles at the origin as the pair's rise from DC to Nyquist (an amplitude ratio)
// grows from the first (8 dB) to the second (14 dB): a slight rise a numerator alone follows. Pinned (20, 40) by
// DesignDragContinuity.RefittedCascadesMoveWithinTheirMeasuredBounds (a 48 dB/oct Band Pass dragged in Q near Nyquist:
// 0.81 dB); moved together by a fifth either way (2 and 4, 3 and 6), no design suite fails, the corpus included.
constexpr double realPoleRiseFrom = 2.5;
constexpr double realPoleRiseFull = 5.0;

// Score limits of the whole design.
// Above this a design bent by Nyquist is refitted as a whole (refineWhole), faded in over scoreFadeWidth; its fits
// stop at cascadeFitGoodEnough. Pinned (1.14) by Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates,
// DigitiseHighRate.WideBandsKeepTheirAnalogShapeUpToNyquist, DigitiseWideBands.KeepTheirLevelAcrossTheBand*; down
// (1.096) by DigitiseFlatLevel.HeldBelowOneSectionBandsNearNyquist (12 dB/oct High Cuts of Q 2 from 0.47 fs,
// refitted, let the level below go by 0.061 dB) and Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates (a
// 12.5 dB/oct Low Cut of Q 0.025 at 1 kHz, 44.1 kHz: 0.204 dB off at 2 kHz, for 0.2).
// cascadeFitGoodEnough pinned up (1.036) by the corpus (5), down (1.024) by the corpus (1: a 9 dB/oct Band Pass of
// Q 3 at 6.1 kHz, 96 kHz, 0.92 dB over at Nyquist for 0.77).
constexpr double cascadeFitAboveScore = 1.12;
constexpr double cascadeFitGoodEnough = 1.03;
// The whole-cascade refit of a shelf bent by Nyquist fades in by score from cascadeFitAboveScore / refitFadeWidth up to
// cascadeFitAboveScore, where it was switched on whole (0.5 dB for one step wherever the matched form's score crossed
// it); the fade narrows to none as the shelf's step falls (shelfShare), so Bells keep the switch. Low Cuts fade in
// over the whole width at 44.1 and 48 kHz. Pinned down (1.0) by
// DesignDragContinuity.ContinuousDesignsMoveWithinTheTarget (the shelves at 7.7 and 13.1 kHz, the Low Cuts at 6.9
// and 19.8 kHz). Not wider: each design in the fade pays for a refit, and a 48 dB/oct High Shelf of -15 dB, Q 2, at 12
// kHz, 48 kHz (FilterDesignBench) scores 1.103-1.105.
constexpr double refitFadeWidth = 1.01;
// The same refit of a High Cut bent by Nyquist at 44.1 and 48 kHz fades in by score from cascadeFitAboveScore / this
// up to cascadeFitAboveScore, wider than a shelf's: the matched form's score jumps between neighbouring settings
// (a 9 dB/oct High Cut of Q 0.37 at 19,845 Hz, 44.1 kHz: 0.458 to 0.419 dB for a Q step), and over 1 % or 3 % the
// refit's share jumped with it (four paths stepped further, 0.27 to 0.38 dB at 18.5 kHz). No FilterDesignBench case
// reaches it; designs in the fade pay for a refit. Pinned down (1.03) by
// DesignDragContinuity.ContinuousDesignsMoveWithinTheTarget (the 9 dB/oct High Cut at 17.6 kHz; at 1.01 those at 219 Hz
// and 13.2 kHz too); wider not measured.
constexpr double highCutRefitFadeWidth = 1.08;
// The same refit of a Notch (every section's zeros on the axis) at 44.1 and 48 kHz fades in from
// cascadeFitAboveScore up to this times it, where it came in whole. Above the limit, where the refit is made anyway, so
// it costs no time; the blend scores no worse than the design, so every setting in the fade stays within the
// near-Nyquist target. Not pinned by a test: checked by zolt_design_corpus --continuity (Notches at 44.1 and 48 kHz).
constexpr double refitFadeAboveWidth = 1.02;
// The same refit of a Bell at 44.1 and 48 kHz fades in from cascadeFitAboveScore up to this, where it comes in whole;
// where the two lie too far apart to blend, the refit is taken whole at once, as it was above the limit. Switched on
// whole at the limit, a Bell stepped by the matched form's whole error (about 0.49 dB) wherever its score crossed it,
// the most common of Bells' steps near Nyquist (a 24 dB/oct Bell, +22.85 dB, Q 3, at 13,230 Hz, 44.1 kHz: 0.54 dB for
// 0.05 dB of gain). Narrow, above the limit: designs there pay for their refit already, and a matched form whose score
// jumps across the fade lands far from the refit at the fade's foot (faded up to 1.1424, four Bell paths stepped
// further, 0.27 to 0.32 dB at 19.2 kHz; the same ones took the refit whole only from half-way, where they stepped by a
// larger error than at the limit). Pinned down (the limit itself) by the four steep Bell rows of
// DesignDragContinuity.RefittedCascadesMoveWithinTheirMeasuredBounds (0.54, 0.50, 0.49 and 0.50 dB); up by
// zolt_design_corpus --continuity (Bells at 44.1 and 48 kHz).
constexpr double bellRefitFullScore = 1.125;
// A Notch's whole-cascade refit near Nyquist at 44.1 and 48 kHz is fitted once more from its own start, weighed as the
// score (CascadeRefit.cpp), and that result counts this much worse than it scores when it is chosen against the other
// starts': taken by its bare score, results in another minimum barely better led the finishing passes further off
// (DesignCorpus: a 96 dB/oct Notch of Q 3 at 23,322 Hz, 48 kHz, 1.81 dB off for 1.60 stored). The results it is
// needed for score 0.03-0.1 dB against 0.8-4.8 dB, so any margin up to some 0.5 dB keeps them. Pinned down (1.0) by
// the corpus (1: that Notch); up not measured.
constexpr double ownStartMargin = 1.1;
// How far (dB, up to 0.45 fs, times share * (1 - share), as a blend of coefficients bends) a blend of a design and its
// whole-cascade refit may stray from the same share of the way between their levels before the two count as too far
// apart to blend, and the nearer is taken whole. Refits in another minimum blend far off that line while scoring as
// their share would (a 96 dB/oct Low Shelf, -30 dB, Q 3, 44.1 kHz, blended by 0.16 at 8,993 Hz: 0.6 dB from the blend
// a hertz below; 3.2-4.6 here, 0.05 for the blends beside it), while blends toward a refit in the neighbours'
// minimum stay within 0.85 (a 48 dB/oct High Shelf, -10.6 to -10.9 dB, Q 0.5, at 17.6 kHz). Not pinned by a test:
// checked by zolt_design_corpus --continuity, where at 0.1 dB flat that High Shelf's gain path rose from 0.30 to
// 0.36 dB, and without it such Low Shelves at 8.8-9 kHz gained paths over 0.25 dB. The same bounds the stray of the
// cascade fitted between a two-section Band Pass's joint-zero and separate designs; not pinned there by a test alone:
// with neither this bound nor the one on its score (jointFitSlackShare), DesignCorpus failed (12 dB/oct Band Passes of
// Q 0.025 at 3.6-5.6 kHz, 44.1 and 48 kHz, fitted up to 1.87 dB off for 0.001 stored).
constexpr double refitBlendStrayDb = 1.5;
// The share of that stray by which such a fitted cascade may score beyond the same share of the way between the two
// designs' scores (in dB). Not pinned by a test: checked by zolt_design_corpus --continuity 44100 6 12, where bounded
// by the worse of the two scores alone the Band Pass of Q 40 took a fit 0.75 dB off, against 0.77 and 0.17, and its
// frequency path rose from 0.67 to 0.77 dB (0.92 with the whole stray beyond that worse score); at 0.1 it is 0.69.
constexpr double jointFitSlackShare = 0.1;
// Above this after the first refit it is tried again from other starts. Not pinned (1.10, 1.14): it sets cost; at
// 1.10 every steep shelf of DigitiseSteepShelves.KeepTheirShapeUpToTheClamp that moves comes closer (by up to 0.3 dB).
constexpr double retryAboveScore = 1.12;
// Above this the last refits (rounds with reset weights, the sparse and the pole-zero image starts) are tried, the
// image start faded in up to refitImageFade times it. Pinned (1.248) by
// DigitiseNearNyquist.SteepShelvesAboveTheBandMoveWithoutJumps; not down (1.16): no design suite fails, the corpus
// included. refitImageFade guards nothing measurable (1.04, 1.0625): no test fails, and the steep shelves of
// DigitiseSteepShelves.KeepTheirShapeUpToTheClamp move 0.008 dB.
constexpr double refitAboveScore = 1.2;
// A Bell's polish with the score's weights (weighedAsTheScore) fades in from the last refits' limit / this up to the
// limit, its target moving from the design's own level to the analog level. Pinned down (1.0, a gate at the limit) by
// the Bell rows of DesignDragContinuity.RefittedCascadesMoveWithinTheirMeasuredBounds (0.70 and 0.73 dB). Not pinned
// by a test beyond: checked by zolt_design_corpus --continuity (Bell 24/60/72 at 44.1 kHz, 24/60 at 48 kHz), where at
// 1.05 two drag paths grew by more than 0.02 dB and 53 shrank, at 1.2 four grew and 99 shrank, at 1.1 one and 73.
constexpr double bellPolishFadeWidth = 1.1;
constexpr double refitImageFade = 1.05;
// A design still off after every start of the whole-cascade refit is refitted once more from the closed forms with a
// budget of its own (fromClosedFormsAgain), faded in by its score from closedAgainFrom to closedAgainFull times the
// last refits' limit. Without it the Low Shelf rows of Q 40 in DesignDragContinuity.RefittedCascadesMoveWithin-
// TheirMeasuredBounds fail (2.00, 1.51 and 1.40 dB); its place is not pinned (from 1.1 to 1.2 they pass alike), but
// from the limit itself a design at the gate's foot lies within about 0.13 dB of what the restart reaches, and the gate
// opening moves it by little.
constexpr double closedAgainFrom = 1.0;
constexpr double closedAgainFull = 1.1;
// Rounds in a row without gain after which that restart's first fit stops: at the fits' default of two, it stopped in
// the poorer minimum where four more rounds reach the better one (72 dB/oct Low Shelf, -4 dB, Q 40, at 21,609 Hz,
// 44.1 kHz: 1.062 of score for 1.019). Not pinned by a test; more costs only the designs that restart.
constexpr int closedAgainPatience = 4;
// Steep High Cuts at 44.1 and 48 kHz (highCutAgainLeastSections sections or more) take the same restart from the
// closed forms, faded in by score from highCutAgainFromScore to highCutAgainFullScore and faded out by the cutoff from
// highCutAgainFullBelowShare to highCutAgainToShare of fs. Their matched forms lie 3-5 dB off near 0.2-0.35 fs, and
// the first fits from them ended in minima 0.4-0.9 dB off, which one changed from one setting to the next (a 60 dB/oct
// High Cut of Q 0.5 at 11,126 and 11,127 Hz, 44.1 kHz: 0.63 and 0.64 dB of score, 0.89 dB apart at 18.7 kHz); the
// restart reaches 0.03-0.1 dB there. Without it the High Cut rows of
// DesignDragContinuity.RefittedCascadesMoveWithinTheirMeasuredBounds fail (0.85, 0.75 and 0.43 dB). The score gate's
// foot lies at the fits' own cascadeFitGoodEnough; neither it nor the cutoff fade is pinned by a test: checked by
// zolt_design_corpus --continuity, where without the fade its better score near Nyquist came with a worse level up to
// 0.45 fs and Q drags there stepped further (60 dB/oct at 20,286-21,168 Hz, 44.1 kHz: up to 0.44 dB for 0.32). From
// three sections (30 dB/oct) measured alike; High Cuts of one or two sections left as they were (not measured).
constexpr int highCutAgainLeastSections = 3;
constexpr double highCutAgainFromScore = cascadeFitGoodEnough;
constexpr double highCutAgainFullScore = 1.06;
constexpr double highCutAgainFullBelowShare = 0.4;
constexpr double highCutAgainToShare = 0.44;
// Below this a design whose zeros were fitted together stays as it is (digitiseJointly). Pinned down (1.16) by
// DigitiseNearNyquist.DraggedBandsMoveContinuously; not up (1.248).
constexpr double jointAloneBelowScore = 1.2;
// Every score gate fades in from its limit / scoreFadeWidth to its limit * scoreFadeWidth (2 % of score), so that a
// dragged band moves continuously. Pinned down (1.016) by the corpus (5), up (1.024) by
// DigitiseFlatLevel.HeldBelowOneSectionBandsNearNyquist (12 dB/oct High Cuts of Q 2 at 0.47 fs: 0.011 dB below).
constexpr double scoreFadeWidth = 1.02;
// A one-section design scoring this far off is refitted in its smallest largest error wherever it lies, fully from
// the target (0.5 dB over or 1 dB short, a score of 10^0.1) on: below the range where Nyquist bends a section, a
// steep skirt still meets the floor near it. Pinned up (10^0.12, 0.6 dB over or 1.2 dB short) by
// DigitiseBelowNyquistBend.OneSectionHighCutsMeetTheTarget (12 dB/oct High Cuts at 0.67-3.6 kHz, every Q, 44.1 and
// 48 kHz, left unrefitted: up to 1.01 dB off for 0.85) and Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates
// (a 6 dB/oct High Cut of Q 0.025 at 1 kHz, 48 kHz: 0.353 dB off at 8.8 kHz for 0.35); not down (10^0.08): no
// design suite fails, the corpus included.
constexpr double offTargetScore = 1.2589254117941673 / scoreFadeWidth;
// The same for a Bell's section (levelStepShare), faded in from a quarter of a dB (10^0.025) of score to 1 dB (10^0.1):
// its matched form's choices flip between neighbouring settings, and its score with them by 5 % (a Bell of -30 dB,
// Q 0.025, at 99.6 Hz, 44.1 kHz: 1.22, 1.28, 1.23 a tenth of a hertz apart), which across a fade of 2 % let the
// refit, up to 1 dB closer, come and go: 0.60 dB at 96 Hz at offTargetScore, 0.38 dB at 2.2 kHz for a step from
// 61.9 Hz at 0.5 dB, on the corpus's drag paths. Not pinned by a test: moved together by a fifth either way (10^0.02
// and 10^0.08, 10^0.03 and 10^0.12), no design suite fails, the corpus included.
constexpr double offTargetWithZerosFrom = 1.0592537251772889;
constexpr double offTargetWithZerosFull = 1.2589254117941673;
// A one-section design's pole Q from which the refit comes in whatever its score, faded in from the first.
// sectionRefitQFrom pinned down (2.4) by the corpus (1); up (3.45) no corpus setting moves. sectionRefitQFull not
// pinned (3.4, 4.8): at 4.8, 12 dB/oct Bells of +6 dB, Q 3, at 15-16 kHz, 44.1 kHz, rise 0.03-0.04 dB above.
constexpr double sectionRefitQFrom = 3.0;
constexpr double sectionRefitQFull = 4.0;
// The last refits' limit (refitAboveScore) for shelves whose band reaches 0.45 fs below audibleTopHz (44.1 and 48 kHz)
// and whose zeros the fit moves, centred from lastRefitsLowFrom times cascadeFitAbove up: as low as the first fits'
// own goal (cascadeFitGoodEnough), falling smoothly to it from cascadeFitAbove, and with the step between the level at
// DC and far above from lastRefitsShelfFromDb to lastRefitsShelfFullDb. The first fits end, at isolated settings, in
// a minimum far poorer than their neighbours' (a 96 dB/oct High Shelf, +9 dB, Q 5, 44.1 kHz: 1.19 at 18,830 Hz, 1.01
// on either side, 0.7 dB apart far below the band), and only the later starts find the neighbours' again; a steep
// shelf gliding there bent a low tone 2.3 times. Not for designs with zeros held in place (Low Cuts, Band Passes,
// Notches): their later starts landed in another minimum from one setting to the next (a 96 dB/oct Low Cut, Q 5, at
// 19.0 and 19.1 kHz, 44.1 kHz, no longer ramped quietly within 20 ms). Not for Bells and High Cuts: the later starts
// cost their designs from 6 kHz up a quarter more time. Not at higher rates, where the check counts the range near
// Nyquist a quarter: there the later starts traded the band for it (a 24 dB/oct Low Shelf, -30 dB, Q 40, at 29 kHz,
// 96 kHz: 0.65 dB over at Nyquist for 0.24). refitAboveScoreToNyquist pinned up (1.05) by
// DesignDragContinuity.RefittedCascadesMoveWithinTheirMeasuredBounds (a 72 dB/oct Low Shelf dragged at 20.4 kHz:
// 0.27 dB); down (1.024) no design suite fails, the corpus included: it only costs time (none seen in
// FilterDesignBench at 1.03). lastRefitsLowFrom not pinned (1.25, 3.0): the drag, ramp and steep shelf suites and
// the shelf glides do not move. lastRefitsShelfFromDb and lastRefitsShelfFullDb, which fade the limit in with a
// shelf's gain, away from Bells, not pinned: moved together by a fifth either way (0.8 and 2.4 dB, 1.2 and 3.6 dB),
// no design suite fails, the corpus included.
constexpr double refitAboveScoreToNyquist = 1.03;
constexpr double lastRefitsLowFrom = 2.0;
constexpr double lastRefitsShelfFromDb = 1.0;
constexpr double lastRefitsShelfFullDb = 3.0;

// The one-section minimax holds the level at DC, the flat level far below a band, within dcHeldWithin (0.0004 dB):
// left free, it spreads its error there (a Bell of +6 dB, Q 1, at 12 kHz, 44.1 kHz, read 0.23 dB low at 20 Hz). A
// section whose poles' Q lies above dcFreeFromQ cannot follow a resonance near Nyquist and keep that level too: the
// level is let go, wholly from dcFreeFullQ (a High Shelf of Q 20 at 12 kHz, 44.1 kHz, held, stood 5.3 dB off its
// analog curve for 3.6 free); and so it is for a section whose natural frequency lies from dcHeldBelowShare to
// dcFreeAboveShare of fs (a Bell of -30 dB, Q 12, at 23.7 kHz, 48 kHz, held, overshot by 1.40 dB for 0.92 free).
// Pinned by DigitiseLevelBelowBand.*, DesignCorpus.* as a whole; moved alone by a fifth either way (dcHeldWithin
// 0.8e-4, 1.25e-4; dcFreeFromQ 1.6, 2.4; dcFreeFullQ 2.4, 3.6), none of the short suites fails.
constexpr double dcHeldWithin = 1e-4;
constexpr double dcFreeFromQ = 2.0;
constexpr double dcFreeFullQ = 3.0;
// The section fit (heldAtDc) holds the level at DC and its slope for sections whose natural frequency lies below
// the first share of fs, and lets them go by the second. Pinned by
// DigitiseNearNyquist.SteepShelvesAboveTheBandMoveWithoutJumps (a High Shelf of Q 17.7, 96 dB/oct, at 22 kHz,
// 48 kHz: held, a drag step of 1.004 dB) and DigitiseNearNyquist.DraggedBandsMoveContinuously. dcFitHeldBelowShare
// down (0.30) fails DigitiseFlatLevel.HeldWithinAHundredthOfADecibel (6 dB/oct High Shelves of -6 dB at 21.7 kHz,
// 44.1 kHz: 0.068 dB; 12 dB/oct Bells and High Shelves at 0.3-0.35 fs lose up to 0.1 dB below); dcFitFreeAboveShare
// down (0.36) none of the short suites (12 dB/oct Bells of +6 dB, Q 0.5-0.71, at 0.36-0.37 fs lose up to 0.14 dB
// below, a band neither DigitiseFlatLevel test sweeps).
constexpr double dcFitHeldBelowShare = 0.35;
constexpr double dcFitFreeAboveShare = 0.38;
// A section whose level far above differs from its level at DC by this much (1 dB, as the natural logarithm of a
// power ratio), a shelf's, keeps its fitted numerator free (heldAtDc): held, a Low Shelf of +30 dB, Q 0.5, at 11 kHz,
// 44.1 kHz, strayed 0.42 dB from its analog curve for 0.07 free. Moved alone (shelfStepBelow 0.8, 1.2 dB;
// dcHeldBelowShare 0.40, 0.465; dcFreeAboveShare 0.455, 0.49), none of the short suites fails.
constexpr double shelfStepBelow = 0.2302585;
constexpr double dcHeldBelowShare = 0.45;
constexpr double dcFreeAboveShare = 0.47;
// The level at DC is held where the analog level is flat from DC to checkGridLowest within the first (0.005 dB, as
// the natural logarithm of a power ratio), and let go by the second (0.05 dB) (flatToDc).
// dcFlatWithin moved alone (0.004, 0.006 dB), none of the short suites fails; dcFlatBeyond not pinned (0.04, 0.06 dB):
// no design suite fails, the corpus included.
constexpr double dcFlatWithin = 0.00115;
constexpr double dcFlatBeyond = 0.0115;
// The closed form of a section whose level at DC is held matches the level at Nyquist where the analog level from
// 0.45 fs to Nyquist is flat within the first (0.01 dB, as the natural logarithm of a power ratio), the slope at DC in
// its place from the second (0.1 dB) (holdClosedFormAtDc): a Bell far below Nyquist then holds its level above the
// band, and one near it the level below. Pinned by DigitiseLevelBelowBand.* as a whole; moved together by a fifth
// either way (0.008 and 0.08 dB, 0.012 and 0.12 dB), no design suite fails, the corpus included.
constexpr double nyquistFlatWithin = 0.0023;
constexpr double nyquistFlatBeyond = 0.023;
// Where the one-section minimax holds a Bell's slope at DC, it takes it between DC and this frequency (Hz): far
// enough below any band that the chord is the slope. Pinned by DigitiseLevelBelowBand.* as a whole; moved by a fifth
// either way (0.8, 1.2 Hz), no design suite fails, the corpus included.
constexpr double slopeProbeHz = 1.0;
// The one-section minimax holds a Bell's slope at DC for sections whose natural frequency lies below the first share
// of fs, and lets it go by the second: held, a Bell of -30 dB, Q 12, at 18.8 kHz, 44.1 kHz, overshot by 0.60 dB for
// 0.13 free. Pinned by DesignCorpus.*, DigitiseLevelBelowBand.*. Moved together: down by a fifth (0.296, 0.336)
// fails DigitiseLevelBelowBand.BoostedHighBellsHoldTheLevelBelowThem (Bells of +6 dB, Q 1, at 13.9-16.2 kHz,
// 44.1 kHz, and 15.1-17.7 kHz, 48 kHz, let go: up to 0.066 dB off an octave below the skirt, for 0.025); up (0.444,
// 0.49) no design suite fails, the corpus included.
constexpr double dcSlopeHeldBelowShare = 0.37;
constexpr double dcSlopeFreeAboveShare = 0.42;
// The sections of a shelf or of a design of several hold the level at DC (heldAtDc) where the analog level is within
// the first (0.1 dB, as the natural logarithm of a power ratio) of 0 dB from DC up to flatBelowProbeHz, and let it go
// by the second (0.2 dB) (flatAtUnityBelow): only there does a flat level reach up from 20 Hz. Pinned by
// DigitiseFlatLevel.*, DesignCorpus.* (a Notch of Q 0.025, 60 dB/oct, at 1.8 kHz, 48 kHz, held: 1.04 dB off for 1.03).
// flatBelowWithin and flatBelowBeyond moved together down by a fifth (0.08, 0.16 dB) fail
// DigitiseFlatLevel.HeldWithinAHundredthOfADecibel (6 dB/oct High Cuts of Q 0.5 near 270 Hz, 44.1 kHz, let go:
// 0.011 dB off below the band); up (0.12, 0.24 dB) no design suite fails, the corpus included. flatBelowProbeHz down
// (32 Hz) fails the corpus (1: that Notch at 1.81 kHz, held: 1.032 dB off for 1.021), up (48 Hz)
// HeldWithinAHundredthOfADecibel (6 dB/oct High Cuts of Q 0.5 near 270 Hz, 44.1 kHz, let go: 0.039 dB).
constexpr double flatBelowProbeHz = 40.0;
constexpr double flatBelowWithin = 0.023025850929940458;
constexpr double flatBelowBeyond = 0.046051701859880916;
// Likewise the level far above, held at Nyquist, from this share of fs up (flatAtUnityAbove): half of 0.45 fs. Not
// pinned (0.18, 0.27): no design suite fails, the corpus included.
constexpr double flatAboveProbeShare = 0.225;
// The sections of a design of several hold their level (heldAtDc) where their natural frequency lies below the first
// share of fs, and let it go by the second: held nearer Nyquist, the matched design strays further from its analog
// curve there and is refitted as a whole more often (held up to 0.35 fs, a 48 dB/oct High Shelf of -15 dB, Q 2, at
// 12 kHz, 48 kHz, took 3.5 times as long; up to 0.2-0.25 fs, 1.3 times, and a 96 dB/oct Bell at 15 kHz 1.2 times).
// Pinned by FilterDesignBench, DigitiseFlatLevel.*. Moved together down by a fifth (0.08, 0.1):
// DigitiseFlatLevel.HeldWithinAHundredthOfADecibel fails (24 dB/oct High Shelves of +15 dB, Q 10, at 3.4-3.8 kHz,
// 44.1 and 48 kHz, 0.059 dB off below the band; 24 dB/oct Notches of Q 0.5 at 2.2 kHz, 0.026 dB); up (0.12, 0.15)
// no design suite fails, the corpus included (the cost above is what pins that side).
constexpr double severalHeldBelowShare = 0.1;
constexpr double severalFreeAboveShare = 0.125;

// Iteration budgets of the whole-cascade refit. cascadeFitIterations pinned down (34) by the corpus (1); not up (48):
// no design suite fails, the corpus included (more only costs time). cascadeRefitRounds pinned down (17) by the corpus
// (5); up (24) by the corpus (3: Low Cuts of Q 40, 36-72 dB/oct, at 19.3-21.1 kHz, 44.1 and 48 kHz, up to 0.23 dB
// beyond their stored deviation, and a 60 dB/oct Notch of Q 12 at 23.3 kHz, 48 kHz). Not pinned (17; 24, where no
// design suite fails, the corpus included): cascadeRefitIterations, one start of several of which the best is kept.
// smoothFitIterations, a one-section design's continuous refit near Nyquist (see refineWhole), guards nothing
// measurable: moved (15, 17, 25) no test fails, and at 15 no corpus setting at 44.1 kHz from 12 kHz up moves; more only
// costs time. skirtFitIterations, the numerators' continuous refit of a skirt far below Nyquist
// (refineWholeSmoothly), pinned up (18) by Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates (a 12.5 dB/oct
// Band Pass of Q 1 at 1 kHz, 48 kHz: 0.609 dB off at 1 kHz for 0.6) and BandSound.ChangesGlideWithoutClicks (an
// 18 dB/oct Band Pass glided 2 kHz to 300 Hz bends the tone 2.11 times for 1.75); down (10) by
// BandSound.ChangesGlideWithoutClicks (9 dB/oct at 48 kHz: 1.91 times, 18 dB/oct: 2.51).
constexpr int cascadeFitIterations = 40;   // every start together
constexpr int cascadeRefitIterations = 20; // the refit from real poles paired anew
constexpr int cascadeRefitRounds = 20;     // the last refits' rounds of three iterations
constexpr int smoothFitIterations = 20;    // a one-section design's continuous refit
constexpr int skirtFitIterations = 14;     // a skirt's continuous refit far below Nyquist
// A free section's poles outside the fit's margin are drawn inward by this factor until they are inside. Pinned down
// (0.9994) by the corpus (5), up (0.9996) by the corpus (1: a 9 dB/oct Band Pass of Q 0.025 at 1.08 kHz, 192 kHz,
// 0.514 dB over at Nyquist for 0.497).
constexpr double freePoleShrink = 0.9995;
// The numerators' continuous skirt refit (refineWholeSmoothly) moves its points' weights by Lawson's factor raised to
// this power: taken whole, the weights swung from round to round, and the fit ended 0.6-1.0 dB off by turns between
// settings 0.3 % apart (a 9 dB/oct Band Pass of 1 kHz, Q 0.300-0.320, 48 kHz; softened, 0.69-0.72). Pinned up (0.6)
// by Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates (a 12.5 dB/oct Band Pass of Q 1 at 1 kHz, 48 kHz:
// 0.612 dB off for 0.6) and BandSound.ChangesGlideWithoutClicks (the 18 dB/oct Band Pass glide: 1.91 times for 1.75);
// whole (1) DesignDragContinuity.ContinuousDesignsMoveWithinTheTarget fails too (0.47 dB). Not pinned down
// (0.4): the drag, sweep and glide tests above and the corpus at 44.1 and 48 kHz pass.
constexpr double skirtLawsonPower = 0.5;

// Score weights (RatioRange).
// An overshoot counts twice a shortfall in dB beyond this factor (10^-0.005, 0.05 dB). Pinned up (0.06 dB) by the
// corpus (25), down (0.04 dB) by DesignDragContinuity.ContinuousDesignsMoveWithinTheTarget (a 12 dB/oct High Cut of
// Q 0.8 at 15.4 kHz, 44.1 kHz, dragged in Q: a step of 0.34 dB), DigitiseFlatLevel.HeldBelowOneSectionBandsNearNyquist
// (a 12 dB/oct High Cut of Q 2 at 23.9 kHz, 48 kHz: 0.031 dB below) and
// Digitise.SweepOverShapesSlopesFrequenciesQsGainsAndRates (a 12.5 dB/oct Low Cut of Q 0.025 at 1 kHz, 48 kHz:
// 0.206 dB off at 2.2 kHz, for 0.2).
constexpr double overshootFreeFactor = 0.98855309;
// The flat level far below the band counts beyond heldLevelFree (1 dB); holdLevel refits a design off by more,
// faded in up to heldLevelRefitFull (1.2 dB). heldLevelFree pinned up (1.03 dB) by
// DigitiseNearNyquist.SteepShelvesAboveTheBandMoveWithoutJumps, down (0.8 dB) by the corpus (2: 18 dB/oct Band Passes
// of Q 0.025 at 190-226 Hz, 44.1 and 48 kHz, up to 0.06 dB beyond their stored figures). heldLevelRefitFull pinned
// down (1.1 dB) by the corpus (1); not pinned up (1.25 dB): the refit then comes in over a wider range.
constexpr double heldLevelFree = 1.2589254117941673;      // 10^0.1
constexpr double heldLevelRefitFull = 1.3182567385564072; // 10^0.12
// A Notch's design is refitted on the points beside its notch once they see this much more than the plain check,
// faded in from 0.5 to 0.75 dB of score (finish). Neither is pinned (notchRefitFrom 1.10, 1.156; notchRefitFull
// 1.161, 1.226): of the corpus at 44.1 kHz from 3 kHz up only three Notches move (18 dB/oct, Q 12, at the clamp),
// by 0.044 dB below 0.45 fs and 0.28 to 0.07 dB above at notchRefitFrom 1.10, by 0.007 dB at notchRefitFull 1.226.
constexpr double notchRefitFrom = 1.122018454;
constexpr double notchRefitFull = 1.188502227;

// The one-section minimax refit (minimaxSection): above the band the level stays within 15 dB of the analog one; a
// shortfall there counts by half, and beyond 0.1 dB by a twelfth where that is less. lowestAbove pinned up (-13 dB) by
// the corpus (1 at least), not down (-17 dB). shortfallShareAbove pinned down (0.4) by
// DigitiseNearNyquist.OneSectionBandsThatABiquadBringsOnTargetMeetIt, the corpus (6); up (0.6) by the same test (a Low
// Shelf of +6 dB and a High Shelf of -6 dB, Q 20, at 17.96 kHz, 48 kHz: 0.50007 dB over for 0.5). shortfallShareBeyond
// pinned up (1/10) by the corpus (14); down (1/15) by DesignDragContinuity.ContinuousDesignsMoveWithinTheTarget (a 12
// dB/oct High Cut of Q 0.8 at 19.2 kHz, 48 kHz, dragged in Q: a step of 0.28 dB). shortfallBeyondAbove pinned down
// (0.08 dB) by the corpus (1 at least), up (0.12 dB) by
// DesignDragContinuity.RefittedCascadesMoveWithinTheirMeasuredBounds.
constexpr double lowestAbove = 0.031622776601683791; // -15 dB
constexpr double shortfallShareAbove = 0.5;
constexpr double shortfallShareBeyond = 1.0 / 12.0;
constexpr double shortfallBeyondAbove = 0.023025850929940458; // 0.1 dB, as the natural logarithm of a power ratio
// Its peaks between the check's points near a resonance (refitHiddenPeaks): sampled at hiddenPeakSamples points over
// hiddenPeakSpanQ / pole Q octaves either side of the natural frequency (at most hiddenPeakSpanMost), up to
// hiddenPeakTop of Nyquist; refitted where they stand above the fit's error by hiddenPeakFrom (0.01 dB), in full from
// hiddenPeakFull (0.03 dB), as natural logarithms of a power ratio. Without this refit
// DigitiseNearNyquist.NarrowBoostedBellsOfOneSectionReachTheBestBiquad fails (up to 0.79 dB above); so it does with
// hiddenPeakSamples down (19) and hiddenPeakSpanQ either way (1.2, 1.8). None of the short suites fails with
// hiddenPeakSamples up (30; it costs time), hiddenPeakSpanMost (0.8, 1.25), hiddenPeakTop (0.999, 0.99975),
// hiddenPeakFrom (0.008, 0.012 dB) or hiddenPeakFull (0.024, 0.036 dB).
constexpr int hiddenPeakSamples = 24;
constexpr double hiddenPeakSpanQ = 1.5;
constexpr double hiddenPeakSpanMost = 1.0;
constexpr double hiddenPeakTop = 0.9995;
constexpr double hiddenPeakFrom = 0.0023025851;
constexpr double hiddenPeakFull = 0.0069077553;
// That refit is taken only as it brings the section on the target (0.5 dB above, 1 dB below, as the fit counts them):
// out of reach, it balances the two and trades one for the other. In full up to hiddenPeakOnTargetFrom, none from
// hiddenPeakOnTarget. Without this gate the corpus fails (7 shapes and rates: Band Passes of Q 40 and steep shelves
// off the target traded overshoot for a few thousandths of a dB of deviation beyond their figures). Down (both to
// 0.9 dB, or hiddenPeakOnTargetFrom alone) NarrowBoostedBellsOfOneSectionReachTheBestBiquad fails; up (both to 1.1
// dB, or hiddenPeakOnTarget alone) none of the short suites.
constexpr double hiddenPeakOnTarget = 0.2325611;
constexpr double hiddenPeakOnTargetFrom = 0.2279559;
// The flat level at 0 dB far below and far above the band, held by that refit (MinimaxRefit::fitted): at its points
// whose analog level lies within flatHeldDeparture (0.03 dB, as the natural logarithm of a power ratio) of the level at
// DC or far above (flatFarAboveRates times fs), none from flatFreeDeparture (0.06 dB), and only up to the first point
// from that side to depart by as much: an octave inside the 0.1 dB skirt of a 12 dB/oct band the level departs by
// 0.025 dB. An error there counts flatHeldWeight times beyond flatHeldWithin (0.005 dB): a section on the target
// stays within 0.009 dB. The held fit is taken in full where its score stays below flatHeldScoreFrom (0.9 dB), none
// from flatHeldScoreTo (0.99 dB); in full where the hold costs up to flatHeldCostFrom (0.1 dB) of score, none from
// flatHeldCostTo (0.2 dB), as costOfHold bounds it: held at any cost on the target, Bells of +15 dB, Q 5, at 16-17
// kHz, 44.1 kHz, stood 0.9 dB above their analog curve for 0.25 free. Let go for sections whose natural frequency
// (where only the level below is held, the lower of the poles' and the zeros') lies from flatHeldBelowShare to
// flatFreeAboveShare of fs, or whose pole Q from flatHeldBelowQ to flatFreeAboveQ:
// held up to 0.49 fs and at every Q, without the bound of its cost, High Shelves of Q 20 at 17.4 kHz, 44.1 kHz, swept
// in Q, jumped by 0.74 dB, and Bells of +15 dB, Q 10, at 15.9 kHz dragged by 0.50 dB. Pinned by
// DigitiseFlatLevel.{HeldWithinAHundredthOfADecibel, HeldBelowOneSectionBandsNearNyquist},
// DigitiseNearNyquist.{DraggedBandsMoveContinuously, NarrowBoostedBellsOfOneSectionReachTheBestBiquad},
// DesignDragContinuity.*, DesignCorpus.*. Measured one at a time: flatHeldCostFrom down (0.08 dB) fails both
// DigitiseFlatLevel tests (High Cuts of Q 1 at 14.6-16 kHz, High Shelves of +15 dB, Q 10, at 3.2-3.4 kHz: up to
// 0.017 dB), up (0.12 dB) DesignDragContinuity.ContinuousDesignsMoveWithinTheTarget (a High Cut of Q 0.8 at 17.6
// kHz, 44.1 kHz, dragged in Q: a step of 0.31 dB).
// flatHeldCostTo no test either way: up (0.24 dB) the hold binds a little longer; down (0.16 dB) it lets go sooner
// where it costs most, a trade (High Shelves of Q 5-10 above 5 kHz: up to 0.71 dB below for 0.44, the band closer).
// flatHeldBelowShare down (0.40) fails HeldBelowOneSectionBandsNearNyquist (Bells of +15 dB to 0.45 fs: 0.017 dB),
// up (0.465) the corpus (1: a Bell of -30 dB, Q 40, at 22.3 kHz, 48 kHz, held, overshoots by 1.50 dB);
// flatFreeAboveShare down (0.455) no test, up (0.49) the same corpus setting (1.01 dB). flatHeldScoreTo up (1.19
// dB) fails HeldBelowOneSectionBandsNearNyquist (a Bell of +15 dB, Q 1, at 19.6 kHz, 44.1 kHz: 0.032 dB); down
// (0.92 dB, above the first) and flatHeldScoreFrom (0.72, 0.97 dB) no test;
// nor flatHeldBelowQ (8.4, 12.6: no test), flatFreeAboveQ down (11.5: no test), flatHeldDeparture (0.024, 0.036 dB),
// flatFreeDeparture (0.048, 0.072 dB), flatFarAboveRates (80, 125), flatHeldWithin (0.004, 0.006 dB), or
// flatHeldWeight down (200); up (312) it fails HeldBelowOneSectionBandsNearNyquist (a High Cut of Q 0.71 at 9.3 kHz,
// 48 kHz: 0.012 dB). flatFreeAboveQ up (17.5) fails DigitiseNearNyquist.DraggedBandsMoveContinuously (a High Shelf
// of -6 dB, Q 20, at 17.4 kHz, 44.1 kHz, dragged in gain: a step of 0.23 dB).
constexpr double flatHeldDeparture = 0.0069077553;
constexpr double flatFreeDeparture = 0.0138155106;
constexpr double flatFarAboveRates = 100.0;
constexpr double flatHeldWithin = 0.0011512925;
constexpr double flatHeldWeight = 250.0;
constexpr double flatHeldScoreFrom = 0.2072327;
constexpr double flatHeldScoreTo = 0.2279559;
constexpr double flatHeldCostFrom = 0.023025851;
constexpr double flatHeldCostTo = 0.046051702;
// The held fit is let go too where it scores above the free fit by more than flatHeldCostTo, fully from
// heldShortOfFreeFull (0.6 dB): there its search fell short of the optimum (a High Cut of Q 0.0327 at 22,080 Hz, 48
// kHz, held 0.78 dB for 0.08 free, was taken by half). Pinned down (flatHeldCostTo as its end, from flatHeldCostFrom)
// by the drag paths of the corpus (High Shelves of -30 dB dragged in Q at 21.6 kHz, 44.1 kHz, and 22-23 kHz, 48 kHz:
// 0.255-0.259 dB); up no further than the 0.16 (0.7 dB) by which that short search ends above the free fit, which
// DesignDragContinuity.ContinuousDesignsMoveWithinTheTarget then sees taken in part.
constexpr double heldShortOfFreeFull = 0.13815510558;
constexpr double flatHeldBelowShare = 0.45;
constexpr double flatFreeAboveShare = 0.47;
constexpr double flatHeldBelowQ = 10.5;
constexpr double flatFreeAboveQ = 14.0;
// The programs that bound what the hold costs (costOfHold): at 2 the Bells of +15 dB, Q 5, at 17-19 kHz stood up to
// 0.004 dB further above than NarrowBoostedBellsOfOneSectionReachTheBestBiquad allows; at 3
// DesignDragContinuity.ContinuousDesignsMoveWithinTheTarget fails (a High Cut of Q 0.8 at 15.4 kHz, 44.1 kHz, dragged
// in Q: a step of 0.27 dB). Not pinned up (5): the level below High Shelves of Q 5-10 moves by up to 0.008 dB.
constexpr int costProbeSteps = 4;
// A held fit whose flat error counts less than this share of its score leaves the hold unbound: it costs nothing, and
// its cost is not looked for. Not pinned (0.85, 0.999): it only spares the cost probe's programs where they would
// find none (at 0.85 no design of the flat-level survey moves; at 0.999 three come a thousandth of a dB closer).
constexpr double flatUnboundShare = 0.99;

// The minimax cascade of a design whose zeros all lie at DC (offerDcZeroMinimax) is offered where its highest natural
// frequency lies above the first share of fs, in full from the second: above, the whole-cascade refit of a steep Low
// Cut of high Q ends in local minima up to 0.83 dB beyond the best cascade; below, it comes within 0.011 dB, as does
// the minimax, so that their blend does too. Pinned as a pair by
// DigitiseNearNyquist.SteepLowCutsOfHighQReachTheBestCascade: moved up together (0.444 and 0.448 or 0.452), Low Cuts
// of Q 20-40 at 21.4-21.5 kHz, 48 kHz, blended, stand up to 0.06 dB beyond the best cascade. Not pinned singly (0.436
// and 0.452 each pass) nor down (0.415 passes: the lowest corpus setting it reaches is a Low Cut of Q 12 at 0.438 fs);
// every design it reaches pays for the minimax (3-7 % more design time from 0.435 to 0.448 fs).
constexpr double dcZeroMinimaxFromShare = 0.43;
constexpr double dcZeroMinimaxFullShare = 0.44;
// The program of that minimax grants the score's first 0.05 dB of overshoot (overshootFreeFactor) only from the first
// of these shares of fs, in full from the second; below it finds the best box [analog - 2s, analog + s], the trade the
// refit's designs make there. Pinned by the corpus (2): granted from 0.43 (in full from 0.44), a Low Cut of Q 40 at
// 19,612 Hz, 44.1 kHz, stands 0.012 dB over its stored overshoot; granted nowhere, a Low Cut of Q 12 at 22,013 Hz,
// 48 kHz, 0.016 dB beyond its stored deviation.
constexpr double dcZeroOvershootFreeFromShare = 0.444;
constexpr double dcZeroOvershootFreeFullShare = 0.452;
// The minimax comes in by its gate once it scores better than the design by this much in the score's logarithm (1 %),
// by a smooth step from as much worse. Pinned up (0.0995) by DigitiseNearNyquist.SteepLowCutsOfHighQReachTheBestCascade
// (Low Cuts of Q 30-40 at 21.5-24 kHz beyond the best cascade) and the corpus (2) (a Low Cut of Q 12 at 21,698 Hz,
// 48 kHz, 0.003 dB over its stored overshoot); not pinned down: it only narrows the step.
constexpr double dcZeroMinimaxChoiceWidth = 0.00995;
// A spectral factor of more than four poles (a steep Low Cut's whole cascade) is taken only where its power stays
// within this share of the series (4e-5 dB) at every point of a grid of so many intervals over half the circle;
// elsewhere the minimax is refused and the design keeps its refit. Pinned by
// SpectralFactor.WideFactorsHaveTheSeriesPower (the factors of random and near-degenerate series pass, and one whose
// series rounding moves by 0.7 % is refused).
constexpr double spectralFactorTolerance = 1e-5;
constexpr int spectralFactorCheckPoints = 1024;
// The minimax of more than four poles holds their power within this factor of the analog poles' at frequencies far
// below the band (from 1e-4 fs), where the check's floor hides every error and the program spent a pole near DC on the
// band. Pinned up by DigitiseNearNyquist.BandsThatBlockDcKeepFallingTowardIt (unbounded, a 48 dB/oct Low Cut of Q 0.5
// at 19.6 and 20 kHz, 44.1 kHz, fell 0.1 dB short of its slope from 10 Hz to 1 Hz); not pinned down: a good cascade's
// poles lie within a few hundredths of a decibel of the analog ones' there.
constexpr double dcZeroPolePowerFactor = 2.0;
// The minimax serves cascades of up to so many poles (72 dB/oct). Of 16 (96 dB/oct), near Nyquist their power spans
// fourteen decades and its program or spectral factor failed at ten of fifteen settings of Q 3-40 from 19.2 to 21.9
// kHz, 44.1 kHz, so that the minimax would come and go between neighbours (and cost 2.5 times the design where
// refused). Not pinned: at 16 the drag paths of 96 dB/oct Low Cuts were not measured.
constexpr int dcZeroMinimaxMostPoles = 12;
// The minimax of more than four poles reads its poles' power over the circle at so many intervals, and adds a point
// to its program wherever that power dips below this share of the refit's, only where its spectral factor failed:
// there it had dipped to zero between the points (a pole on the circle, refused), while its neighbours' stayed within
// 6 % of the refit's. Pinned up by DesignDrag (a 60 dB/oct Low Cut of Q 0.025 dragged past 21,034 Hz, 48 kHz); not
// pinned down. Points added where the factor succeeds moved good optima (72 dB/oct, Q 0.025, 19,360 Hz, 44.1 kHz:
// 0.0009 to 0.20 dB off).
constexpr double dcZeroDenominatorDipShare = 0.5;
constexpr int dcZeroDipScanPoints = 1024;
// The minimax's cosine series program counts as broken where a solve's cascade scores beyond the bound it met by more
// than this, in the score's logarithm (about 0.0013 dB, the search's own resolution: at or below it rounding would
// count every converged search and solve it twice), and is then solved again in the Bernstein form. Not pinned by a
// test: at 1.0 the 72 dB/oct rows of DesignDragContinuity.ContinuousDesignsMoveWithinTheTarget still pass (their
// searches also broke a solve down or found no cascade); the Low Cut 60/72 continuity walks were measured at this
// value.
constexpr double dcZeroRowsBrokenBeyond = 3e-4;

// The one-section refit's gate takes the closed form's score by this power beside the chosen form's (Digitise.cpp):
// where the matched form's choices flip near Nyquist, the closed form stands thousands of times off and the power
// holds the gate open. Pinned up (0.25) by design time: the refit came in for Notches of Q 2.3 near 19.8 kHz, 48 kHz,
// whose closed form stands 1.46 off and whose matched form meets them within 1.08 (FilterDesignBench, 1.2 times).
// Unpinned down: the Tilt Shelf paths of DesignDragContinuity.ContinuousDesignsMoveWithinTheTarget hold down to
// 0.03125, as their closed forms stand 10^5 off where the matched form flips; 0.125 keeps the gate open for flips
// where the closed form stands 2.1 off and more. Moved by a fifth: up (0.15) fails
// DigitiseFlatLevel.HeldBelowOneSectionBandsNearNyquist (12 dB/oct High Cuts of Q 2 from 0.47 fs, refitted, let the
// level below go by 0.057 dB, where the matched form holds it within 0.008); down (0.1) no test: the level below a
// few one-section bands near Nyquist moves by up to 0.03 dB (a Bell of +6 dB, Q 0.5, at 21.7 kHz, 48 kHz).
constexpr double closedFormGatePower = 0.125;
// Beyond a bump of the flat level far below or far above the band (a shelf of Q 1 rising 0.05 dB before it falls), the
// one-section minimax holds the level by a share falling by flatPastBumpDecades decades as the bump grows from
// flatHeldDeparture to flatPastBumpFree (0.5 dB, as the natural logarithm of a power ratio), none beyond: held in full
// up to the bump's 0.06 dB and none beyond, a High Shelf of -30 dB, Q 1.06, at 19.4 kHz, 44.1 kHz, moved by 0.43 dB
// at 7.9 kHz for a 1/128 octave step of Q, 0.16 dB so (DesignDragContinuity.ContinuousDesignsMoveWithinTheTarget).
// Neither pinned: moved alone by a fifth either way (flatPastBumpFree 0.4, 0.6 dB; flatPastBumpDecades 4, 6), no
// design suite fails, the corpus included.
constexpr double flatPastBumpFree = 0.11512925;
constexpr double flatPastBumpDecades = 5.0;
// The cost of that hold (costOfHold) is probed from where the held fit's nearest flat point comes flatBindsFrom of the
// way to its bound: probed only at it, a 12 dB/oct High Cut of Q 0.89 at 15.4 kHz, 44.1 kHz, whose held fit ends with
// that point at 0.97-1.003 of the way, moved by 0.34 dB near 0.45 fs for a 1/128 octave step of Q
// (DesignDragContinuity.ContinuousDesignsMoveWithinTheTarget). Not lower (0.9): a High Cut of Q 0.7 at 1 kHz, 48 kHz,
// sits at 0.91 and paid a probe that found no cost, 18 % more design time; no design suite fails so, the corpus
// included: that side is pinned by FilterDesignBench alone.
constexpr double flatBindsFrom = 0.95;

// A one-section design holds its level at DC in the matched fit whatever its Q while that result stays on the target
// (1 dB), and lets it go with Q (dcFreeFromQ) from there to the second score (1.05 dB), as the fit before did for
// every such design (digitiseMatchedOn). Pinned by DigitiseFlatLevel.HeldWithinAHundredthOfADecibel; the second up
// (10^0.11) by the corpus (1: a High Shelf of -30 dB, Q 12, at 5.1 kHz, 44.1 kHz, held in part, 0.003 dB beyond).
// The first down (0.8 dB) fails HeldWithinAHundredthOfADecibel (12 dB/oct High Cuts of Q 5 at 0.7 kHz, 44.1 kHz,
// 0.059 dB); up (1.03 dB, below the second) no test. The second down (1.01 dB) no test, up (1.26 dB) the corpus (2:
// High Shelves of -30 dB, Q 12-40, at 5.1-5.6 kHz, 44.1 and 48 kHz, up to 0.1 dB further off).
constexpr double matchedHeldScoreFrom = 1.2589254117941673; // 10^0.1
constexpr double matchedHeldScoreTo = 1.2735030810166617;   // 10^0.105
// Only where the analog level at matchedHeldProbeHz lies within the first (0.0125 dB, as the natural logarithm of a
// power ratio) of its level at DC, none from the second (0.025 dB): beyond, the band's skirt starts below twice that
// frequency and no flat region lies above it (flatReachesUp). It spares the band what holding a level no flat region
// shows costs it (a Bell of +30 dB, Q 0.5, at 3 kHz, 48 kHz: 0.45 dB over held, 0.18 free). matchedHeldProbeHz up
// (25 Hz) fails DigitiseFlatLevel.HeldWithinAHundredthOfADecibel (12 dB/oct High Cuts of Q 5-10 at 0.5 kHz,
// 44.1 kHz, let go: 0.017 dB); down (16 Hz) no test, and no one-section design of the flat-level survey moves.
// matchedHeldFlatWithin (0.01, 0.015 dB) no test either way: 12 dB/oct High Cuts of Q 5-10 at 0.45-0.5 kHz, 44.1
// kHz, whose skirt reaches 20 Hz, hold their level below 0.003 dB less (down) or a little more (up).
// Nor for sections from 0.08 fs (cascadeFitAbove) whose pole Q lies above the first, none from the second: the refit
// comes in there whatever the score, and decides (digitiseMatchedOn). matchedFreeFromPoleQ down (8) and
// matchedFreeFullPoleQ down (11.5) fail DigitiseFlatLevel.HeldWithinAHundredthOfADecibel (12 dB/oct Bells of +15 dB,
// Q 5, at 6.1-6.5 kHz: 0.012, 0.016 dB); up (12, 17.5) no test.
constexpr double matchedFreeFromPoleQ = 10.0;
constexpr double matchedFreeFullPoleQ = 14.0;
constexpr double matchedHeldProbeHz = 20.0;
constexpr double matchedHeldFlatWithin = 0.0028782313662425577;
constexpr double matchedHeldFlatBeyond = 0.0057564627324851155;

// The level above the band of a Low Cut, fractional slopes too (holdLevelAbove), is held from an octave above the
// upper skirt, where the analog level departs from its level far above (levelAboveFarShare of fs) by the first (0.1
// dB, as the natural logarithm of a power ratio), up to 0.45 fs, on levelAbovePoints points, with as many from
// levelAboveBandFrom times the broadest pair's natural frequency up to the region; the skirt is found in steps of
// levelAboveSkirtStep octaves, then by bisection, down to levelAboveLowestHz. The hold fades in over
// levelAboveFadeOctaves as the region opens. levelAboveSkirtDeparture down (0.08 dB) fails
// DigitiseFlatLevel.HeldWithinAHundredthOfADecibel (36-96 dB/oct Low Cuts of Q 0.5-5 at 0.06-0.085 fs, the region held
// where the test's opened a little lower: up to 0.098 dB at 3,044 Hz, 72 dB/oct, Q 0.5, 44.1 kHz); up (0.125 dB) no
// test. Not pinned by any test either way: levelAbovePoints (6, 10), levelAboveBandFrom (0.125, 0.5),
// levelAboveFadeOctaves (0.125, 0.5) in the flat-level survey of 18-96 dB/oct; the fade keeps the drag paths
// (--continuity) as they were.
constexpr double levelAboveSkirtDeparture = 0.023025850929940458;
constexpr double levelAboveFarShare = 100.0;
constexpr double levelAboveSkirtStep = 0.5;
constexpr int levelAboveSkirtBisections = 10;
constexpr double levelAboveLowestHz = 1.0;
constexpr int levelAbovePoints = 16;
constexpr double levelAboveFadeOctaves = 0.25;
constexpr double levelAboveBandFrom = 0.25;
// A fractional-slope Low Cut takes that hold from levelAboveFractionalFrom of fs (its highest natural frequency) and in
// full from levelAboveFractionalFull: below, each section's own fit holds the level (no setting of the flat-level
// survey is off by 0.01 dB below 0.02 fs), and the hold only cost time (FilterDesignBench: a 95 dB/oct Low Cut at 200
// Hz, 48 kHz, 10 % more instructions; its highest natural frequency lies at 0.0045 fs). Not pinned by a test either
// way: up (0.015, 0.03) DigitiseFlatLevel.HeldWithinAHundredthOfADecibel still passes; down, only the bench moves.
constexpr double levelAboveFractionalFrom = 0.005;
constexpr double levelAboveFractionalFull = 0.01;
// Fractional Low Cuts of up to this many sections (up to 27 dB/oct) take the hold. Pinned down (2) by
// DigitiseFlatLevel.HeldWithinAHundredthOfADecibel (9-27 dB/oct, three sections each: up to 0.11 dB off above the
// band); up (no limit) the steeper ones, whose zeros are fitted together near Nyquist and blended with this cascade
// coefficient by coefficient, came within 0.01 dB in 480 more settings of the flat-level survey but let 18 go further
// (45 dB/oct, Q 1, at 6.8 kHz, 44.1 kHz: 0.050 to 0.096 dB; Q 5 at 3.2 kHz: 0.000 to 0.038 dB).
constexpr int levelAboveFractionalMostSections = 3;
// The level below the band of a Notch of several sections whose highest lies above severalHeldBelowShare of fs
// (holdLevelBelow) is held from levelBelowFromHz up to an octave below the lower skirt, found and faded in as the
// level above is (levelAboveSkirtDeparture, levelAboveSkirtStep, levelAboveFadeOctaves, levelAbovePoints).
constexpr double levelBelowFromHz = 20.0;
// That hold moves the level above the band too (by the one gain): over the flat region above (as the level hold above
// finds it) no further than it was, or than this (0.008 dB, as the natural logarithm of a power ratio). Not pinned by a
// test: down (0) the flat-level survey of 12-96 dB/oct Notches is unchanged; up (0.012 dB) two of its settings go
// beyond 0.01 dB above the band (24 dB/oct, Q 1, at 3.4 kHz, 44.1 kHz: 0.0093 to 0.0118 dB; 72 dB/oct, Q 0.5, at
// 2 kHz: 0.0089 to 0.012 dB). levelBelowFromHz is where the flat region below starts.
constexpr double levelBelowRoomAbove = 0.0018420680743952367;
// A digitised section's numerator takes its analog section's sign (signedAsAnalog), read at the end where the section
// passes; a numerator whose value there is below this share of the sum of its coefficients' sizes is nil there (a
// fit that put a zero at that end: a fractional Low Cut's shelving section near Nyquist, fitted with a zero at DC in
// place of its level there) and is read at the other end. Not pinned (not moved in a trial): at 0 such a section would
// take the sign of its rounding at DC; any share well above rounding and well below a passing numerator's size serves.
constexpr double sectionSignNil = 1e-6;

} // namespace zolt::digitising

// Bands dragged step by step (1 Hz, 0.05 dB, 1/128 octave of Q) move their response by little beyond the analog
// curve's own change, up to 0.45 fs: every step of each path is designed and measured on the dense grid
// (DragContinuity.h). tools/zolt_design_corpus --continuity walks the corpus's shapes, slopes and rates the same way.
#include "support/DragContinuity.h"

#include <gtest/gtest.h>

#include <string>

using namespace zolt;
using namespace zolt::test;

namespace
{

// The most a step may move the response beyond the analog curve's own change.
constexpr double continuityTargetDb = 0.25;

struct DragCase
{
    DragPath path;
    double bound; // dB: the target, or where it is not reached, the measured worst step rounded up
    DragRange range = DragRange::belowTop;
};

std::string describe(const DragPath& p)
{
    const char* axes[] = {"frequency", "gain", "Q"};
    return "shape " + std::to_string(p.spec.shape) + ", " + std::to_string(p.spec.frequency) + " Hz, " +
           std::to_string(p.spec.gain) + " dB, Q " + std::to_string(p.spec.q) + ", " + std::to_string(p.spec.slope) +
           " dB/oct at " + std::to_string(p.fs) + ", " + axes[static_cast<int>(p.axis)] + " from " +
           std::to_string(p.from) + " to " + std::to_string(p.to);
}

void expectWithinBounds(const DragCase* cases, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        const DragCase& c = cases[i];
        const DragMeter meter(c.path.fs, c.range);
        const DragStep worst = worstDragStep(meter, c.path);
        EXPECT_LE(worst.beyondAnalog, c.bound)
            << describe(c.path) << ": the step from " << worst.from << " moves " << worst.atHz << " Hz";
    }
}

} // namespace

// Designs from one closed form or one continuous fit across the path keep to the target.
TEST(DesignDragContinuity, ContinuousDesignsMoveWithinTheTarget)
{
    const DragCase cases[] = {
        // A Q step once measured at 0.70 dB: a steep Low Shelf at 20 kHz, Q 7.91 to 7.96.
        {{{shapeLowShelf, 20000.0, -15.0, 7.91, 72.0, false}, 44100.0, DragAxis::q, 7.0, 9.0}, continuityTargetDb},
        {{{shapeBell, 9000.0, 6.0, 1.0, 12.0, false}, 48000.0, DragAxis::frequency, 9000.0, 9300.0},
         continuityTargetDb},
        {{{shapeHighShelf, 17448.0, -15.0, 20.0, 12.0, false}, 44100.0, DragAxis::gain, -15.0, -12.0},
         continuityTargetDb},
        {{{shapeLowCut, 19845.0, 0.0, 10.0, 12.0, false}, 44100.0, DragAxis::q, 10.0, 14.0}, continuityTargetDb},
        {{{shapeBell, 21000.0, -30.0, 20.0, 12.0, false}, 48000.0, DragAxis::frequency, 20900.0, 21100.0},
         continuityTargetDb},
        // Across the gates where a one-section design's refit comes in: by pole Q from 3, and from near 0.08 fs.
        {{{shapeHighShelf, 17448.0, -6.0, 2.0, 12.0, false}, 44100.0, DragAxis::q, 2.0, 6.0}, continuityTargetDb},
        {{{shapeBell, 3000.0, -6.0, 4.0, 12.0, false}, 44100.0, DragAxis::frequency, 3000.0, 3700.0},
         continuityTargetDb},
        // Off by more than the score gate's limit just below 0.08 fs: the refit came in whole at 0.08 fs (0.69 dB
        // between 3,527 and 3,528 Hz) where it now fades in with the frequency.
        {{{shapeBandPass, 3000.0, 0.0, 3.0, 6.0, false}, 44100.0, DragAxis::frequency, 3400.0, 3600.0},
         continuityTargetDb},
        {{{shapeBandPass, 3000.0, 0.0, 0.5, 6.0, false}, 44100.0, DragAxis::frequency, 3400.0, 3600.0},
         continuityTargetDb},
        // Fractional Band Passes whose skirt the numerators' refit moves: it freed other sections of the centre's
        // natural frequency every other hertz (0.99 dB at 2,683 Hz), and its weights swung between Qs 0.3 % apart.
        {{{shapeBandPass, 2670.0, 0.0, 12.0, 9.0, false}, 44100.0, DragAxis::frequency, 2670.0, 2700.0},
         continuityTargetDb},
        {{{shapeBandPass, 1000.0, 0.0, 0.3, 9.0, false}, 48000.0, DragAxis::q, 0.29, 0.34}, continuityTargetDb},
        // A two-section Band Pass whose zeros fitted together score just past the gate that lets its sections
        // digitised one by one in: their blend scored worse than either, and the better one came in whole as soon as
        // the gate opened (0.87 dB at 11.8 kHz for the step from 10,083 Hz).
        {{{shapeBandPass, 10070.0, 0.0, 3.0, 12.0, false}, 44100.0, DragAxis::frequency, 10070.0, 10110.0},
         continuityTargetDb},
        // The exact one-section refit at every setting: where its linear program broke down, at scattered settings
        // of this path, the local refit took over and ended elsewhere (0.50 dB at 19,685 Hz).
        {{{shapeBell, 19500.0, -30.0, 3.0, 12.0, false}, 44100.0, DragAxis::frequency, 19500.0, 20400.0},
         continuityTargetDb},
        // Near Nyquist the matched form's choices flip between neighbouring settings, and its score with them: the
        // refit's gate by that score let the refit come and go (0.47 dB between 19,344 and 19,345 Hz, 0.37 dB for a
        // 0.05 dB step of gain, 0.30 dB for a Q step).
        {{{shapeTiltShelf, 19300.0, 6.0, 3.0, 12.0, false}, 44100.0, DragAxis::frequency, 19300.0, 19400.0},
         continuityTargetDb},
        {{{shapeTiltShelf, 19404.0, 4.0, 3.0, 12.0, false}, 44100.0, DragAxis::gain, 4.0, 8.0}, continuityTargetDb},
        {{{shapeTiltShelf, 19845.0, 6.0, 2.0, 12.0, false}, 44100.0, DragAxis::q, 2.0, 4.0}, continuityTargetDb},
        // A pole pair above Nyquist: the refit, started from a real pole below Nyquist, broke down at single settings
        // along the path and the local refit ended elsewhere (1.78 dB for 0.05 dB of gain).
        {{{shapeTiltShelf, 21609.0, -30.0, 40.0, 12.0, false}, 44100.0, DragAxis::gain, -30.0, 30.0},
         continuityTargetDb},
        // A shelf whose level bumps a few hundredths of a dB above the flat level before it falls: where the bump
        // passed the flat level's departure, the minimax refit let the whole level beyond it go at once (0.43 dB at
        // 7.9 kHz for a Q step from 1.061 at 44.1 kHz).
        {{{shapeHighShelf, 19404.0, -30.0, 1.0, 12.0, false}, 44100.0, DragAxis::q, 1.0, 1.25}, continuityTargetDb},
        {{{shapeHighShelf, 22080.0, -30.0, 1.0, 12.0, false}, 48000.0, DragAxis::q, 1.0, 1.25}, continuityTargetDb},
        {{{shapeHighShelf, 14400.0, -30.0, 1.0, 12.0, false}, 48000.0, DragAxis::q, 1.0, 1.25}, continuityTargetDb},
        // High Cuts near Nyquist whose held fit ends with its flat level just at its bound or just inside it: the cost
        // of the hold, counted only at the bound, came and went, and the hold with it (0.34 dB near 0.45 fs for a Q
        // step from 0.89 at 15.4 kHz, 44.1 kHz).
        {{{shapeHighCut, 15435.0, 0.0, 0.8, 12.0, false}, 44100.0, DragAxis::q, 0.8, 1.0}, continuityTargetDb},
        {{{shapeHighCut, 17640.0, 0.0, 0.8, 12.0, false}, 44100.0, DragAxis::q, 0.8, 1.0}, continuityTargetDb},
        {{{shapeHighCut, 19200.0, 0.0, 0.8, 12.0, false}, 48000.0, DragAxis::q, 0.8, 1.05}, continuityTargetDb},
        // One-section shelves of Q 40 dragged in gain, refitted in their smallest largest error: the refit's score on
        // the check swung with its level just above the band, which it leaves free, and its share beside the matched
        // form with it (1.49 dB at 19.7 kHz for a 0.05 dB step at 44.1 kHz, 1.40 dB at 48 kHz).
        {{{shapeHighShelf, 15435.0, -9.3, 40.0, 12.0, false}, 44100.0, DragAxis::gain, -9.3, -8.9}, continuityTargetDb},
        {{{shapeHighShelf, 19200.0, -4.7, 40.0, 12.0, false}, 48000.0, DragAxis::gain, -4.7, -4.4}, continuityTargetDb},
        // Wide one-section Bells whose matched form flips between neighbouring settings, 1 dB off, where no refit was
        // offered (0.66 dB at 177 Hz for a step from 191.6 Hz, 48 kHz; 0.69 dB at 126 Hz from 137 Hz, 44.1 kHz).
        {{{shapeBell, 191.0, -30.0, 0.025, 12.0, false}, 48000.0, DragAxis::frequency, 191.2, 192.2},
         continuityTargetDb},
        {{{shapeBell, 136.0, -30.0, 0.025, 12.0, false}, 44100.0, DragAxis::frequency, 136.5, 137.5},
         continuityTargetDb},
        // Fractional High Cuts whose lowest section lies below about fs/200 and highest near Nyquist: the refit's
        // stability limit counted that low pole pair as unstable until the band rose past it, and the refit came in
        // there whole (1.06 dB at 19.3 kHz for a 1 Hz step from 241.2 Hz, 44.1 kHz; 1.10 dB at 21 kHz from 262.6 Hz,
        // 48 kHz).
        {{{shapeHighCut, 235.0, 0.0, 3.0, 9.0, false}, 44100.0, DragAxis::frequency, 235.0, 250.0}, continuityTargetDb},
        {{{shapeHighCut, 255.0, 0.0, 40.0, 9.0, false}, 48000.0, DragAxis::frequency, 255.0, 270.0},
         continuityTargetDb},
        // High Cuts whose matched form scores about the whole-cascade refit's limit: the refit, switched on whole
        // there, moved them by the matched form's error wherever that score crossed it (0.41 dB at 219.8 Hz, 0.42 and
        // 0.36 dB for Q steps at 17.6 and 13.2 kHz, 44.1 kHz; 0.53 dB at 19.2 kHz, 48 kHz).
        {{{shapeHighCut, 219.0, 0.0, 3.0, 9.0, false}, 44100.0, DragAxis::frequency, 219.0, 222.0}, continuityTargetDb},
        {{{shapeHighCut, 17640.0, 0.0, 0.46, 9.0, false}, 44100.0, DragAxis::q, 0.46, 0.47}, continuityTargetDb},
        {{{shapeHighCut, 13230.0, 0.0, 0.545, 18.0, false}, 44100.0, DragAxis::q, 0.545, 0.552}, continuityTargetDb},
        {{{shapeHighCut, 19200.0, 0.0, 0.124, 9.0, false}, 48000.0, DragAxis::q, 0.124, 0.126}, continuityTargetDb},
        // A held minimax fit whose search fell far short of the free one, taken by half at single settings (0.44 dB at
        // 19.2 kHz for a Q step from 0.0327).
        {{{shapeHighCut, 22080.0, 0.0, 0.032, 12.0, false}, 48000.0, DragAxis::q, 0.032, 0.0335}, continuityTargetDb},
        // Steep shelves gliding toward Nyquist: where the whole-cascade refit's first fits ended in a minimum far
        // poorer than at the settings beside and short of the score that let the later starts run, the level far below
        // the band moved with it (0.77 dB at 18,827 Hz, 0.83 dB at 19,246 Hz), which a low tone under the glide hears.
        {{{shapeHighShelf, 12000.0, 9.0, 5.0, 96.0, false}, 44100.0, DragAxis::frequency, 18825.0, 18835.0},
         continuityTargetDb},
        {{{shapeLowShelf, 12000.0, 9.0, 5.0, 96.0, false}, 44100.0, DragAxis::frequency, 19240.0, 19250.0},
         continuityTargetDb},
        // Steep shelves whose matched form scores about the whole-cascade refit's limit: the refit, switched on whole
        // there, moved them by 0.5 dB wherever that score crossed it (0.51 dB at 13,137 Hz, 0.57 dB at 7,697 Hz).
        {{{shapeHighShelf, 13000.0, 9.0, 5.0, 96.0, false}, 44100.0, DragAxis::frequency, 13090.0, 13140.0},
         continuityTargetDb},
        {{{shapeHighShelf, 7600.0, -30.0, 12.0, 48.0, false}, 44100.0, DragAxis::frequency, 7690.0, 7705.0},
         continuityTargetDb},
        // Shelves whose refit lies too far from the matched form for a blend of their coefficients (1.3 to 3.2 dB
        // off): the design took the one nearer the gate whole, and jumped half the way at its middle (0.45 dB for a
        // 0.05 dB step of gain from 29 dB, 0.27 dB for a Q step from 12.39).
        {{{shapeLowShelf, 13230.0, 28.9, 3.0, 18.0, false}, 44100.0, DragAxis::gain, 28.9, 29.2}, continuityTargetDb},
        {{{shapeLowShelf, 17640.0, -30.0, 12.2, 18.0, false}, 44100.0, DragAxis::q, 12.2, 12.7}, continuityTargetDb},
        // Steep Low Cuts whose matched form scores about the same limit: the refit, and the minimax after it, switched
        // on whole there, moved them by the matched form's whole error (0.49 dB at 3.5 kHz for a 1 Hz step from
        // 6,879 Hz; 0.30 dB for a Q step from 0.637).
        {{{shapeLowCut, 6600.0, 0.0, 0.5, 60.0, false}, 44100.0, DragAxis::frequency, 6600.0, 6900.0},
         continuityTargetDb},
        {{{shapeLowCut, 19845.0, 0.0, 0.6, 24.0, false}, 44100.0, DragAxis::q, 0.6, 0.7}, continuityTargetDb},
        // Steep Low Cuts of high Q near Nyquist, whose whole-cascade refit ended its last polish anywhere: 2.48 dB for
        // a 1 Hz step from 21,087 Hz and 1.72 dB for a Q step from 24.1 at 44.1 kHz, 1.99 dB from 22,939 Hz and
        // 2.03 dB from Q 29.6 at 48 kHz. The exact minimax of their power over all their poles holds them.
        {{{shapeLowCut, 21080.0, 0.0, 40.0, 60.0, false}, 44100.0, DragAxis::frequency, 21080.0, 21095.0},
         continuityTargetDb},
        {{{shapeLowCut, 21168.0, 0.0, 23.9, 60.0, false}, 44100.0, DragAxis::q, 23.9, 24.4}, continuityTargetDb},
        {{{shapeLowCut, 22930.0, 0.0, 40.0, 60.0, false}, 48000.0, DragAxis::frequency, 22930.0, 22950.0},
         continuityTargetDb},
        {{{shapeLowCut, 23040.0, 0.0, 29.4, 60.0, false}, 48000.0, DragAxis::q, 29.4, 29.9}, continuityTargetDb},
        // Of 72 dB/oct, whose poles' power next to Nyquist falls ten decades below the terms of its cosine series: the
        // minimax's program written in those broke its own rows under its first bound at one end of a step, and the
        // design kept its refit there (2.17 dB for a Q step from 19.74 at 23,040 Hz, 48 kHz; 1.91 dB for a 1 Hz step
        // from 21,266 Hz, Q 12, 44.1 kHz).
        {{{shapeLowCut, 23040.0, 0.0, 19.740298565219348, 72.0, false},
          48000.0,
          DragAxis::q,
          19.740298565219348,
          19.86},
         continuityTargetDb},
        {{{shapeLowCut, 21266.02129848761, 0.0, 12.0, 72.0, false},
          44100.0,
          DragAxis::frequency,
          21266.02129848761,
          21268.0},
         continuityTargetDb},
        // Steep shelves near 0.4 fs, one of whose sections scored alike with its fitted numerator and its joint fit:
        // taken whole by turns, each with its own poles, the design moved by 0.54 dB for a 1 Hz step from 18,562 Hz,
        // 0.55 dB for a Q step from 2.415 and 0.45 dB for a 0.05 dB step of gain from -2.1 dB.
        {{{shapeLowShelf, 18550.0, 6.0, 3.0, 24.0, false}, 44100.0, DragAxis::frequency, 18550.0, 18580.0},
         continuityTargetDb},
        {{{shapeLowShelf, 15435.0, 6.0, 2.4, 24.0, false}, 44100.0, DragAxis::q, 2.4, 2.45}, continuityTargetDb},
        {{{shapeHighShelf, 20727.0, -2.3, 3.0, 60.0, false}, 44100.0, DragAxis::gain, -2.3, -1.9}, continuityTargetDb},
        // Where such a section blended its two candidates, the blend scored better than both within the design, and
        // moved the design's score below the refit's limit: 0.46 dB for 1 Hz from 18,639 Hz.
        {{{shapeLowShelf, 18630.0, 30.0, 0.025, 24.0, false}, 44100.0, DragAxis::frequency, 18630.0, 18650.0},
         continuityTargetDb},
        // A fractional Low Cut across the fade from its zeros fitted together to its sections one by one, where one
        // section's numerator turned its sign: 26.8 dB at 3,127 Hz, 23.8 dB at 3,420 Hz.
        {{{shapeLowCut, 3000.0, 0.0, 0.5, 95.0, false}, 44100.0, DragAxis::frequency, 3000.0, 3400.0},
         continuityTargetDb},
        {{{shapeLowCut, 3300.0, 0.0, 0.5, 95.0, false}, 48000.0, DragAxis::frequency, 3300.0, 3700.0},
         continuityTargetDb},
        // A steep shelf's refit switched on whole at 96 kHz, measured where it is heard (0.34 dB at 20 kHz between
        // 29,472 and 29,473 Hz; 0.30 dB for a 0.05 dB step of gain from 29.55 dB).
        {{{shapeLowShelf, 29000.0, 30.0, 3.0, 48.0, false}, 96000.0, DragAxis::frequency, 29465.0, 29480.0},
         continuityTargetDb,
         DragRange::audible},
        {{{shapeLowShelf, 28800.0, 29.4, 3.0, 48.0, false}, 96000.0, DragAxis::gain, 29.4, 29.8},
         continuityTargetDb,
         DragRange::audible},
        // Steep Band Passes at a high rate whose first sections score just past the gate that lets other candidates
        // in: blended with a candidate 0.5 dB closer, they came out short of that candidate, so the design stayed
        // until the gate opened fully and then took it whole (0.53 to 0.60 dB for one 1 Hz step, near 11 to 17 kHz).
        {{{shapeBandPass, 11400.0, 0.0, 12.0, 18.0, false}, 192000.0, DragAxis::frequency, 11380.0, 11440.0},
         continuityTargetDb},
        {{{shapeBandPass, 6600.0, 0.0, 3.0, 24.0, false}, 192000.0, DragAxis::frequency, 6595.0, 6655.0},
         continuityTargetDb},
        {{{shapeBandPass, 7380.0, 0.0, 3.0, 30.0, false}, 192000.0, DragAxis::frequency, 7355.0, 7415.0},
         continuityTargetDb},
        {{{shapeBandPass, 7800.0, 0.0, 3.0, 36.0, false}, 192000.0, DragAxis::frequency, 7790.0, 7850.0},
         continuityTargetDb},
        {{{shapeBandPass, 7800.0, 0.0, 3.0, 48.0, false}, 192000.0, DragAxis::frequency, 7805.0, 7865.0},
         continuityTargetDb},
    };
    expectWithinBounds(cases, std::size(cases));
}

// Steep designs near and above 0.45 fs, refitted as whole cascades from several starts: which start ends best changes
// between neighbouring settings, and the fits end in minima a few tenths of a dB apart, at isolated settings far
// further. Each path is held to the target, or where a design still jumps, to its measured worst step.
TEST(DesignDragContinuity, RefittedCascadesMoveWithinTheirMeasuredBounds)
{
    const DragCase cases[] = {
        // A 1 Hz step once measured at 1.04 dB, 20,362 to 20,363 Hz, and the steps beside it.
        {{{shapeLowShelf, 20362.0, -15.0, 16.0, 72.0, false}, 44100.0, DragAxis::frequency, 20300.0, 20500.0},
         continuityTargetDb},
        // Sections whose poles lie above Nyquist: started from poles at the origin, their matched forms flipped
        // between neighbouring settings and the refit started 10^17 off (30.25 dB between Q 9.02 and 9.07).
        {{{shapeBandPass, 21168.0, 0.0, 9.0, 48.0, false}, 44100.0, DragAxis::q, 8.5, 9.5}, continuityTargetDb},
        // Very wide Band Passes whose upper sections lie far above Nyquist, where their bilinear design scores a
        // little better than the matched one: refitted from it, they ended up to 1.56 dB off, and stepped by that
        // where the two scores crossed (1.59 dB between 4,348 and 4,349 Hz; 1.60 dB for a Q step from 0.0277).
        {{{shapeBandPass, 4340.0, 0.0, 0.025, 48.0, false}, 44100.0, DragAxis::frequency, 4340.0, 4360.0},
         continuityTargetDb},
        {{{shapeBandPass, 4410.0, 0.0, 0.027, 48.0, false}, 44100.0, DragAxis::q, 0.027, 0.0285}, continuityTargetDb},
        // High Shelves whose poles lie above 0.45 fs: their level at 0.45 fs jumps between settings. The first jumped
        // by 2.2 dB while only the image start could end off: the resonant section alone now starts once more from it.
        {{{shapeHighShelf, 21000.0, 15.0, 25.0, 96.0, false}, 44100.0, DragAxis::frequency, 21000.0, 21300.0},
         continuityTargetDb},
        {{{shapeHighShelf, 21000.0, 10.0, 25.0, 96.0, false}, 44100.0, DragAxis::frequency, 21100.0, 21200.0},
         continuityTargetDb},
        {{{shapeHighShelf, 23600.0, 15.0, 17.7, 96.0, false}, 48000.0, DragAxis::frequency, 23600.0, 23640.0},
         continuityTargetDb},
        // A steep Bell near Nyquist in gain, and a very wide one whose skirt reaches it in Q: the refit, taken whenever
        // it scores better, ends a little better in a minimum far from the design it started from, and blending the
        // two cascades' coefficients gives one worse than either.
        {{{shapeBell, 19404.0, 20.0, 3.0, 60.0, false}, 44100.0, DragAxis::gain, 20.0, 22.0}, 1.0},
        {{{shapeBell, 1000.0, 30.0, 0.05, 60.0, false}, 44100.0, DragAxis::q, 0.05, 0.06}, 1.55},
        // Steep Bells near Nyquist whose first fits end at the last refits' limit, polished past it and left before
        // it by turns: 0.70 dB at 19.8 kHz between 21,851 and 21,852 Hz, 0.73 dB at 19.4 kHz for a Q step from 6.80.
        {{{shapeBell, 21845.0, -30.0, 40.0, 24.0, false}, 44100.0, DragAxis::frequency, 21845.0, 21860.0},
         continuityTargetDb},
        {{{shapeBell, 21168.0, -30.0, 6.8, 24.0, false}, 44100.0, DragAxis::q, 6.8, 6.9}, continuityTargetDb},
        // Steep Bells whose matched form's score drifts across the limit above which the refit comes in: switched on
        // whole, the design stepped by the matched form's whole error (0.54 dB for a step of gain from +22.85 dB,
        // 0.50 dB for a Q step from 8.21, 0.49 dB for a step of gain from -12.90 dB, 0.50 dB for a step of gain from
        // +9.80 dB at 48 kHz).
        {{{shapeBell, 13230.0, 22.7, 3.0, 24.0, false}, 44100.0, DragAxis::gain, 22.7, 23.1}, continuityTargetDb},
        {{{shapeBell, 13230.0, 30.0, 8.1, 48.0, false}, 44100.0, DragAxis::q, 8.1, 8.4}, continuityTargetDb},
        {{{shapeBell, 18522.0, -13.1, 12.0, 48.0, false}, 44100.0, DragAxis::gain, -13.1, -12.7}, continuityTargetDb},
        {{{shapeBell, 22080.0, 9.6, 12.0, 48.0, false}, 48000.0, DragAxis::gain, 9.6, 10.0}, continuityTargetDb},
        // A steep Bell whose polish fitted its points well and scored far off on the peak of a pole pair between them,
        // so that the design was left at the last refits' limit where its neighbours were polished: 0.72 dB for a Q
        // step from 26.16.
        {{{shapeBell, 21609.0, -6.0, 26.16, 72.0, false}, 44100.0, DragAxis::q, 25.87876572292039, 26.31},
         continuityTargetDb},
        // Steep Notches at their clamp, whose refit's first fits ended in minima far apart from one setting to the
        // next: 5.0 dB at 19.5 kHz between 21,570 and 21,571 Hz, 4.98 dB for a Q step from 12.46.
        {{{shapeNotch, 21570.0, 0.0, 12.0, 60.0, false}, 44100.0, DragAxis::frequency, 21565.0, 21575.0},
         continuityTargetDb},
        {{{shapeNotch, 21609.0, 0.0, 12.4, 60.0, false}, 44100.0, DragAxis::q, 12.4, 12.6}, continuityTargetDb},
        // Very wide steep Notches, whose lower pole pairs lie just above DC: drawn inside the fit's triangle, they
        // lost their shape, and the refit could not better the design, which stepped where the matched form's choice
        // for one section flipped (1.70, 1.26 and 0.81 dB for a Q step from 0.0628, 0.0670 and 0.0734 at 1 kHz).
        {{{shapeNotch, 1000.0, 0.0, 0.062, 72.0, false}, 44100.0, DragAxis::q, 0.062, 0.064}, continuityTargetDb},
        {{{shapeNotch, 1000.0, 0.0, 0.066, 60.0, false}, 44100.0, DragAxis::q, 0.066, 0.068}, continuityTargetDb},
        {{{shapeNotch, 1000.0, 0.0, 0.073, 48.0, false}, 44100.0, DragAxis::q, 0.073, 0.075}, continuityTargetDb},
        // Steep shelves of Q 40 near Nyquist still off after every start of the refit, which then ended in whichever
        // minimum the starts before had led it to: 2.00 dB at 18.9 kHz for a 0.05 dB step of gain from -11.35 dB,
        // 1.50 dB for a 1 Hz step from 21,399 Hz, 1.40 dB for a step of gain from -3.40 dB. The restart from the
        // closed forms itself ends off at some settings: 0.50 dB for the step from -3.30 dB.
        {{{shapeLowShelf, 21168.0, -11.5, 40.0, 96.0, false}, 44100.0, DragAxis::gain, -11.5, -11.2},
         continuityTargetDb},
        {{{shapeLowShelf, 21390.0, -6.0, 40.0, 72.0, false}, 44100.0, DragAxis::frequency, 21395.0, 21405.0},
         continuityTargetDb},
        {{{shapeLowShelf, 21609.0, -3.5, 40.0, 60.0, false}, 44100.0, DragAxis::gain, -3.5, -3.2}, 0.55},
        // Steep shelves of Q 40 whose restart from the closed forms itself started with a notch in the band, where
        // the closed form clamped a section's zeros onto the unit circle, and ended in whichever minimum the fit
        // found around it: 1.22 dB for a 1 Hz step from 21,522 Hz, 0.96 dB for a step of gain from -4.85 dB, 1.70
        // dB (a High Shelf) from +10.95 dB.
        {{{shapeLowShelf, 21518.02129848761, -6.0, 40.0, 96.0, false},
          44100.0,
          DragAxis::frequency,
          21518.02129848761,
          21528.03},
         continuityTargetDb},
        {{{shapeLowShelf, 21609.0, -5.0, 40.0, 96.0, false}, 44100.0, DragAxis::gain, -5.0, -4.7}, continuityTargetDb},
        {{{shapeHighShelf, 21168.0, 10.8, 40.0, 96.0, false}, 44100.0, DragAxis::gain, 10.8, 11.1}, continuityTargetDb},
        // A very wide 60 dB/oct Low Cut whose minimax of all its poles dipped to zero between its points at a single
        // setting, a pole on the circle that the factor refused: the design stepped by the minimax's whole gain (0.49
        // dB at 13.7 kHz from 21,035 Hz at 48 kHz). A cascade found but 32.8 dB off by a resonance between the points
        // still steps 0.43 dB from 21,039 Hz.
        {{{shapeLowCut, 21030.02129848761, 0.0, 0.025, 60.0, false},
          48000.0,
          DragAxis::frequency,
          21030.02129848761,
          21040.03},
         0.44},
        // A one-section shelf whose exact refit broke down at 19,365.02 Hz (5.04 dB at 0.45 fs); the rest is the fade
        // of that refit by the matched form's score, which itself jumps between neighbours.
        {{{shapeLowShelf, 19355.02129848761, -6.0, 3.0, 12.0, false},
          44100.0,
          DragAxis::frequency,
          19355.02129848761,
          19385.03},
         0.4},
        // A Band Pass whose section just below Nyquist took its fit from a root on the unit circle: 18.3 dB for the
        // 1 Hz step from 23,047.02129848761 Hz.
        {{{shapeBandPass, 23047.02129848761, 0.0, 12.0, 36.0, false},
          48000.0,
          DragAxis::frequency,
          23047.02129848761,
          23050.03},
         continuityTargetDb},
        // Steep High Cuts near 0.25-0.3 fs, whose matched forms lie 3-5 dB off: the refit's first fits ended in minima
        // 0.4-0.9 dB off, a different one from one setting to the next (0.89 dB for the 1 Hz step from 11,126 Hz; 0.75
        // dB for a Q step from 0.3035 at 13,230 Hz; 0.75 dB for the 1 Hz step from 13,653 Hz at 48 kHz).
        {{{shapeHighCut, 11120.02129848761, 0.0, 0.5, 60.0, false},
          44100.0,
          DragAxis::frequency,
          11120.02129848761,
          11132.03},
         continuityTargetDb},
        {{{shapeHighCut, 13230.0, 0.0, 0.3, 72.0, false}, 44100.0, DragAxis::q, 0.3002028139252719, 0.31},
         continuityTargetDb},
        {{{shapeHighCut, 13650.02129848761, 0.0, 0.5, 72.0, false},
          48000.0,
          DragAxis::frequency,
          13650.02129848761,
          13657.03},
         continuityTargetDb},
    };
    expectWithinBounds(cases, std::size(cases));
}

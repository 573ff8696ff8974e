// The audio thread makes full designs itself (offline, and on a first update that the designs made ahead missed), and
// hosts give their audio threads as little as 256 KB of stack or less: with the caller's workspace, the designs that
// need the most (the minimax of a steep Low Cut's whole cascade near Nyquist, the whole refit, the one-section minimax)
// keep to a small stack, and design the same, bit for bit, as without it.
#include "engine/design/Digitise.h"
#include "engine/design/FilterSpec.h"
#include "engine/design/MovingDesignTable.h"
#include "engine/runtime/ListenStage.h"
#include "support/StackUse.h"

#include <gtest/gtest.h>

namespace zolt
{
namespace
{

using test::runOnStackOf;
using test::sanitizedStackFactor;
using test::stackUsedBy;

// The stack a full design with the workspace may need, and the stack of the thread it is then run on.
constexpr std::size_t stackNeededAtMost = (std::size_t{64} << 10) * sanitizedStackFactor;
constexpr std::size_t smallStack = (std::size_t{96} << 10) * sanitizedStackFactor;

struct Setting
{
    FilterSpec spec;
    double fs;
};

// shape, frequency, gain, Q, slope. The Low Cuts reach the minimax of the whole cascade (its wide program from 18
// poles up), the shelves and the High Cut the whole refit, the 12 dB/oct Low Cut the one-section minimax.
const Setting deepest[] = {
    {{shapeLowCut, 20200.0, 0.0, 40.0, 24.0, false}, 44100.0},
    {{shapeLowCut, 20000.0, 0.0, 0.5, 48.0, false}, 44100.0},
    {{shapeLowCut, 21034.0, 0.0, 0.025, 60.0, false}, 48000.0},
    {{shapeLowCut, 19360.0, 0.0, 0.025, 72.0, false}, 44100.0},
    {{shapeLowCut, 21900.0, 0.0, 3.0, 72.0, false}, 48000.0},
    {{shapeLowCut, 5040.0, 0.0, 0.025, 12.0, false}, 44100.0},
    {{shapeHighShelf, 20000.0, 18.9, 17.7, 96.0, false}, 48000.0},
    {{shapeLowShelf, 21000.0, -30.0, 5.0, 96.0, false}, 44100.0},
    {{shapeHighCut, 16000.0, 0.0, 5.0, 96.0, false}, 44100.0},
    {{shapeBell, 20000.0, 6.0, 20.0, 96.0, false}, 44100.0},
};

TEST(DesignStack, FullDesignsWithTheWorkspaceKeepToASmallStackAndDesignTheSame)
{
    DesignWorkspacePtr workspace = makeDesignWorkspace();
    for (const Setting& s : deepest)
    {
        SCOPED_TRACE(testing::Message() << "shape " << s.spec.shape << " " << s.spec.slope << " dB/oct Q " << s.spec.q
                                        << " at " << s.spec.frequency << " Hz, " << s.fs << " Hz");
        DigitiseGrids grids;
        grids.prepare(s.fs);
        const BiquadCascade reference = designDigital(s.spec, s.fs, grids);
        BiquadCascade measured;
        const std::size_t used = stackUsedBy([&] { measured = designDigital(s.spec, s.fs, grids, *workspace); });
        ASSERT_GT(used, 0u);
        // Fatal: beyond it the run on the small stack below would overflow it.
        ASSERT_LE(used, stackNeededAtMost);
        EXPECT_EQ(measured, reference);
        BiquadCascade small;
        ASSERT_TRUE(runOnStackOf(smallStack, [&] { small = designDigital(s.spec, s.fs, grids, *workspace); }));
        EXPECT_EQ(small, reference);
    }
}

// The audio thread's other designs take the engine's workspace as well: a moving band's table designs its cells
// (bounded designs), and the listen stage designs its filter itself offline (a High Cut band is listened to through a
// Low Cut of its slope and Q, which reaches the minimax of the whole cascade).
TEST(DesignStack, TheTablesCellsAndTheListenFilterKeepToASmallStackWithTheWorkspace)
{
    DesignWorkspacePtr workspace = makeDesignWorkspace();
    for (const Setting& s : deepest)
    {
        SCOPED_TRACE(testing::Message() << "shape " << s.spec.shape << " " << s.spec.slope << " dB/oct Q " << s.spec.q
                                        << " at " << s.spec.frequency << " Hz, " << s.fs << " Hz");
        DigitiseGrids grids;
        grids.prepare(s.fs);
        auto reference = std::make_unique<MovingDesignTable>();
        auto measured = std::make_unique<MovingDesignTable>();
        reference->retune(s.spec, s.fs);
        measured->retune(s.spec, s.fs);
        BiquadCascade fromReference;
        BiquadCascade fromMeasured;
        int sections = 0;
        const auto outcome = reference->design(s.spec, grids, fromReference, sections);
        MovingDesignTable::Outcome measuredOutcome = MovingDesignTable::Outcome::waiting;
        const std::size_t used = stackUsedBy(
            [&] { measuredOutcome = measured->design(s.spec, grids, fromMeasured, sections, {}, workspace.get()); });
        ASSERT_GT(used, 0u);
        EXPECT_LE(used, stackNeededAtMost);
        EXPECT_EQ(measuredOutcome, outcome);
        if (outcome == MovingDesignTable::Outcome::interpolated)
            EXPECT_EQ(fromMeasured, fromReference);
    }
    ParameterSnapshot snapshot;
    BandParams& band = snapshot.bands[0];
    band.used = true;
    band.shape = shapeHighCut;
    band.freq = 20000.0;
    band.q = 0.5;
    band.slope = 48.0;
    constexpr double fs = 44100.0;
    DigitiseGrids grids;
    grids.prepare(fs);
    ListenStage stage;
    stage.prepare(32);
    const std::size_t used = stackUsedBy(
        [&] { stage.update(snapshot, 0, listenToBand, fs, 32, 882, nullptr, true, &grids, workspace.get()); });
    ASSERT_GT(used, 0u);
    EXPECT_LE(used, stackNeededAtMost);
    BiquadCascade listened;
    listened.sectionCount = stage.getFilter().getSectionCount();
    listened.coefficients = stage.getFilter().getCurrent();
    EXPECT_EQ(listened, designDigital(listenSpecFor(band), fs));
}

} // namespace
} // namespace zolt

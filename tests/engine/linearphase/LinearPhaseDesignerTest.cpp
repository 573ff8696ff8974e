/*
 * Exercises LinearPhaseDesigner through the calls an engine makes: start, post of snapshots,
 * acquiring, resetting and releasing the convolver, designNow and process. AudioSide plays the
 * audio thread by pushing fixed-size stereo blocks of a constant value. The tests check several
 * things: a restarted designer thread still designs and its set is taken up; display curves carry
 * a version, so a repeated copy reports nothing new; identical posts are sent once until the
 * convolver is released; designNow gives a linear-phase response; and no KernelSet or
 * PartitionedConvolver outlives the designer.
 */
#include "engine/linearphase/LinearPhaseDesigner.h"
#include "core/ParameterChoices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

namespace zolt
{
namespace
{

using Clock = std::chrono::steady_clock;

// One used, non-dynamic band 0 at +6 in Linear Phase mode; lpres picks the resolution index passed
// on to the design.
ParameterSnapshot linearSnapshot(int lpres = 0)
{
    ParameterSnapshot s;
    s.mode = modeLinearPhase;
    s.lpres = lpres;
    s.bands[0].used = true;
    s.bands[0].gain = 6.0;
    s.bands[0].dyn = false;
    return s;
}

// The audio side of one engine in miniature: fixed-size stereo blocks through the designer.
struct AudioSide
{
    // All six buffers get block samples of zero, so process can read and write exactly block
    // samples in each.
    explicit AudioSide(LinearPhaseDesigner& d, int blockSize = 256) : designer(d), block(blockSize)
    {
        for (auto* v : {&inL, &inR, &outL, &outR, &dryL, &dryR})
            v->assign(static_cast<std::size_t>(block), 0.0);
    }

    // Both inputs are filled with value; the two trailing nulls pass no character outputs and no
    // dynamic factors.
    void run(double value = 0.0)
    {
        std::fill(inL.begin(), inL.end(), value);
        std::fill(inR.begin(), inR.end(), value);
        const double* in[2] = {inL.data(), inR.data()};
        double* out[2] = {outL.data(), outR.data()};
        double* dry[2] = {dryL.data(), dryR.data()};
        designer.process(in, 2, block, out, dry, nullptr, nullptr);
    }

    LinearPhaseDesigner& designer;
    int block;
    std::vector<double> inL, inR, outL, outR, dryL, dryR;
};

TEST(LinearPhaseDesigner, RestartedThreadDesignsAndASetIsTaken)
{
    // Taken before the scope, so the check after the designer is destroyed sees any set it left
    // alive.
    const int setsBefore = KernelSet::liveCount();
    {
        LinearPhaseDesigner designer;
        designer.start(48000.0);
        designer.start(48000.0); // a second preparation must leave a working thread
        AudioSide audio(designer);
        const auto snapshot = linearSnapshot(0);
        const auto begin = Clock::now();
        bool acquired = false;
        // Generous: this only proves the restarted thread designs at all (sanitizer builds are slow).
        while (Clock::now() - begin < std::chrono::seconds(20))
        {
            // Posted on every pass; the duplicate test below shows that repeats of the same
            // snapshot are not sent again.
            designer.post(snapshot, 2);
            // Asks for a resolution-0 convolver; it only succeeds once the designer thread has one
            // ready.
            if (!acquired && designer.acquireConvolver(0))
            {
                acquired = true;
                designer.resetConvolver();
                // The convolver came out only together with its first set.
                EXPECT_NE(designer.getMailbox().published.load(), nullptr);
            }
            if (acquired)
                audio.run();
            // The loop ends once the audio side has taken the published set, which leaves the
            // mailbox slot empty.
            if (acquired && designer.getMailbox().published.load() == nullptr)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(acquired);
        EXPECT_EQ(designer.getMailbox().published.load(), nullptr);
        // 2560 samples is the latency these tests expect for resolution 0 at 48 kHz.
        EXPECT_EQ(designer.currentLatency(), 2560);
    }
    // Destroying the designer must free every set it or its convolver still held.
    EXPECT_EQ(KernelSet::liveCount(), setsBefore);
}

TEST(LinearPhaseDesigner, DisplayCurvesCarryAVersion)
{
    LinearPhaseDesigner designer;
    designer.start(48000.0);
    std::vector<float> left, right;
    int version = 0;
    // Nothing has been designed yet, so there are no curves to copy.
    EXPECT_FALSE(designer.copyDisplayCurves(left, right, version));
    designer.designNow(linearSnapshot(1), 2);
    // The first design yields 512-point curves with version 1; copyDisplayCurves updates version
    // in place.
    EXPECT_TRUE(designer.copyDisplayCurves(left, right, version));
    EXPECT_EQ(left.size(), 512u);
    EXPECT_EQ(version, 1);
    // The caller's version now matches, so the same curves are not reported twice.
    EXPECT_FALSE(designer.copyDisplayCurves(left, right, version));

    // A mono engine ignores Side bands, and so do its curves.
    auto side = linearSnapshot(1);
    side.bands[0].place = placeSide;
    // Designed for one channel, where the Side-placed band must leave the curve flat at zero.
    designer.designNow(side, 1);
    EXPECT_TRUE(designer.copyDisplayCurves(left, right, version));
    for (const float v : left)
        EXPECT_NEAR(v, 0.0f, 1e-6f);
}

TEST(LinearPhaseDesigner, IdenticalPostsAreSentOnceAndAgainAfterRelease)
{
    LinearPhaseDesigner designer;
    designer.start(48000.0);
    auto& posted = designer.getMailbox().postedCount;
    auto snapshot = linearSnapshot(1);
    // Only the first of these two identical posts reaches the mailbox's posted count.
    designer.post(snapshot, 2);
    designer.post(snapshot, 2);
    EXPECT_EQ(posted.load(), 1u);
    // The threshold of a non-dynamic band and the gain of an unused band are treated as no change,
    // so nothing is sent.
    snapshot.bands[0].thresh = -30.0;
    snapshot.bands[7].gain = 5.0;
    designer.post(snapshot, 2);
    EXPECT_EQ(posted.load(), 1u);
    // The gain of the used band does change the design, so this post is sent.
    snapshot.bands[0].gain = 5.0;
    designer.post(snapshot, 2);
    EXPECT_EQ(posted.load(), 2u);
    // After a release, the same snapshot is sent again.
    EXPECT_TRUE(designer.releaseConvolver());
    designer.post(snapshot, 2);
    EXPECT_EQ(posted.load(), 3u);
}

TEST(LinearPhaseDesigner, DesignNowStartsWithFinalKernelsAndLinearPhase)
{
    LinearPhaseDesigner designer;
    designer.start(48000.0);
    const auto snapshot = linearSnapshot(0);
    designer.designNow(snapshot, 2);
    // designNow installs a convolver at once, without waiting for the designer thread.
    ASSERT_TRUE(designer.hasConvolver());
    const int latency = designer.currentLatency();
    ASSERT_EQ(latency, 2560);

    // Impulse response: symmetric about the latency (linear phase), nothing before one partition.
    const int total = latency * 2 + 512;
    std::vector<double> in(static_cast<std::size_t>(total), 0.0), out(in.size()), dry(in.size());
    in[0] = 1.0;
    const double* inPtr[1] = {in.data()};
    double* outPtr[1] = {out.data()};
    double* dryPtr[1] = {dry.data()};
    designer.process(inPtr, 1, total, outPtr, dryPtr, nullptr, nullptr);
    // The dry path is the input delayed by exactly the latency.
    EXPECT_EQ(dry[static_cast<std::size_t>(latency)], 1.0);
    // Taps mirrored about the latency must match, which is what linear phase means here.
    for (int j = 1; j < latency; ++j)
        ASSERT_NEAR(out[static_cast<std::size_t>(latency + j)], out[static_cast<std::size_t>(latency - j)], 1e-12) << j;
    // Samples 0..512 must be silent: the first partition carries no output.
    for (int j = 0; j <= 512; ++j)
        ASSERT_NEAR(out[static_cast<std::size_t>(j)], 0.0, 1e-15);
    // A convolver with the requested resolution is already in place.
    EXPECT_TRUE(designer.acquireConvolver(0));
}

TEST(LinearPhaseDesigner, NoBandPassesTheInputDelayedByTheLatency)
{
    LinearPhaseDesigner designer;
    designer.start(44100.0);
    ParameterSnapshot snapshot;
    snapshot.mode = modeLinearPhase;
    snapshot.lpres = resolutionHigh;
    // No band is used, so the design should pass the input unchanged apart from its delay.
    designer.designNow(snapshot, 2);
    // Blocks of 1000 samples do not line up with the partition size.
    AudioSide audio(designer, 1000);
    std::mt19937 rng(1);
    std::vector<double> history;
    for (int b = 0; b < 20; ++b)
    {
        std::uniform_real_distribution<double> dist(-1.0, 1.0);
        for (int i = 0; i < 1000; ++i)
            history.push_back(dist(rng));
        // The newest 1000 samples of history become this block's input on both channels.
        std::copy(history.end() - 1000, history.end(), audio.inL.begin());
        std::copy(history.end() - 1000, history.end(), audio.inR.begin());
        const double* in[2] = {audio.inL.data(), audio.inR.data()};
        double* out[2] = {audio.outL.data(), audio.outR.data()};
        double* dry[2] = {audio.dryL.data(), audio.dryR.data()};
        designer.process(in, 2, 1000, out, dry, nullptr, nullptr);
        for (int i = 0; i < 1000; ++i)
        {
            // 8704 is the delay the test expects for high resolution at 44.1 kHz; before it the
            // output must be zero.
            const long t = b * 1000 + i - 8704;
            // Exact equality: with no bands, the output is a bit-exact delayed copy of the input.
            ASSERT_EQ(audio.outL[static_cast<std::size_t>(i)], t >= 0 ? history[static_cast<std::size_t>(t)] : 0.0);
        }
    }
}

TEST(LinearPhaseDesigner, NothingLeaksWhenTheRingIsNearlyFull)
{
    const int setsBefore = KernelSet::liveCount();
    const int convolversBefore = PartitionedConvolver::liveCount();
    {
        LinearPhaseDesigner designer;
        designer.start(48000.0);
        // A design followed by stop leaves the designer idle while the ring is filled by hand.
        designer.designNow(linearSnapshot(0), 2);
        designer.stop();
        // Sets handed back by the audio side but not yet freed, leaving fewer than 3 free slots.
        auto& ring = designer.getMailbox().retiredSets;
        while (ring.freeSlots() > 1)
            ASSERT_TRUE(ring.push(new KernelSet(linearPhaseSizes(0, 48000.0))));
        // A design made with only one free slot left in the ring.
        designer.designNow(linearSnapshot(1), 2);
        designer.stop();
        while (ring.freeSlots() > 0)
            ASSERT_TRUE(ring.push(new KernelSet(linearPhaseSizes(0, 48000.0))));
        // Restarting at a new rate must free the ring's sets and the old convolvers: the counts
        // are back to their baseline while the designer still exists.
        designer.start(96000.0);
        EXPECT_EQ(KernelSet::liveCount(), setsBefore);
        EXPECT_EQ(PartitionedConvolver::liveCount(), convolversBefore);
    }
    EXPECT_EQ(KernelSet::liveCount(), setsBefore);
    EXPECT_EQ(PartitionedConvolver::liveCount(), convolversBefore);
}

} // namespace
} // namespace zolt

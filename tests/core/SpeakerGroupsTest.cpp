// Bus layouts, speaker slots, the division of surround layouts into groups and each group's copy of the snapshot.
#include "core/SpeakerGroups.h"
#include "core/ZOLTAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{

using juce::AudioChannelSet;
using CT = AudioChannelSet::ChannelType;

// Builds a layout with the main set as the first input, the side chain as a second input only when
// a pointer is given, and one output bus that repeats the main set unless another set is passed. A
// null sideChain therefore yields a layout with one input bus, which the "no side chain bus at
// all" case relies on.
juce::AudioProcessor::BusesLayout layout(const AudioChannelSet& main, const AudioChannelSet* sideChain,
                                         const AudioChannelSet* output = nullptr)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add(main);
    if (sideChain != nullptr)
        l.inputBuses.add(*sideChain);
    l.outputBuses.add(output != nullptr ? *output : main);
    return l;
}

// Adds one channel to 9.1.6, the 16-speaker layout the cases call the largest, so the result sits
// one speaker past that limit.
AudioChannelSet seventeenSpeakers()
{
    auto set = AudioChannelSet::create9point1point6();
    set.addChannel(CT::centreSurround);
    return set;
}

} // namespace

TEST(SpeakerGroups, SupportedBusLayouts)
{
    const auto mono = AudioChannelSet::mono();
    const auto stereo = AudioChannelSet::stereo();
    const auto disabled = AudioChannelSet::disabled();
    const auto three = AudioChannelSet::discreteChannels(3);
    // The pointer members let a case say "no bus" (null side chain) or "output equals main" (null
    // output). Why is streamed into the failure message.
    struct Case
    {
        const char* why;
        AudioChannelSet main;
        const AudioChannelSet* sideChain;
        const AudioChannelSet* output;
        bool supported;
    };
    // By these expectations, input and output must match, named speaker layouts up to 16 channels
    // pass, and ambisonic, discrete or disabled main buses fail. A side chain may be absent,
    // disabled, mono or stereo, but not three channels.
    const Case cases[] = {
        {"mono", mono, &disabled, nullptr, true},
        {"stereo", stereo, &disabled, nullptr, true},
        {"stereo in, mono out", stereo, &disabled, &mono, false},
        {"LCR", AudioChannelSet::createLCR(), &disabled, nullptr, true},
        {"5.1", AudioChannelSet::create5point1(), &disabled, nullptr, true},
        {"7.1", AudioChannelSet::create7point1(), &disabled, nullptr, true},
        {"7.1.4 with four top speakers", AudioChannelSet::create7point1point4(), &disabled, nullptr, true},
        {"9.1.6 is the largest: 16 speakers", AudioChannelSet::create9point1point6(), &disabled, nullptr, true},
        {"17 speakers", seventeenSpeakers(), &disabled, nullptr, false},
        {"first-order ambisonics", AudioChannelSet::ambisonic(1), &disabled, nullptr, false},
        {"discrete channels", AudioChannelSet::discreteChannels(4), &disabled, nullptr, false},
        {"a disabled main bus", disabled, &disabled, nullptr, false},
        {"no side chain bus at all", stereo, nullptr, nullptr, true},
        {"mono side chain", stereo, &mono, nullptr, true},
        {"stereo side chain", AudioChannelSet::create5point1(), &stereo, nullptr, true},
        {"three-channel side chain", stereo, &three, nullptr, false},
    };

    // One processor answers every case; only the support query is made, and no layout is applied.
    ZOLTAudioProcessor p;
    for (const auto& c : cases)
        EXPECT_EQ(p.isBusesLayoutSupported(layout(c.main, c.sideChain, c.output)), c.supported) << c.why;
}

TEST(SpeakerGroups, SlotsAndMasks)
{
    // Each speaker type maps to one bit slot, and some types share one. For example, topRearCentre
    // shares slot 2 with centre, and rightSurroundSide takes slot 5, the slot the grouping cases
    // give rightSurround. Ambisonic, discrete and unknown types have no slot and give -1.
    EXPECT_EQ(zolt::speakerSlot(CT::left), 0);
    EXPECT_EQ(zolt::speakerSlot(CT::topRearCentre), 2);
    EXPECT_EQ(zolt::speakerSlot(CT::LFE2), 3);
    EXPECT_EQ(zolt::speakerSlot(CT::rightSurroundSide), 5);
    EXPECT_EQ(zolt::speakerSlot(CT::wideLeft), 8);
    EXPECT_EQ(zolt::speakerSlot(CT::topSideRight), 13);
    EXPECT_EQ(zolt::speakerSlot(CT::topRearRight), 15);
    EXPECT_EQ(zolt::speakerSlot(CT::ambisonicACN0), -1);
    EXPECT_EQ(zolt::speakerSlot(CT::discreteChannel0), -1);
    EXPECT_EQ(zolt::speakerSlot(CT::unknown), -1);

    // A mask sets the bit of each speaker's slot. 5.1 fills slots 0 to 5 (0x3F), stereo fills
    // slots 0 and 1, and mono lands on the centre slot 2 (0x4). For 7.1.4, 0xCCFF is bits 0 to 7
    // plus 10, 11, 14 and 15: the wide slots 8 and 9 and the top-side slots 12 and 13 stay clear.
    EXPECT_EQ(zolt::speakerMaskOf(AudioChannelSet::create5point1()), 0x3F);
    EXPECT_EQ(zolt::speakerMaskOf(AudioChannelSet::stereo()), 0x3);
    EXPECT_EQ(zolt::speakerMaskOf(AudioChannelSet::mono()), 0x4);
    EXPECT_EQ(zolt::speakerMaskOf(AudioChannelSet::create7point1point4()), 0xCCFF) << "7.1.4 tops are front and rear";

    ZOLTAudioProcessor p;
    const auto disabled = AudioChannelSet::disabled();
    // The mask the processor reports follows the main bus of the layout it was actually given, so
    // the layout must be accepted first.
    ASSERT_TRUE(p.setBusesLayout(layout(AudioChannelSet::create5point1(), &disabled)));
    EXPECT_EQ(p.getSpeakerMask(), 0x3F);
}

TEST(SpeakerGroups, Grouping)
{
    using G = zolt::SpeakerGroup;
    // A group reads as {speaker count, first slot, second slot, first channel index, second
    // channel index}. A single speaker repeats its slot and has -1 as its second channel, as the
    // centre entry {1, 2, 2, 2, -1} shows.
    struct Case
    {
        const char* why;
        AudioChannelSet set;
        std::vector<G> groups;
    };
    // In the third case, rightSurround at channel 3 has slot 5 and comes before leftSurroundSide
    // at channel 4 with slot 4. Because the right-type speaker comes first, it is not paired, so
    // both become single groups, {1, 5, 5, 3, -1} and {1, 4, 4, 4, -1}, in channel order.
    const Case cases[] = {
        {"5.1: L/R, C, LFE, Ls/Rs",
         AudioChannelSet::create5point1(),
         {{2, 0, 1, 0, 1}, {1, 2, 2, 2, -1}, {1, 3, 3, 3, -1}, {2, 4, 5, 4, 5}}},
        {"LCR: L/R pair and C", AudioChannelSet::createLCR(), {{2, 0, 1, 0, 1}, {1, 2, 2, 2, -1}}},
        {"a right-type speaker before every free partner stays single, and so does its partner",
         AudioChannelSet::channelSetWithChannels(
             {CT::left, CT::right, CT::centre, CT::rightSurround, CT::leftSurroundSide}),
         {{2, 0, 1, 0, 1}, {1, 2, 2, 2, -1}, {1, 5, 5, 3, -1}, {1, 4, 4, 4, -1}}},
    };
    // Whole vectors are compared, so group order matters as well as every field.
    for (const auto& c : cases)
        EXPECT_EQ(zolt::makeSpeakerGroups(c.set), c.groups) << c.why;
}

// Each case feeds one band through makeGroupSnapshot for one group and checks whether the group
// keeps the band and with which placement.
TEST(SpeakerGroups, GroupSnapshot)
{
    using G = zolt::SpeakerGroup;
    const G mainPair{2, 0, 1, 0, 1};
    const G centre{1, 2, 2, 2, -1};
    const G surroundPair{2, 4, 5, 4, 5};
    // Placement values 0 to 4, the same numbering SurroundAudioTest uses for stereo, mid and side.
    enum
    {
        stereo,
        left,
        right,
        mid,
        side
    };
    // Bits at the slot numbers that SlotsAndMasks checks: L slot 0, R slot 1, C slot 2, Ls slot 4.
    constexpr int L = 1 << 0, R = 1 << 1, C = 1 << 2, Ls = 1 << 4;
    struct Case
    {
        const char* why;
        G group;
        int mask;
        int place;
        bool used;
        int expectedPlace;
    };
    // By these cases, a group keeps a band only when one of its speakers is in the mask. A pair
    // with one speaker in the mask narrows Stereo or Mid to that speaker's Left or Right, and Side
    // needs both speakers. A single speaker turns Mid into Stereo and drops Left.
    const Case cases[] = {
        {"L and R in the mask: the main pair keeps the band", mainPair, L | R, stereo, true, stereo},
        {"L and R in the mask: the centre drops it", centre, L | R, stereo, false, stereo},
        {"L and R in the mask: the surround pair drops it", surroundPair, L | R, stereo, false, stereo},
        {"Side needs both speakers of the pair", mainPair, L, side, false, side},
        {"Mid on Ls alone acts on the left speaker", surroundPair, Ls, mid, true, left},
        {"Stereo on R alone acts on the right speaker", mainPair, R, stereo, true, right},
        {"Left kept when its speaker is in the mask", mainPair, L, left, true, left},
        {"Left dropped when only the right speaker is", mainPair, R, left, false, left},
        {"Right kept when its speaker is in the mask", mainPair, R, right, true, right},
        {"a single speaker drops Left", centre, C, left, false, left},
        {"a single speaker keeps Mid as Stereo", centre, C, mid, true, stereo},
        {"a single speaker keeps Stereo", centre, C | L, stereo, true, stereo},
        {"a single speaker outside the mask drops the band", centre, L | R | Ls, stereo, false, stereo},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // Band 7 carries the case. Band 9 is never marked used, and it must come out equal to its
        // input, which shows that unused bands are copied untouched.
        zolt::ParameterSnapshot in, out;
        in.bands[7].used = true;
        in.bands[7].spk = c.mask;
        in.bands[7].place = c.place;
        in.bands[9].spk = 0; // unused bands are left alone
        ZOLTAudioProcessor::makeGroupSnapshot(out, in, c.group, true);
        EXPECT_EQ(out.bands[7].used, c.used);
        EXPECT_EQ(out.bands[7].place, c.expectedPlace);
        EXPECT_EQ(out.bands[9], in.bands[9]);
        EXPECT_TRUE(out.focusInAnyGroup);
    }
}

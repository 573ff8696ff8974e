// The processor's framework face, names, MIDI band commands, output peaks and latency reporting.
#include "core/ZOLTAudioProcessor.h"
#include "core/ParameterIds.h"
#include "support/ProcessorInternals.h"

#include <gtest/gtest.h>

namespace
{

struct CountingListener : zolt::InstanceHub::Listener
{
    int changes = 0;
    void instancesChanged() override { ++changes; }
};

// Converts the plain value to the parameter's normalised 0..1 range before setting it, so callers
// pass band values such as 1.0 for "used". The ASSERT_NE only leaves this helper, not the calling
// test, when the id is unknown.
void setParameter(ZOLTAudioProcessor& p, const juce::String& id, float plainValue)
{
    auto* parameter = p.controller().parameters().getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

} // namespace

TEST(ZOLTAudioProcessor, FrameworkFace)
{
    ZOLTAudioProcessor p;
    EXPECT_EQ(p.getName(), "ZOLT");
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "Default");
    EXPECT_FALSE(p.supportsDoublePrecisionProcessing());

    ASSERT_NE(p.getBypassParameter(), nullptr);
    EXPECT_EQ(p.getBypassParameter(), p.controller().parameters().getParameter("bypass"));

    // Two input buses, the main input and a side chain, feed one output. The side chain starts
    // disabled but offers a stereo layout once a host enables it.
    ASSERT_EQ(p.getBusCount(true), 2);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getBus(true, 1)->getName(), "Side Chain");
    EXPECT_EQ(p.getBus(true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(p.getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE(p.getBus(true, 1)->isEnabled());
    EXPECT_EQ(p.getBus(true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());

    EXPECT_EQ(p.controller().uiState().getType().toString(), "UI");
    EXPECT_EQ(p.controller().uiState().getNumProperties(), 0);
    EXPECT_EQ(p.controller().selectedBand(), -1);
    // A selection request of -2 means nothing has been posted yet. The MIDI cases below keep it at
    // -2 when a command changes nothing, and set it to -1 for a deselect.
    EXPECT_EQ(ProcessorInternals::selectionRequest(p).load(), -2);
    EXPECT_EQ(p.controller().listenBand(), -1);
}

TEST(ZOLTAudioProcessor, Names)
{
    ZOLTAudioProcessor p;
    CountingListener listener;
    p.controller().hub()->addListener(&listener);

    // With no window, track or instance name set, the display name falls back to "ZOLT " followed
    // by the instance id.
    EXPECT_EQ(p.getDisplayName(), "ZOLT " + juce::String(p.controller().instanceId()));
    EXPECT_FALSE(p.hasName());

    // The padded name is trimmed to "Window", so the second call matches it and adds no
    // notification. That leaves the count at one.
    p.setWindowName("  Window  ");
    p.setWindowName("Window");
    EXPECT_EQ(listener.changes, 1) << "an unchanged window name notifies nobody";
    EXPECT_EQ(p.getDisplayName(), "Window");

    const juce::String sixty = juce::String::repeatedString("t", 60);
    juce::AudioProcessor::TrackProperties track;
    track.name = "  " + sixty + " ";
    // Once set, the track name replaces the window name in the display name.
    p.updateTrackProperties(track);
    EXPECT_EQ(p.getTrackName(), sixty) << "track names are trimmed, never cut";
    EXPECT_EQ(p.getDisplayName(), sixty);

    // The instance name outranks the track name for display. After the repeated call the count is
    // 3: one from the window name and two from the instance calls. So updating the track
    // properties adds none.
    p.setInstanceName("  Lead Vocal  ");
    EXPECT_EQ(p.getInstanceName(), "Lead Vocal");
    EXPECT_EQ(p.getDisplayName(), "Lead Vocal");
    p.setInstanceName("Lead Vocal");
    EXPECT_EQ(listener.changes, 3) << "an unchanged instance name still notifies";

    // Instance names are cut to 40 characters, so 50 digits keep their first four groups. Window
    // names are cut the same way, while track names are not.
    p.setInstanceName(juce::String::repeatedString("0123456789", 5));
    EXPECT_EQ(p.getInstanceName(), juce::String::repeatedString("0123456789", 4));
    p.setWindowName(juce::String::repeatedString("w", 50));
    EXPECT_EQ(p.getWindowName().length(), 40);
    EXPECT_TRUE(p.hasName());

    p.controller().hub()->removeListener(&listener);
}

TEST(ZOLTAudioProcessor, MidiBandCommands)
{
    // Each case sets up the used bands and a selection, runs one command, then checks the
    // selection and the request that was posted.
    struct Case
    {
        const char* why;
        std::vector<int> usedBands;
        int selected;
        int command; // +1 next, -1 previous, 0 delete
        int expectedSelected;
        int expectedRequest;
    };
    // When a step lands on a band, the request equals the new selection. When nothing changes, the
    // request stays at the initial -2, even if a band was selected.
    const Case cases[] = {
        {"next with nothing selected takes the first used band", {4, 8}, -1, +1, 4, 4},
        {"previous with nothing selected takes the last used band", {4, 8}, -1, -1, 8, 8},
        {"next wraps around", {4, 8}, 8, +1, 4, 4},
        {"previous wraps around", {4, 8}, 4, -1, 8, 8},
        {"the only used band stays selected and is posted again", {4}, 4, +1, 4, 4},
        {"no used band changes nothing", {}, 2, +1, 2, -2},
        {"delete with nothing selected does nothing", {3}, -1, 0, -1, -2},
        {"delete clears the selected band and deselects", {3}, 3, 0, -1, -1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        ZOLTAudioProcessor p;
        // Marking bands as used goes through the history, so it is reset before the command. The
        // entries counted afterwards then come from the delete alone.
        for (int band : c.usedBands)
            setParameter(p, zolt::bandParameterId(band, "used"), 1.0f);
        p.controller().history().reset();
        p.controller().setSelectedBand(c.selected);

        if (c.command == 0)
            p.deleteSelectedBand();
        else
            p.stepBand(c.command);

        EXPECT_EQ(p.controller().selectedBand(), c.expectedSelected);
        EXPECT_EQ(ProcessorInternals::selectionRequest(p).load(), c.expectedRequest);
        if (c.command == 0 && c.selected >= 0)
        {
            EXPECT_EQ(
                p.controller().parameters().getRawParameterValue(zolt::bandParameterId(c.selected, "used"))->load(),
                0.0f);
            EXPECT_EQ(p.controller().history().numEntries(), 2) << "one undo step";
        }
    }
}

// The delete reaches the host as one begin, one value change and one end on the band's "used"
// parameter.
TEST(ZOLTAudioProcessor, DeletedBandIsOneHostGesture)
{
    ZOLTAudioProcessor p;
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        int begins = 0, ends = 0, values = 0;
        void parameterValueChanged(int, float) override { ++values; }
        void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }
    } counter;
    auto* used = p.controller().parameters().getParameter(zolt::bandParameterId(3, "used"));
    // The band is marked used before the listener is added, so only the delete's gesture is
    // counted.
    used->setValueNotifyingHost(1.0f);
    used->addListener(&counter);
    p.controller().setSelectedBand(3);
    p.deleteSelectedBand();
    used->removeListener(&counter);
    EXPECT_EQ(counter.begins, 1);
    EXPECT_EQ(counter.values, 1);
    EXPECT_EQ(counter.ends, 1);
}

// takeOutputPeak returns a channel's stored peak and clears it, so a second read gives 0. Channels
// outside 0..1 return 0 without touching the stored values.
TEST(ZOLTAudioProcessor, OutputPeakIsTakenOnce)
{
    ZOLTAudioProcessor p;
    ProcessorInternals::outputPeak(p)[0] = 0.75f;
    ProcessorInternals::outputPeak(p)[1] = 0.25f;
    EXPECT_EQ(p.takeOutputPeak(2), 0.0f);
    EXPECT_EQ(p.takeOutputPeak(-1), 0.0f);
    EXPECT_EQ(p.takeOutputPeak(0), 0.75f);
    EXPECT_EQ(p.takeOutputPeak(0), 0.0f);
    EXPECT_EQ(p.takeOutputPeak(1), 0.25f);
}

// Each timer tick copies the engine's latency into the processor. A host change is reported only
// when the value differs, so 1234 followed by 1234 gives one report.
TEST(ZOLTAudioProcessor, TimerReportsTheMainEngineLatency)
{
    ZOLTAudioProcessor p;
    struct LatencyListener : juce::AudioProcessorListener
    {
        int latencyChanges = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
        {
            latencyChanges += details.latencyChanged ? 1 : 0;
        }
    } listener;
    p.addListener(&listener);

    // Setting the latency back to 0 shows that zero is copied like any other value, not skipped.
    ProcessorInternals::engine(p).latencySamples = 1234;
    p.timerCallback();
    EXPECT_EQ(p.getLatencySamples(), 1234);
    p.timerCallback();
    EXPECT_EQ(listener.latencyChanges, 1) << "an unchanged latency is not reported again";

    ProcessorInternals::engine(p).latencySamples = 0;
    p.timerCallback();
    EXPECT_EQ(p.getLatencySamples(), 0);
    p.removeListener(&listener);
}

// The timer runs at busyTimerMs while blocks arrive or Tone Match learns, and drops to idleTimerMs
// otherwise.
TEST(ZOLTAudioProcessor, TimerSlowsWithoutBlocksOrToneMatchAndSpeedsUpForThem)
{
    ZOLTAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    const auto interval = [&p] { return p.getTimerInterval(); };

    // The first tick comes before any block, so it picks the idle rate.
    p.timerCallback();
    EXPECT_EQ(interval(), ZOLTAudioProcessor::idleTimerMs) << "no block since the start: nothing to carry";

    // Even silent blocks may bring MIDI and latency changes.
    p.processBlock(buffer, midi);
    // Each tick checks whether a block arrived since the previous tick. Two ticks after the second
    // block therefore give busy, then idle.
    p.timerCallback();
    EXPECT_EQ(interval(), ZOLTAudioProcessor::busyTimerMs);
    p.processBlock(buffer, midi);
    p.timerCallback();
    EXPECT_EQ(interval(), ZOLTAudioProcessor::busyTimerMs);
    p.timerCallback();
    EXPECT_EQ(interval(), ZOLTAudioProcessor::idleTimerMs) << "the blocks stopped";

    // Tone Match works without blocks too: while it learns the rate stays busy.
    p.controller().toneMatcher().setLearning(true);
    // Starting to learn switches the rate at once, without waiting for a tick.
    EXPECT_EQ(interval(), ZOLTAudioProcessor::busyTimerMs) << "at once, not at the next slow tick";
    p.timerCallback();
    EXPECT_EQ(interval(), ZOLTAudioProcessor::busyTimerMs);
    p.controller().toneMatcher().setLearning(false);
    p.timerCallback();
    EXPECT_EQ(interval(), ZOLTAudioProcessor::idleTimerMs);

    // prepareToPlay sets the busy rate so that the first blocks are carried without delay.
    p.prepareToPlay(44100.0, 256);
    EXPECT_EQ(interval(), ZOLTAudioProcessor::busyTimerMs) << "a preparation comes before blocks";
}

// Before prepareToPlay the audio must come out exactly as it went in. The incoming MIDI event is
// consumed, leaving the buffer empty.
TEST(ZOLTAudioProcessor, BlockBeforePreparationPassesThrough)
{
    ZOLTAudioProcessor p;
    juce::AudioBuffer<float> buffer(2, 100);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            buffer.setSample(c, i, static_cast<float>(c + 1) * std::sin(0.1f * static_cast<float>(i)));
    juce::AudioBuffer<float> original(buffer);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 0);

    p.processBlock(buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(buffer.getSample(c, i), original.getSample(c, i));
    EXPECT_TRUE(midi.isEmpty());
}

/*
 * Drives ToneMatcher inside a whole ZOLTAudioProcessor. While learning, each update() reads the
 * new samples from the processor's input ring and from the reference source into two
 * ToneAnalyzers. The reference source is the side chain, another instance's output ring, a
 * captured input or a stored spectrum from a file. canMatch, matchCurve and apply turn the two
 * spectra into band parameter edits, recorded as one history entry. Tests write into the rings
 * through ProcessorInternals and call update() by hand in place of the 50 ms timer. Saved state,
 * ring resynchronisation, capturing the input and file analysis on a background job are covered
 * too.
 */
#include "tonematch/ToneMatcher.h"
#include "core/ParameterIds.h"
#include "core/ZOLTAudioProcessor.h"
#include "support/LockingHost.h"
#include "support/ProcessorInternals.h"
#include "tonematch/BandFitting.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr int bands = zolt::toneBandCount;

// start is the ring's written count, so each tick continues the waveform where the last one
// stopped, with no phase jump.
std::vector<float> sine(double frequency, double amplitude, double rate, int count, std::uint64_t start = 0)
{
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<std::size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency *
                                                    static_cast<double>(start + static_cast<std::uint64_t>(i)) / rate));
    return samples;
}

class ToneMatcherTest : public ::testing::Test
{
protected:
    ZOLTAudioProcessor processor;
    // Declared after processor, so processor is constructed before this reference binds to its
    // controller.
    zolt::ToneMatcher& matcher = processor.controller().toneMatcher();

    void setRate(double rate, int block = 512) { processor.setRateAndBufferSizeDetails(rate, block); }

    // One 50 ms timer tick of a steady sine on the input and the side chain.
    void tick(double rate, double seconds = 0.05)
    {
        // One tick at 48 kHz is 0.05 × 48000 = 2400 samples.
        const int count = static_cast<int>(std::lround(rate * seconds));
        const auto input = sine(1000, 0.3, rate, count, processor.controller().inputRing().getWritten());
        const auto side = sine(1000, 0.3, rate, count, processor.controller().sideChainRing().getWritten());
        ProcessorInternals::inputRing(processor).write(input.data(), count);
        ProcessorInternals::sideChainRing(processor).write(side.data(), count);
        // update() does the work of one timer tick.
        matcher.update();
    }
};
} // namespace

TEST_F(ToneMatcherTest, NewMatcherHasNothingToMatch)
{
    EXPECT_EQ(matcher.source, zolt::ToneMatcher::sideChain);
    EXPECT_EQ(matcher.detail, 0.5);
    EXPECT_EQ(matcher.amount, 1.0);
    EXPECT_FALSE(matcher.learning);
    EXPECT_FALSE(matcher.storedReference.valid);
    EXPECT_FALSE(matcher.canMatch());
    EXPECT_EQ(matcher.referenceName(), "Side Chain");
    EXPECT_EQ(matcher.inputSeconds(), 0.0);
    EXPECT_EQ(matcher.referenceSeconds(), 0.0);
    // apply gives −1 when there is nothing to match.
    EXPECT_EQ(matcher.apply(), -1);
}

TEST_F(ToneMatcherTest, LiveLearningAccumulatesAtEverySupportedRate)
{
    // At 352.8 and 384 kHz one tick brings more than 16384 samples; learning must still go on.
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0, 352800.0, 384000.0})
    {
        setRate(rate);
        // Each rate starts from an empty analysis. Matching sampleRate shows the analyzer follows
        // the new rate.
        matcher.resetAnalysis();
        matcher.setLearning(true);
        for (int t = 0; t < 40; ++t)
            tick(rate);
        EXPECT_EQ(matcher.inputAnalyzer.sampleRate, rate);
        EXPECT_GE(matcher.inputSeconds(), 1.0) << rate;
        EXPECT_GE(matcher.referenceSeconds(), 1.0) << rate;
        EXPECT_TRUE(matcher.canMatch()) << rate;
        matcher.setLearning(false);
    }
}

TEST_F(ToneMatcherTest, IdenticalInputAndSideChainRemoveEveryBand)
{
    setRate(48000);
    // Band 4 is switched on and committed, so the edit made by apply shows as one new history
    // entry.
    const auto used = processor.controller().parameters().getParameter(zolt::bandParameterId(4, "used"));
    used->setValueNotifyingHost(1.0f);
    processor.controller().history().commit();

    matcher.setLearning(true);
    for (int t = 0; t < 40; ++t)
        tick(48000);
    ASSERT_TRUE(matcher.canMatch());
    const auto entries = processor.controller().history().numEntries();
    // Identical signals give a flat curve, so apply uses no bands and switches off band 4, which
    // was on.
    EXPECT_EQ(matcher.apply(), 0);
    EXPECT_EQ(used->getValue(), 0.0f);
    EXPECT_EQ(processor.controller().history().numEntries(), entries + 1);
}

TEST_F(ToneMatcherTest, ApplyTellsTheHostOfItsBandsWithTheStateLockFree)
{
    setRate(48000);
    processor.controller().parameters().getParameter(zolt::bandParameterId(4, "used"))->setValueNotifyingHost(1.0f);
    matcher.setLearning(true);
    for (int t = 0; t < 40; ++t)
        tick(48000);
    ASSERT_TRUE(matcher.canMatch());

    // The test host counts edits and stalls. apply must notify it of at least one edit and never
    // stall.
    zolt::test::LockingHost host(processor);
    EXPECT_EQ(matcher.apply(), 0);
    EXPECT_GE(host.edits.load(), 1);
    EXPECT_EQ(host.stalls.load(), 0);
}

TEST_F(ToneMatcherTest, RingReaderKeepsItsPlaceOrResynchronises)
{
    setRate(48000, 512);
    matcher.setLearning(true);
    tick(48000);
    const std::vector<float> chunk(40000, 0.25f);

    // 20000 samples since the last read lie within what the ring still holds intact: all are read.
    ProcessorInternals::inputRing(processor).write(chunk.data(), 20000);
    matcher.update();
    EXPECT_EQ(matcher.inputReadPos, processor.controller().inputRing().getWritten());
    EXPECT_EQ(matcher.inputAnalyzer.filled, 2400 + 20000);

    // More than the ring minus one block behind: the reader jumps to the present and starts a fresh frame.
    ProcessorInternals::inputRing(processor).write(chunk.data(), 32768 - 512 + 1);
    matcher.update();
    EXPECT_EQ(matcher.inputReadPos, processor.controller().inputRing().getWritten());
    EXPECT_EQ(matcher.inputAnalyzer.filled, 0);
    EXPECT_EQ(matcher.lostPlaceLimit(), 32768u - 512u);
}

TEST_F(ToneMatcherTest, LearningSwitchesAndSourceChanges)
{
    setRate(48000);
    matcher.setLearning(true);
    for (int t = 0; t < 30; ++t)
        tick(48000);
    const int inputFrames = matcher.inputAnalyzer.frames;
    const int filled = matcher.inputAnalyzer.filled;
    ASSERT_GT(inputFrames, 0);
    ASSERT_GT(matcher.referenceAnalyzer.frames, 0);

    matcher.setLearning(true); // already on: nothing is flushed
    EXPECT_EQ(matcher.inputAnalyzer.filled, filled);

    matcher.setLearning(false);
    tick(48000); // not learning: nothing fed
    EXPECT_EQ(matcher.inputAnalyzer.filled, filled);
    matcher.setLearning(true); // on again: ring flushed, learned spectrum kept, reference ring forgotten
    EXPECT_EQ(matcher.inputAnalyzer.filled, 0);
    EXPECT_EQ(matcher.inputAnalyzer.frames, inputFrames);
    EXPECT_EQ(matcher.referenceFifo, nullptr);

    const int referenceFrames = matcher.referenceAnalyzer.frames;
    // Choosing the source already in use keeps what the reference learned. Captured input with no
    // stored reference clears the reference analysis and reads from no ring.
    matcher.setSource(zolt::ToneMatcher::sideChain, 0);
    EXPECT_EQ(matcher.referenceAnalyzer.frames, referenceFrames);
    matcher.setSource(zolt::ToneMatcher::capturedInput, 0);
    EXPECT_EQ(matcher.referenceAnalyzer.frames, 0);
    EXPECT_EQ(matcher.referenceName(), "No Reference");
    EXPECT_EQ(matcher.sourceFifo(), nullptr);

    matcher.resetAnalysis();
    EXPECT_EQ(matcher.inputAnalyzer.frames, 0);
}

TEST_F(ToneMatcherTest, CaptureNeedsOneSecondOfInput)
{
    // Seconds come in steps of hop / rate: 8192 / 32768 Hz = 0.25 s, 8192 / 27306.7 Hz = 0.3 s.
    struct Row
    {
        double rate;
        int frames;
        bool captured;
    };
    // At 27306.7 Hz, 3 frames of 0.3 s make 0.9 s and fail. At 32768 Hz, 4 frames of 0.25 s make
    // exactly 1 s and pass, while 3 make 0.75 s and fail.
    for (const Row row : {Row{8192.0 / 0.3, 3, false}, Row{32768.0, 4, true}, Row{32768.0, 3, false}})
    {
        setRate(row.rate);
        matcher.source = zolt::ToneMatcher::sideChain;
        matcher.storedReference = {};
        // prepare after setRate, so N and hop follow the row's rate before the signal is sized
        // from them.
        matcher.prepare();
        matcher.resetAnalysis();
        const auto signal =
            sine(1000, 0.3, row.rate, matcher.inputAnalyzer.fftSize + (row.frames - 1) * matcher.inputAnalyzer.hop);
        matcher.inputAnalyzer.push(signal.data(), static_cast<int>(signal.size()));
        ASSERT_EQ(matcher.inputAnalyzer.frames, row.frames);

        // A failed capture leaves source, stored reference and input frames as they were. A good
        // one stores the input spectrum, switches to capturedInput and clears the input analysis.
        EXPECT_EQ(matcher.captureInput(), row.captured) << row.rate;
        if (!row.captured)
        {
            EXPECT_FALSE(matcher.storedReference.valid);
            EXPECT_EQ(matcher.source, zolt::ToneMatcher::sideChain);
            EXPECT_EQ(matcher.inputAnalyzer.frames, row.frames);
            continue;
        }
        EXPECT_TRUE(matcher.storedReference.valid);
        EXPECT_EQ(matcher.storedReference.name, "Captured Input");
        EXPECT_DOUBLE_EQ(matcher.storedReference.topHz, 0.45 * row.rate);
        EXPECT_DOUBLE_EQ(matcher.storedReference.seconds, 1.0);
        EXPECT_EQ(matcher.source, zolt::ToneMatcher::capturedInput);
        EXPECT_EQ(matcher.referenceName(), "Captured Input");
        EXPECT_EQ(matcher.inputAnalyzer.frames, 0);
    }
}

TEST_F(ToneMatcherTest, AnotherInstanceOfTheProcessIsAReference)
{
    setRate(48000);
    auto other = std::make_unique<ZOLTAudioProcessor>();
    other->setInstanceName("Drums Bus");

    // This instance's own id gives no ring.
    matcher.setSource(zolt::ToneMatcher::otherInstance, processor.controller().instanceId());
    EXPECT_EQ(matcher.sourceFifo(), nullptr); // never this instance's own ring

    matcher.setSource(zolt::ToneMatcher::otherInstance, other->controller().instanceId());
    EXPECT_EQ(matcher.sourceFifo(), &other->controller().outputRing());
    EXPECT_EQ(matcher.referenceName(), "Drums Bus");

    matcher.setLearning(true);
    for (int t = 0; t < 40; ++t)
    {
        // The other instance's output ring gets 2400 samples of 300 Hz per tick, continuing from
        // its written count.
        const auto signal = sine(300, 0.3, 48000, 2400, other->controller().outputRing().getWritten());
        ProcessorInternals::outputRing(*other).write(signal.data(), 2400);
        tick(48000);
    }
    EXPECT_GE(matcher.referenceSeconds(), 1.0);
    ASSERT_TRUE(matcher.canMatch());

    // What was learned of a closed instance stays usable.
    other.reset();
    EXPECT_EQ(matcher.referenceName(), "Closed Instance");
    EXPECT_EQ(matcher.sourceFifo(), nullptr);
    tick(48000);
    EXPECT_TRUE(matcher.canMatch());
    std::vector<double> power(bands);
    double top = 0.0;
    EXPECT_TRUE(matcher.referenceSpectrum(power.data(), top));
    EXPECT_EQ(top, 0.45 * 48000);
}

TEST_F(ToneMatcherTest, StateChildRoundTripAndDefaults)
{
    matcher.storedReference.valid = true;
    matcher.storedReference.power.fill(2.0);
    matcher.storedReference.power[3] = 0.0;
    matcher.storedReference.topHz = 19845.0;
    matcher.storedReference.seconds = 12.5;
    matcher.storedReference.name = "mix.wav";
    matcher.source = zolt::ToneMatcher::otherInstance;
    matcher.instanceId = 7;
    matcher.detail = 0.25;
    matcher.amount = 1.5;

    const auto state = matcher.createState();
    // Properties come out in a fixed order, and there are exactly seven.
    ASSERT_TRUE(state.hasType("TONEMATCH"));
    const char* order[] = {"source",       "detail",           "amount",       "reference",
                           "referenceTop", "referenceSeconds", "referenceName"};
    ASSERT_EQ(state.getNumProperties(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(state.getPropertyName(i).toString(), order[i]);
    EXPECT_EQ(static_cast<int>(state["source"]), 0); // another instance is saved as the side chain
    const auto levels = juce::StringArray::fromTokens(state["reference"].toString(), " ", "");
    ASSERT_EQ(levels.size(), bands);
    // Levels are written in dB with three decimals: 10·log10(2) = 3.010. Zero power is written as
    // −300.000.
    EXPECT_EQ(levels[0], "3.010");
    EXPECT_EQ(levels[3], "-300.000");

    ZOLTAudioProcessor second;
    auto& restored = second.controller().toneMatcher();
    // Restoring switches learning off.
    restored.learning = true;
    restored.restoreState(state);
    EXPECT_FALSE(restored.learning);
    EXPECT_EQ(restored.source, 0);
    EXPECT_EQ(restored.detail, 0.25);
    EXPECT_EQ(restored.amount, 1.5);
    ASSERT_TRUE(restored.storedReference.valid);
    // 2.0 comes back from the rounded dB text to within 0.1%, and −300 dB becomes 1e-30.
    EXPECT_NEAR(restored.storedReference.power[0], 2.0, 2.0 * 1e-3);
    EXPECT_DOUBLE_EQ(restored.storedReference.power[3], 1e-30);
    EXPECT_EQ(restored.storedReference.topHz, 19845.0);
    EXPECT_EQ(restored.storedReference.seconds, 12.5);
    EXPECT_EQ(restored.storedReference.name, "mix.wav");

    // A tree of another type, or none, changes nothing.
    restored.restoreState(juce::ValueTree("UI"));
    restored.restoreState(juce::ValueTree());
    EXPECT_EQ(restored.detail, 0.25);
    EXPECT_TRUE(restored.storedReference.valid);
}

TEST_F(ToneMatcherTest, StateChildRejectsWhatItCannotUse)
{
    // Builds count space-separated "-20.000" tokens, with odd at index 5 when it is given.
    const auto values = [](int count, const juce::String& odd = {})
    {
        juce::StringArray levels;
        for (int i = 0; i < count; ++i)
            levels.add(i == 5 && odd.isNotEmpty() ? odd : juce::String("-20.000"));
        return levels.joinIntoString(" ");
    };
    struct Row
    {
        const char* name;
        std::function<void(juce::ValueTree&)> edit;
        int source;
        double detail, amount;
        bool valid;
        double top, seconds;
        const char* referenceName;
    };
    // Each row edits an otherwise bare tree, then lists the fields expected after restore.
    // Defaults are source 0, detail 0.5, amount 1, top 20000, seconds 0 and an empty name.
    // Out-of-range detail and amount clamp to 0 and 2. A reference must be exactly 240 finite,
    // space-separated levels; otherwise it is dropped, and sources 2 and 3 fall back to 0. A valid
    // reference with no name is called "Reference". A level of 4000 dB gives a power beyond the
    // range of a double.
    const Row rows[] = {
        {"bare child: defaults", [](juce::ValueTree&) {}, 0, 0.5, 1.0, false, 20000, 0, ""},
        {"file source without a reference", [](auto& t) { t.setProperty("source", 2, nullptr); }, 0, 0.5, 1.0, false,
         20000, 0, ""},
        {"out of range",
         [](auto& t)
         {
             t.setProperty("source", 9, nullptr);
             t.setProperty("detail", -3.0, nullptr);
             t.setProperty("amount", 5.0, nullptr);
         },
         0, 0.0, 2.0, false, 20000, 0, ""},
        {"239 values",
         [&](auto& t)
         {
             t.setProperty("source", 3, nullptr);
             t.setProperty("reference", values(239), nullptr);
         },
         0, 0.5, 1.0, false, 20000, 0, ""},
        {"241 values", [&](auto& t) { t.setProperty("reference", values(241), nullptr); }, 0, 0.5, 1.0, false, 20000, 0,
         ""},
        {"240 values, nothing else",
         [&](auto& t)
         {
             t.setProperty("source", 3, nullptr);
             t.setProperty("reference", values(240), nullptr);
         },
         3, 0.5, 1.0, true, 20000, 0, "Reference"},
        {"nan and inf texts",
         [&](auto& t)
         {
             t.setProperty("detail", "nan", nullptr);
             t.setProperty("amount", "inf", nullptr);
             t.setProperty("reference", values(240), nullptr);
             t.setProperty("referenceTop", "-inf", nullptr);
             t.setProperty("referenceSeconds", "nan", nullptr);
         },
         0, 0.5, 1.0, true, 20000, 0, "Reference"},
        {"a non-finite level drops the reference",
         [&](auto& t)
         {
             t.setProperty("source", 2, nullptr);
             t.setProperty("reference", values(240, "nan"), nullptr);
         },
         0, 0.5, 1.0, false, 20000, 0, ""},
        {"an overflowing level drops the reference",
         [&](auto& t) { t.setProperty("reference", values(240, "4000"), nullptr); }, 0, 0.5, 1.0, false, 20000, 0, ""},
        {"240 values between runs of spaces",
         [&](auto& t) { t.setProperty("reference", "   " + values(240).replace(" ", "     ") + "  ", nullptr); }, 0,
         0.5, 1.0, true, 20000, 0, "Reference"},
        {"0.9 MB of tokens between empty ones",
         [&](auto& t) { t.setProperty("reference", juce::String::repeatedString("1  ", 300000), nullptr); }, 0, 0.5,
         1.0, false, 20000, 0, ""},
        {"one token beyond the bands after 240 values",
         [&](auto& t) { t.setProperty("reference", values(240) + "    x", nullptr); }, 0, 0.5, 1.0, false, 20000, 0,
         ""},
        {"a tab is no separator", [&](auto& t) { t.setProperty("reference", values(239) + "\t-20", nullptr); }, 0, 0.5,
         1.0, false, 20000, 0, ""},
    };
    for (const auto& row : rows)
    {
        // Before every row the reference is marked valid and the source set to 2, so each row must
        // overwrite both.
        matcher.storedReference.valid = true;
        matcher.source = 2;
        juce::ValueTree tree("TONEMATCH");
        row.edit(tree);
        matcher.restoreState(tree);
        EXPECT_EQ(matcher.source, row.source) << row.name;
        EXPECT_EQ(matcher.detail, row.detail) << row.name;
        EXPECT_EQ(matcher.amount, row.amount) << row.name;
        EXPECT_EQ(matcher.storedReference.valid, row.valid) << row.name;
        EXPECT_EQ(matcher.storedReference.topHz, row.top) << row.name;
        EXPECT_EQ(matcher.storedReference.seconds, row.seconds) << row.name;
        EXPECT_EQ(matcher.storedReference.name, row.referenceName) << row.name;
        EXPECT_TRUE(std::isfinite(matcher.detail) && std::isfinite(matcher.amount)) << row.name;
    }
}

namespace
{
using SampleAt = std::function<float(int channel, int index)>;

// Each test gets a fresh temporary folder. TearDown drops any file job first, then deletes the
// folder.
class ToneMatcherFileTest : public ToneMatcherTest
{
protected:
    juce::File folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("zolt_tone", "");

    void SetUp() override { ASSERT_TRUE(folder.createDirectory()); }
    void TearDown() override
    {
        zolt::resetFileJob(matcher.fileJob, nullptr);
        folder.deleteRecursively();
    }

    juce::File write(const juce::String& name, juce::AudioFormat&& format, double rate, int channels, int length,
                     const SampleAt& sample, int bits = 16)
    {
        const auto file = folder.getChildFile(name);
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(stream.get(), rate, static_cast<unsigned int>(channels), bits, {}, 5));
        EXPECT_NE(writer, nullptr) << name;
        if (writer == nullptr)
            return file;
        stream.release(); // the writer owns it now
        juce::AudioBuffer<float> buffer(channels, 4096);
        // Writes in 4096-frame blocks; the last block is partial.
        for (int start = 0; start < length; start += 4096)
        {
            const int n = std::min(4096, length - start);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample(c, i, sample(c, start + i));
            writer->writeFromAudioSampleBuffer(buffer, 0, n);
        }
        return file;
    }

    // Starts the analysis and lets the timer pick up the result once the job has finished.
    void analyse(const juce::File& file)
    {
        matcher.loadReferenceFile(file);
        ASSERT_NE(matcher.fileJob, nullptr);
        // Waits up to 2000 × 5 ms = 10 s for the job's done flag. update() then takes the result
        // and clears fileJob.
        for (int wait = 0; wait < 2000 && !matcher.fileJob->done.load(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(matcher.fileJob->done.load());
        matcher.update();
        EXPECT_EQ(matcher.fileJob, nullptr);
    }

    static SampleAt tone(double frequency, double amplitude, double rate)
    {
        return [=](int, int i)
        { return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate)); };
    }

    // 3/32 N^2 A^2: the band power of a Hann-windowed sine of amplitude A (see the analyser's tests).
    static double sinePower(const zolt::ToneAnalyzer& analyzer, double amplitude)
    {
        const double n = analyzer.fftSize;
        return 3.0 / 32.0 * n * n * amplitude * amplitude;
    }
};
} // namespace

TEST_F(ToneMatcherFileTest, ReadableFilesBecomeTheStoredReference)
{
    const double band135 = zolt::bandCentre(135);
    const double band150 = zolt::bandCentre(150);
    struct Row
    {
        juce::File file;
        double rate;
        bool lossy;
    };
    // Each row is 3 s of a tone at band 135's centre. The Ogg row is lossy, so it gets a 10%
    // tolerance instead of 1%.
    const Row rows[] = {
        {write("ref tone.wav", juce::WavAudioFormat(), 48000, 1, 48000 * 3, tone(band135, 0.5, 48000)), 48000, false},
        {write("ref.aiff", juce::AiffAudioFormat(), 44100, 1, 44100 * 3, tone(band135, 0.5, 44100)), 44100, false},
        {write("ref.flac", juce::FlacAudioFormat(), 96000, 1, 96000 * 3, tone(band135, 0.5, 96000), 24), 96000, false},
        {write("ref.ogg", juce::OggVorbisAudioFormat(), 48000, 1, 48000 * 3, tone(band135, 0.5, 48000), 32), 48000,
         true},
    };
    for (const auto& row : rows)
    {
        matcher.source = zolt::ToneMatcher::sideChain;
        // Set beforehand to show that starting a file clears it.
        matcher.fileUnreadable = true;
        matcher.loadReferenceFile(row.file);
        EXPECT_FALSE(matcher.fileUnreadable); // cleared as the next file starts
        EXPECT_EQ(matcher.fileJob->getThreadName(), "ZOLT Tone Match file");
        analyse(row.file);

        const auto name = row.file.getFileName();
        EXPECT_FALSE(matcher.fileUnreadable) << name;
        ASSERT_TRUE(matcher.storedReference.valid) << name;
        EXPECT_EQ(matcher.source, zolt::ToneMatcher::audioFile) << name;
        EXPECT_EQ(matcher.storedReference.name, name); // the bare file name, never the folder
        EXPECT_EQ(matcher.referenceName(), name);
        EXPECT_DOUBLE_EQ(matcher.storedReference.topHz, 0.45 * row.rate) << name;

        // 3 s of audio: the first frame after N samples, then one every N/4.
        zolt::ToneAnalyzer expected;
        expected.prepare(row.rate);
        // At 48 kHz: (144000 − 32768) / 8192 + 1 = 14 frames, or 14 × 8192 / 48000 ≈ 2.389 s.
        const int frames = (static_cast<int>(row.rate) * 3 - expected.fftSize) / expected.hop + 1;
        EXPECT_DOUBLE_EQ(matcher.storedReference.seconds, frames * expected.hop / row.rate) << name;

        const auto& power = matcher.storedReference.power;
        EXPECT_EQ(std::max_element(power.begin(), power.end()) - power.begin(), 135) << name;
        EXPECT_NEAR(power[135] / sinePower(expected, 0.5), 1.0, row.lossy ? 0.1 : 0.01) << name;
    }

    // A stereo file is heard as (L + R) / 2: each side's tone at half its amplitude.
    const auto stereo =
        write("stereo.wav", juce::WavAudioFormat(), 48000, 2, 48000 * 3,
              [&](int channel, int i) { return tone(channel == 0 ? band135 : band150, 0.5, 48000)(0, i); });
    analyse(stereo);
    ASSERT_TRUE(matcher.storedReference.valid);
    zolt::ToneAnalyzer at48k;
    at48k.prepare(48000);
    // Mixing to (L + R) / 2 halves each tone to amplitude 0.25.
    EXPECT_NEAR(matcher.storedReference.power[135] / sinePower(at48k, 0.25), 1.0, 0.01);
    EXPECT_NEAR(matcher.storedReference.power[150] / sinePower(at48k, 0.25), 1.0, 0.01);
}

TEST_F(ToneMatcherFileTest, UnreadableFilesKeepTheStoredReference)
{
    const auto good = write("good.wav", juce::WavAudioFormat(), 48000, 1, 48000 * 2, tone(1000, 0.5, 48000));
    analyse(good);
    ASSERT_TRUE(matcher.storedReference.valid);

    folder.getChildFile("notes.mp3").replaceWithText("this is not audio at all");
    // Each should fail and keep good.wav: silence, 24000 samples (fewer than N = 32768), two
    // channels that cancel, a text file and a missing file.
    const juce::File files[] = {
        write("silent.wav", juce::WavAudioFormat(), 48000, 2, 48000 * 2, [](int, int) { return 0.0f; }),
        // Shorter than one analysis frame (N = 32768 samples at 48 kHz).
        write("short.wav", juce::WavAudioFormat(), 48000, 1, 24000, tone(1000, 0.5, 48000)),
        // Left and right cancel in (L + R) / 2.
        write("antiphase.flac", juce::FlacAudioFormat(), 48000, 2, 48000 * 2,
              [&](int channel, int i) { return (channel == 0 ? 1.0f : -1.0f) * tone(1000, 0.5, 48000)(0, i); }),
        folder.getChildFile("notes.mp3"),
        folder.getChildFile("missing.wav"),
    };
    for (const auto& file : files)
    {
        analyse(file);
        EXPECT_TRUE(matcher.fileUnreadable) << file.getFileName();
        EXPECT_EQ(matcher.storedReference.name, "good.wav") << file.getFileName();
        EXPECT_EQ(matcher.source, zolt::ToneMatcher::audioFile);
    }
}

TEST_F(ToneMatcherFileTest, OnlyTheFirst600SecondsAndOnlyTheLastChosenFile)
{
    // 700 s at 1001 Hz (N = 4096, hop 1024): frames stop where 600 s end.
    const auto longFile = write("long.wav", juce::WavAudioFormat(), 1001, 1, 1001 * 700, tone(100, 0.5, 1001));
    const auto other = write("other.wav", juce::WavAudioFormat(), 48000, 1, 48000 * 2, tone(1000, 0.5, 48000));

    matcher.loadReferenceFile(other);
    analyse(longFile); // replaces the job of other.wav, whose result is never picked up
    ASSERT_TRUE(matcher.storedReference.valid);
    EXPECT_EQ(matcher.storedReference.name, "long.wav");
    // 600 s at 1001 Hz is 600600 samples: (600600 − 4096) / 1024 + 1 = 583 frames, about 596.4 s.
    const int frames = (600600 - 4096) / 1024 + 1;
    EXPECT_DOUBLE_EQ(matcher.storedReference.seconds, frames * 1024.0 / 1001.0);
}

TEST_F(ToneMatcherFileTest, Mp3FilesAreOpened)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The basic formats cover each of these extensions.
    for (const char* extension : {".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3"})
        EXPECT_NE(formats.findFormatForFileExtension(extension), nullptr) << extension;

    // JUCE has no MP3 writer. The smallest MP3 made by hand is a run of empty MPEG-1 Layer III frames
    // (128 kbit/s, 44.1 kHz, mono, 417 bytes each): it decodes to silence, so it opens but cannot be a reference.
    juce::MemoryBlock data;
    // 100 frames of 417 bytes, each all zero after its four-byte header.
    for (int f = 0; f < 100; ++f)
    {
        unsigned char frame[417] = {};
        frame[0] = 0xff;
        frame[1] = 0xfb;
        frame[2] = 0x90;
        frame[3] = 0xc0;
        data.append(frame, sizeof(frame));
    }
    const auto file = folder.getChildFile("empty.mp3");
    ASSERT_TRUE(file.replaceWithData(data.getData(), data.getSize()));
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->sampleRate, 44100.0);
    EXPECT_EQ(reader->numChannels, 1u);
    // Each Layer III frame decodes to 1152 samples, so more than 90 frames' worth must come
    // through.
    EXPECT_GT(reader->lengthInSamples, 90 * 1152);

    // The file opens but decodes to silence, so it is reported unreadable.
    analyse(file);
    EXPECT_TRUE(matcher.fileUnreadable);
}

TEST_F(ToneMatcherTest, AppliedBandsFollowTheMatchCurve)
{
    // The processor plays pink noise; the reference is the same noise tilted by 1.5 dB per octave.
    const double rate = 48000;
    const int block = 480;
    // prepareToPlay makes processBlock fill the input ring that update() reads.
    processor.prepareToPlay(rate, block);
    matcher.setLearning(true);

    std::mt19937 generator(3);
    std::normal_distribution<float> white(0.0f, 0.05f);
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    for (int t = 0; t < 20 * 20; ++t) // 20 s in 50 ms ticks
    {
        // Five blocks of 480 per tick make 2400 samples, or 50 ms at 48 kHz.
        for (int b = 0; b < 2400 / block; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                // A pink filter: -3 dB per octave within a fraction of a dB over the audio band.
                const float w = white(generator);
                b0 = 0.99886f * b0 + w * 0.0555179f;
                b1 = 0.99332f * b1 + w * 0.0750759f;
                b2 = 0.96900f * b2 + w * 0.1538520f;
                b3 = 0.86650f * b3 + w * 0.3104856f;
                b4 = 0.55000f * b4 + w * 0.5329522f;
                b5 = -0.7616f * b5 - w * 0.0168980f;
                const float pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362f;
                b6 = w * 0.115926f;
                buffer.setSample(0, i, pink);
                buffer.setSample(1, i, pink);
            }
            processor.processBlock(buffer, midi);
        }
        matcher.update();
    }
    // 20 s of audio were fed; at least 10 s must have been analysed.
    ASSERT_GE(matcher.inputSeconds(), 10.0);

    zolt::ReferenceSpectrum reference;
    double inputTop = 0;
    ASSERT_TRUE(matcher.inputSpectrum(reference.power.data(), inputTop));
    for (int i = 0; i < bands; ++i)
        reference.power[static_cast<std::size_t>(i)] *= std::pow(10.0, 0.15 * std::log2(zolt::bandCentre(i) / 1000.0));
    reference.topHz = inputTop;
    reference.seconds = 20;
    reference.name = "tilted";
    reference.valid = true;
    matcher.storedReference = reference;
    // The tilted spectrum becomes the captured reference, so the curve compares it with the
    // learned input.
    matcher.source = zolt::ToneMatcher::capturedInput;

    const auto curve = matcher.matchCurve();
    ASSERT_FALSE(curve.empty());
    const int count = matcher.apply();
    ASSERT_GT(count, 0);

    std::vector<double> total(curve.freqs.size(), 0.0);
    std::vector<double> response;
    int used = 0;
    // For each of the 24 bands that is on, its response in dB at the curve's frequencies is added
    // up.
    for (int band = 0; band < 24; ++band)
    {
        auto value = [&](const char* suffix)
        {
            auto* p = processor.controller().parameters().getParameter(zolt::bandParameterId(band, suffix));
            // convertFrom0to1 turns the normalised parameter value into the parameter's own range.
            return static_cast<double>(p->convertFrom0to1(p->getValue()));
        };
        if (value("used") < 0.5)
            continue;
        ++used;
        zolt::FittedBand fitted{value("freq"), value("gain"), value("q"), static_cast<int>(value("shape"))};
        zolt::bandResponseDb(fitted, rate, curve.freqs, response);
        for (std::size_t k = 0; k < total.size(); ++k)
            total[k] += response[k];
    }
    EXPECT_EQ(used, count);
    for (std::size_t k = 0; k < total.size(); ++k)
        EXPECT_NEAR(total[k], curve.gainsDb[k], 1.0) << curve.freqs[k];
}

#include "tonematch/ToneMatcher.h"

#include "core/CaptureFifo.h"
#include "core/StoredValues.h"
#include "platform/RegularFile.h"
#include "tonematch/ApplyFittedBands.h"
#include "tonematch/BandFitting.h"
#include "tonematch/ToneMatchHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace zolt
{

namespace
{
constexpr int chunkSize = 8192;        // samples copied from a ring, or read from a file, at a time
constexpr double maxFileSeconds = 600; // only the start of a long reference file is analysed
constexpr double minimumSeconds = 1.0; // what a match needs of each spectrum
constexpr double topFraction = 0.45;   // of the analysed rate: where a learned spectrum stops being trusted

double rateOrDefault(double rate) noexcept
{
    return rate > 0.0 ? rate : 48000.0;
}

double finiteOr(const juce::var& stored, double fallback)
{
    return parseStoredNumber(stored).value_or(fallback);
}

// The stored levels (dB, separated by runs of spaces) as powers: exactly one finite power per band, else nothing.
// Each token is read once and the list is refused at the first token beyond the bands, so a stored text of any
// length costs one pass over at most its first toneBandCount tokens.
std::optional<std::array<double, toneBandCount>> storedReferencePowers(const juce::String& stored)
{
    std::array<double, toneBandCount> powers{};
    std::size_t count = 0;
    auto p = stored.getCharPointer();
    for (;;)
    {
        while (*p == ' ')
            ++p;
        if (p.isEmpty())
            break;
        if (count == powers.size())
            return std::nullopt;
        const auto start = p;
        while (!p.isEmpty() && *p != ' ')
            ++p;
        const auto level = parseStoredNumber(juce::String(start, p));
        const double power = level.has_value() ? std::pow(10.0, *level / 10.0) : 0.0;
        if (!level.has_value() || !std::isfinite(power))
            return std::nullopt;
        powers[count++] = power;
    }
    if (count != powers.size())
        return std::nullopt;
    return powers;
}
} // namespace

ToneMatcher::FileJob::FileJob(const juce::File& fileToAnalyse)
    : juce::Thread("ZOLT Tone Match file"), file(fileToAnalyse)
{
}

ToneMatcher::FileJob::~FileJob()
{
    stopThread(10000);
}

void ToneMatcher::FileJob::run()
{
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // A FIFO or a device in place of the file would hold this thread, and the deletion that waits for it.
        const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(platform::openRegularFile(file)));

        if (reader != nullptr && reader->sampleRate > 0.0 && reader->numChannels > 0)
        {
            analyzer.prepare(reader->sampleRate);
            const bool stereo = reader->numChannels > 1;
            juce::AudioBuffer<float> buffer(stereo ? 2 : 1, chunkSize);
            std::vector<float> mono(static_cast<std::size_t>(chunkSize));

            const auto limit = static_cast<juce::int64>(reader->sampleRate * maxFileSeconds);
            const juce::int64 length = std::min(reader->lengthInSamples, limit);
            for (juce::int64 offset = 0; offset < length && !threadShouldExit(); offset += chunkSize)
            {
                const int n = static_cast<int>(std::min<juce::int64>(length - offset, chunkSize));
                reader->read(&buffer, 0, n, offset, true, stereo);
                const float* left = buffer.getReadPointer(0);
                if (stereo)
                {
                    const float* right = buffer.getReadPointer(1);
                    for (int i = 0; i < n; ++i)
                        mono[static_cast<std::size_t>(i)] = (left[i] + right[i]) * 0.5f;
                    analyzer.push(mono.data(), n);
                }
                else
                {
                    analyzer.push(left, n);
                }
            }
            ok = !threadShouldExit() && analyzer.frames > 0;
        }
    }
    done.store(true);
}

ToneMatcher::ToneMatcher(ToneMatchHost& owner) : host(owner) {}

ToneMatcher::~ToneMatcher()
{
    resetFileJob(fileJob, nullptr);
}

void ToneMatcher::update()
{
    const juce::ScopedLock lock(host.stateLock());

    if (fileJob != nullptr && fileJob->done.load())
    {
        fileUnreadable = !fileJob->ok;
        if (fileJob->ok)
        {
            const auto& analyzer = fileJob->analyzer;
            ReferenceSpectrum reference;
            analyzer.spectrum(reference.power.data());
            reference.topHz = topFraction * analyzer.sampleRate;
            reference.seconds = analyzer.secondsAnalysed();
            reference.name = fileJob->file.getFileName();
            reference.valid = true;
            storedReference = std::move(reference);
            source = audioFile;
        }
        resetFileJob(fileJob, nullptr);
    }

    if (!learning)
        return;

    prepare();
    readRing(host.inputCapture(), inputReadPos, inputAnalyzer);

    const CaptureFifo* ring = sourceFifo();
    if (ring == nullptr)
        return;
    if (ring != referenceFifo)
    {
        // A new reference ring: start at its present, never with its older samples.
        referenceFifo = ring;
        referenceReadPos = ring->getWritten();
        referenceAnalyzer.flushInput();
    }
    readRing(*ring, referenceReadPos, referenceAnalyzer);
}

void ToneMatcher::prepare()
{
    const juce::ScopedLock lock(host.stateLock());
    const double rate = rateOrDefault(host.sampleRate());
    // The analyser takes rates up to 1000 Hz as 48000: compare with what it would be prepared for.
    const double analysedRate = rate > 1000.0 ? rate : 48000.0;
    if (inputAnalyzer.isPrepared() && inputAnalyzer.sampleRate == analysedRate)
        return;

    inputAnalyzer.prepare(rate);
    referenceAnalyzer.prepare(rate);
    scratch.assign(static_cast<std::size_t>(chunkSize), 0.0f);
    inputReadPos = host.inputCapture().getWritten();
    referenceFifo = nullptr;
}

void ToneMatcher::setLearning(bool on)
{
    const juce::ScopedLock lock(host.stateLock());
    if (on && !learning)
    {
        // Learning reports its own progress; the failed file is no longer what the status line is about.
        fileUnreadable = false;
        prepare();
        inputReadPos = host.inputCapture().getWritten();
        inputAnalyzer.flushInput();
        referenceFifo = nullptr;
    }
    learning = on;
    if (on)
        host.workStarted();
}

void ToneMatcher::setSource(int newSource, int newInstanceId)
{
    const juce::ScopedLock lock(host.stateLock());
    // A chosen source answers a file that could not be read, even when it is the source already in use.
    fileUnreadable = false;
    if (newSource == source && newInstanceId == instanceId)
        return;
    source = newSource;
    instanceId = newInstanceId;
    if (referenceAnalyzer.isPrepared())
        referenceAnalyzer.reset();
    referenceFifo = nullptr;
}

void ToneMatcher::resetAnalysis()
{
    const juce::ScopedLock lock(host.stateLock());
    if (inputAnalyzer.isPrepared())
    {
        inputAnalyzer.reset();
        referenceAnalyzer.reset();
    }
    inputReadPos = host.inputCapture().getWritten();
    referenceFifo = nullptr;
}

bool ToneMatcher::captureInput()
{
    const juce::ScopedLock lock(host.stateLock());
    if (!inputAnalyzer.isPrepared() || !(inputAnalyzer.sampleRate > 0.0) ||
        inputAnalyzer.secondsAnalysed() < minimumSeconds)
        return false;

    ReferenceSpectrum reference;
    inputAnalyzer.spectrum(reference.power.data());
    reference.topHz = topFraction * inputAnalyzer.sampleRate;
    reference.seconds = inputAnalyzer.secondsAnalysed();
    reference.name = "Captured Input";
    reference.valid = true;
    storedReference = std::move(reference);
    source = capturedInput;
    inputAnalyzer.reset();
    return true;
}

void ToneMatcher::loadReferenceFile(const juce::File& file)
{
    const juce::ScopedLock lock(host.stateLock());
    fileUnreadable = false;
    resetFileJob(fileJob, std::make_unique<FileJob>(file));
    fileJob->startThread(juce::Thread::Priority::low);
    host.workStarted();
}

const CaptureFifo* ToneMatcher::sourceFifo() const
{
    if (source == sideChain)
        return &host.sideChainCapture();
    if (source == otherInstance)
        return host.instanceOutput(instanceId);
    return nullptr;
}

bool ToneMatcher::canMatch() const
{
    const juce::ScopedLock lock(host.stateLock());
    if (!inputAnalyzer.isPrepared() || inputAnalyzer.secondsAnalysed() < minimumSeconds)
        return false;
    if (source == audioFile || source == capturedInput)
        return storedReference.valid && storedReference.seconds >= minimumSeconds;
    if (source == sideChain || source == otherInstance)
        return referenceAnalyzer.isPrepared() && referenceAnalyzer.secondsAnalysed() >= minimumSeconds;
    return false;
}

bool ToneMatcher::referenceSpectrum(double* power240, double& topHz) const
{
    const juce::ScopedLock lock(host.stateLock());
    if (source == audioFile || source == capturedInput)
    {
        if (!storedReference.valid)
            return false;
        std::copy(storedReference.power.begin(), storedReference.power.end(), power240);
        topHz = storedReference.topHz;
        return true;
    }
    if (source == sideChain || source == otherInstance)
    {
        if (!referenceAnalyzer.isPrepared() || referenceAnalyzer.frames == 0)
            return false;
        referenceAnalyzer.spectrum(power240);
        topHz = topFraction * referenceAnalyzer.sampleRate;
        return true;
    }
    return false;
}

bool ToneMatcher::inputSpectrum(double* power240, double& topHz) const
{
    const juce::ScopedLock lock(host.stateLock());
    if (!inputAnalyzer.isPrepared() || inputAnalyzer.frames == 0)
        return false;
    inputAnalyzer.spectrum(power240);
    topHz = topFraction * inputAnalyzer.sampleRate;
    return true;
}

MatchCurve ToneMatcher::matchCurve() const
{
    const juce::ScopedLock lock(host.stateLock());
    if (!canMatch())
        return {};
    std::array<double, toneBandCount> reference{};
    std::array<double, toneBandCount> input{};
    double referenceTop = 0.0;
    double inputTop = 0.0;
    if (!referenceSpectrum(reference.data(), referenceTop) || !inputSpectrum(input.data(), inputTop))
        return {};
    return zolt::matchCurve(reference.data(), referenceTop, input.data(), inputTop, detail, amount);
}

int ToneMatcher::apply()
{
    std::vector<FittedBand> bands;
    {
        const juce::ScopedLock lock(host.stateLock());
        const MatchCurve curve = matchCurve();
        if (curve.empty())
            return -1;
        bands = fitMatchBands(curve, rateOrDefault(host.sampleRate()), detail);
    }

    // Outside stateLock: every band set here notifies the host at once, and a host may hold its own lock there
    // while its state thread waits for ours.
    applyFittedBands(host, bands);
    return static_cast<int>(bands.size());
}

juce::String ToneMatcher::referenceName() const
{
    const juce::ScopedLock lock(host.stateLock());
    switch (source)
    {
    case sideChain:
        return "Side Chain";
    case otherInstance:
        if (const auto name = host.instanceName(instanceId); name.isNotEmpty())
            return name;
        return "Closed Instance";
    case audioFile:
    case capturedInput:
        return storedReference.valid ? storedReference.name : juce::String("No Reference");
    default:
        return {};
    }
}

double ToneMatcher::referenceSeconds() const
{
    const juce::ScopedLock lock(host.stateLock());
    if (source == audioFile || source == capturedInput)
        return storedReference.valid ? storedReference.seconds : 0.0;
    if (source == sideChain || source == otherInstance)
        return referenceAnalyzer.secondsAnalysed();
    return 0.0;
}

double ToneMatcher::inputSeconds() const
{
    const juce::ScopedLock lock(host.stateLock());
    return inputAnalyzer.secondsAnalysed();
}

juce::ValueTree ToneMatcher::createState() const
{
    const juce::ScopedLock lock(host.stateLock());
    juce::ValueTree state("TONEMATCH");
    // Another instance is found by an id that means nothing in a later session.
    state.setProperty("source", source == otherInstance ? 0 : source, nullptr);
    state.setProperty("detail", detail, nullptr);
    state.setProperty("amount", amount, nullptr);
    if (storedReference.valid)
    {
        juce::StringArray levels;
        for (const double power : storedReference.power)
            levels.add(juce::String(10.0 * std::log10(std::max(1e-30, power)), 3));
        state.setProperty("reference", levels.joinIntoString(" "), nullptr);
        state.setProperty("referenceTop", storedReference.topHz, nullptr);
        state.setProperty("referenceSeconds", storedReference.seconds, nullptr);
        state.setProperty("referenceName", storedReference.name, nullptr);
    }
    return state;
}

void ToneMatcher::restoreState(const juce::ValueTree& state)
{
    if (!state.isValid() || !state.hasType("TONEMATCH"))
        return;

    // Read before the lock: the stored text may be long.
    const auto storedPowers = storedReferencePowers(state["reference"].toString());

    const juce::ScopedLock lock(host.stateLock());
    learning = false;
    const int storedSource = static_cast<int>(std::clamp(finiteOr(state["source"], 0.0), 0.0, 3.0));
    source = storedSource == otherInstance ? sideChain : storedSource;
    instanceId = 0;
    // Non-finite numbers fall back to their defaults before clamping: a NaN amount would reach the bands.
    detail = std::clamp(finiteOr(state["detail"], 0.5), 0.0, 1.0);
    amount = std::clamp(finiteOr(state["amount"], 1.0), 0.0, 2.0);

    storedReference = ReferenceSpectrum();
    if (storedPowers.has_value())
    {
        storedReference.power = *storedPowers;
        storedReference.topHz = finiteOr(state["referenceTop"], 20000.0);
        storedReference.seconds = finiteOr(state["referenceSeconds"], 0.0);
        storedReference.name = state.getProperty("referenceName", "Reference").toString();
        storedReference.valid = true;
    }

    if (!storedReference.valid && (source == audioFile || source == capturedInput))
        source = sideChain;
}

std::uint64_t ToneMatcher::lostPlaceLimit() const
{
    // The writer publishes its count after each block, so while it writes a block it may already be
    // overwriting up to one block size of the oldest samples. Reading no further back than the ring
    // minus that block keeps every copied sample intact, and still spans one 50 ms timer tick at 384 kHz.
    const int block = std::clamp(host.blockSize(), 0, CaptureFifo::size / 2);
    return static_cast<std::uint64_t>(CaptureFifo::size - block);
}

void ToneMatcher::readRing(const CaptureFifo& ring, std::uint64_t& position, ToneAnalyzer& analyzer)
{
    const std::uint64_t limit = lostPlaceLimit();
    for (;;)
    {
        const std::uint64_t written = ring.getWritten();
        if (written < position || written - position > limit)
        {
            position = written;
            analyzer.flushInput();
            return;
        }
        const auto n = static_cast<int>(std::min<std::uint64_t>(written - position, scratch.size()));
        if (n == 0)
            return;

        ring.copy(position, scratch.data(), n);

        // The writer may have overtaken the copy.
        const std::uint64_t after = ring.getWritten();
        if (after - position > limit)
        {
            position = after;
            analyzer.flushInput();
            return;
        }
        position += static_cast<std::uint64_t>(n);
        analyzer.push(scratch.data(), n);
    }
}

void resetFileJob(std::unique_ptr<ToneMatcher::FileJob>& job, std::unique_ptr<ToneMatcher::FileJob> next)
{
    if (job != nullptr)
        job->stopThread(10000);
    job = std::move(next);
}

} // namespace zolt

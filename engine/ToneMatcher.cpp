/*
 * Tone-matching front end that keeps settings without analysing. Learning, source and instance id
 * are stored, while captures and matching report failure (apply gives -1). The reference is named
 * Side Chain with 0 seconds, and saved state is an empty TONEMATCH tree. A file job is a
 * juce::Thread whose run only sets done. resetFileJob stops any running job before the next takes
 * its place, and the destructor uses it to drop the job.
 */
#include "engine/ToneMatcher.h"

namespace zolt
{

ToneMatcher::FileJob::FileJob(const juce::File& fileToAnalyse) : juce::Thread("ZOLT Tone Match file"), file(fileToAnalyse) {}
// Waits up to 10 s for the thread to stop before the job's members go away.
ToneMatcher::FileJob::~FileJob() { stopThread(10000); }
void ToneMatcher::FileJob::run() { done.store(true); }

ToneMatcher::ToneMatcher(ZOLTAudioProcessor& owner) : processor(owner) {}
ToneMatcher::~ToneMatcher() { resetFileJob(fileJob, nullptr); }

void ToneMatcher::update() {}
void ToneMatcher::prepare() {}
void ToneMatcher::setLearning(bool on) { learning = on; }
void ToneMatcher::setSource(int newSource, int newInstanceId)
{
    source = newSource;
    instanceId = newInstanceId;
}
void ToneMatcher::resetAnalysis() {}
bool ToneMatcher::captureInput() { return false; }
void ToneMatcher::loadReferenceFile(const juce::File&) {}
CaptureFifo* ToneMatcher::sourceFifo() const { return nullptr; }
bool ToneMatcher::canMatch() const { return false; }
bool ToneMatcher::referenceSpectrum(double*, double&) const { return false; }
bool ToneMatcher::inputSpectrum(double*, double&) const { return false; }
MatchCurve ToneMatcher::matchCurve() const { return {}; }
int ToneMatcher::apply() { return -1; }
juce::String ToneMatcher::referenceName() const { return "Side Chain"; }
double ToneMatcher::referenceSeconds() const { return 0.0; }
double ToneMatcher::inputSeconds() const { return 0.0; }
juce::ValueTree ToneMatcher::createState() const { return juce::ValueTree("TONEMATCH"); }
void ToneMatcher::restoreState(const juce::ValueTree&) {}
std::uint64_t ToneMatcher::lostPlaceLimit() const { return 0x8000; }
void ToneMatcher::readRing(const CaptureFifo&, std::uint64_t&, ToneAnalyzer&) {}

void resetFileJob(std::unique_ptr<ToneMatcher::FileJob>& job, std::unique_ptr<ToneMatcher::FileJob> next)
{
    // Stopping first means the old job's thread has ended before the move destroys it; a null job
    // just takes next.
    if (job != nullptr)
        job->stopThread(10000);
    job = std::move(next);
}

} // namespace zolt

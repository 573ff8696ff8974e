// Paint cost of the editor, opened offscreen at each size with 24 bands: one idle frame (a refresh tick and
// whatever it asks to repaint), one frame while noise moves the spectra, one render of the cached background, and
// one step of a live resize (the whole editor at a new scale).
// The reference is the least any frame of the whole editor costs: one copy of an editor-sized image.
#include "core/ParameterIds.h"
#include "core/ZOLTAudioProcessor.h"
#include "tests/support/ProcessorInternals.h"
#include "ui/MainView.h"
#include "ui/ZOLTAudioProcessorEditor.h"

#include "tests/support/RepaintLog.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr double frameStep = 1.0 / 60.0;
constexpr int samplesPerFrame = 800;

using zolt::test::RepaintLog;

struct OpenEditor
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ZOLTAudioProcessor> processor = std::make_unique<ZOLTAudioProcessor>();
    std::unique_ptr<ZOLTAudioProcessorEditor> editor;
    RepaintLog* log = nullptr;
    juce::Image screen;
    std::vector<float> noise = std::vector<float>(samplesPerFrame);
    std::mt19937 random{7};

    explicit OpenEditor(int sizeIndex)
    {
        processor->setRateAndBufferSizeDetails(sampleRate, 512);
        for (int b = 0; b < zolt::numBands; ++b)
        {
            const auto set = [&](const char* suffix, float value)
            {
                auto* p = processor->controller().parameters().getParameter(zolt::bandParameterId(b, suffix));
                p->setValueNotifyingHost(p->convertTo0to1(value));
            };
            set("used", 1.0f);
            set("freq", 30.0f * std::pow(2.0f, 0.4f * static_cast<float>(b)));
            set("gain", static_cast<float>(b % 5) * 2.0f - 4.0f);
        }
        editor = std::make_unique<ZOLTAudioProcessorEditor>(*processor);
        editor->setSizeAndScale(sizeIndex, 1.0f);
        auto owned = std::make_unique<RepaintLog>();
        log = owned.get();
        editor->setCachedComponentImage(owned.release());
        editor->setVisible(true);
        screen = juce::Image(juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);

        paintAll(); // the caches as a window's first paint leaves them
        for (int i = 0; i < 30; ++i)
            frame(true); // the analysers full of noise
        for (int i = 0; i < 200; ++i)
            frame(false); // and fallen to rest again
    }

    ~OpenEditor()
    {
        editor.reset();
        processor.reset();
    }

    void paintAll()
    {
        juce::Graphics g(screen);
        editor->paintEntireComponent(g, true);
    }

    // One refresh tick and the paint of what it asked for, as the window would do it.
    void frame(bool withAudio)
    {
        if (withAudio)
        {
            std::uniform_real_distribution<float> d(-0.3f, 0.3f);
            for (auto& v : noise)
                v = d(random);
            ProcessorInternals::inputRing(*processor).write(noise.data(), samplesPerFrame);
            ProcessorInternals::outputRing(*processor).write(noise.data(), samplesPerFrame);
        }
        log->clear();
        editor->shownView().display.tick(frameStep);
        editor->shownView().timerCallback();
        if (log->whole)
            log->areas = editor->getLocalBounds();
        if (log->areas.isEmpty())
            return;
        juce::Graphics g(screen);
        g.reduceClipRegion(log->areas);
        editor->paintEntireComponent(g, true);
    }
};

const char* const sizeNames[] = {"Small", "Medium", "Large"};

void IdleFrame(benchmark::State& state)
{
    OpenEditor open(static_cast<int>(state.range(0)));
    for (auto _ : state)
        open.frame(false);
    state.SetLabel(sizeNames[state.range(0)]);
}

void MovingSpectraFrame(benchmark::State& state)
{
    OpenEditor open(static_cast<int>(state.range(0)));
    double pixels = 0.0, rectangles = 0.0;
    for (auto _ : state)
    {
        open.frame(true);
        for (const auto& r : open.log->areas)
            pixels += static_cast<double>(r.getWidth()) * static_cast<double>(r.getHeight());
        rectangles += static_cast<double>(open.log->areas.getNumRectangles());
    }
    state.counters["repaintedPixels"] = benchmark::Counter(pixels, benchmark::Counter::kAvgIterations);
    state.counters["rectangles"] = benchmark::Counter(rectangles, benchmark::Counter::kAvgIterations);
    state.SetLabel(sizeNames[state.range(0)]);
}

void BackgroundRender(benchmark::State& state)
{
    OpenEditor open(static_cast<int>(state.range(0)));
    auto& view = open.editor->shownView();
    for (auto _ : state)
        view.renderBackground(1.0f);
    state.SetLabel(sizeNames[state.range(0)]);
}

// One step of a live resize: the whole editor painted at a scale that differs from the last one.
void ResizeStepFrame(benchmark::State& state)
{
    OpenEditor open(static_cast<int>(state.range(0)));
    const auto w = open.editor->getWidth(), h = open.editor->getHeight();
    juce::Image screen(juce::Image::RGB, juce::roundToInt(w * 1.3f), juce::roundToInt(h * 1.3f), true);
    float scale = 1.1f;
    for (auto _ : state)
    {
        scale = scale > 1.25f ? 1.1f : scale + 0.01f;
        juce::Graphics g(screen);
        g.addTransform(juce::AffineTransform::scale(scale));
        open.editor->paintEntireComponent(g, true);
    }
    state.SetLabel(sizeNames[state.range(0)]);
}

// The reference: the cheapest full frame, one copy of an editor-sized picture onto the screen image.
void PlainReferenceFullFrameCopy(benchmark::State& state)
{
    OpenEditor open(static_cast<int>(state.range(0)));
    const auto picture = open.screen.createCopy();
    for (auto _ : state)
    {
        juce::Graphics g(open.screen);
        g.drawImageAt(picture, 0, 0);
    }
    state.SetLabel(sizeNames[state.range(0)]);
}

BENCHMARK(PlainReferenceFullFrameCopy)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(IdleFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(MovingSpectraFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BackgroundRender)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(ResizeStepFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// A small host for measuring what the open editor costs: one processor with 24 bands plays noise in real time on
// its own audio thread (blocks of 512 at 48 kHz, paced by the clock), with its editor in a window or without.
// After a warm-up it prints the CPU time of the whole program and of the audio thread over the measured seconds,
// as percentages of one core. Usage: EditorLoad [--no-editor] [--silent] [seconds]. Run it on a (virtual) display.
// With --full-screen it instead presses F11 in the open editor a few times and prints how long each full-screen
// window took to its first pixels: from the key press to the end of the window's first paint. With --stay-full-screen
// the measured seconds run in full screen; both runs print the ticks and paints of each view's display.
#include "core/ParameterIds.h"
#include "core/ZOLTAudioProcessor.h"
#include "ui/FullScreenWindow.h"
#include "ui/MainView.h"
#include "ui/ZOLTAudioProcessorEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>

#include <dlfcn.h>
#include <sys/resource.h>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int warmUpMs = 6000;

double processSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void setBands(ZOLTAudioProcessor& processor)
{
    for (int b = 0; b < zolt::numBands; ++b)
    {
        const auto set = [&](const char* suffix, float value)
        {
            auto* p = processor.controller().parameters().getParameter(zolt::bandParameterId(b, suffix));
            p->setValueNotifyingHost(p->convertTo0to1(value));
        };
        set("used", 1.0f);
        set("freq", 30.0f * std::pow(2.0f, 0.4f * static_cast<float>(b)));
        set("gain", static_cast<float>(b % 5) * 2.0f - 4.0f);
    }
}

// A speck laid over the full-screen view as its last child: its paint comes at the end of the window's paint.
struct PaintProbe : juce::Component
{
    double paintedAt = 0.0;
    PaintProbe() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics&) override
    {
        if (paintedAt == 0.0)
            paintedAt = juce::Time::getMillisecondCounterHiRes();
    }
};

// Presses F11 in the editor, waits for the full-screen window's first paint, then leaves full screen again; a
// few times over, then ends the message loop.
class FullScreenTimer : private juce::Timer
{
public:
    FullScreenTimer(ZOLTAudioProcessorEditor& e, int count) : editor(e), presses(count)
    {
        juce::Timer::callAfterDelay(warmUpMs, [this] { press(); });
    }

private:
    void press()
    {
        pressed = juce::Time::getMillisecondCounterHiRes();
        editor.keyPressed(juce::KeyPress(juce::KeyPress::F11Key));
        opened = juce::Time::getMillisecondCounterHiRes();
        auto* window = editor.getFullScreenWindow();
        if (window == nullptr)
        {
            std::printf("F11 opened no window\n");
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        probe = std::make_unique<PaintProbe>();
        firstProbe = std::make_unique<PaintProbe>();
        auto& view = window->getView();
        view.addAndMakeVisible(*probe);
        view.addAndMakeVisible(*firstProbe, 0);
        windowProbe = std::make_unique<PaintProbe>();
        window->addAndMakeVisible(*windowProbe, 0);
        windowProbe->setBounds(0, 0, 1, 1);
        probe->setBounds(view.getWidth() - 2, view.getHeight() - 2, 1, 1);
        firstProbe->setBounds(1, 1, 1, 1);
        startTimer(1);
    }

    void timerCallback() override
    {
        if (probe->paintedAt == 0.0 && juce::Time::getMillisecondCounterHiRes() - pressed < 5000.0)
            return;
        stopTimer();
        std::printf("F11 %d: window built in %.1f ms, first paint: window %.1f ms, view's background %.1f ms, "
                    "first pixels after %.1f ms\n",
                    ++done, opened - pressed, windowProbe->paintedAt - pressed, firstProbe->paintedAt - pressed,
                    probe->paintedAt - pressed);
        // A second to render sharp and be looked at, then back to the editor, and a second for it to settle.
        juce::Timer::callAfterDelay(1000,
                                    [this]
                                    {
                                        probe.reset();
                                        firstProbe.reset();
                                        windowProbe.reset();
                                        editor.keyPressed(juce::KeyPress(juce::KeyPress::F11Key));
                                        juce::Timer::callAfterDelay(
                                            1000,
                                            [this]
                                            {
                                                if (done < presses)
                                                    press();
                                                else
                                                    juce::MessageManager::getInstance()->stopDispatchLoop();
                                            });
                                    });
    }

    ZOLTAudioProcessorEditor& editor;
    const int presses;
    int done = 0;
    double pressed = 0.0, opened = 0.0;
    std::unique_ptr<PaintProbe> probe, firstProbe, windowProbe;
};

} // namespace

int main(int argc, char** argv)
{
    bool withEditor = true, silent = false, fullScreen = false, stayFullScreen = false;
    int seconds = 20;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        if (arg == "--no-editor")
            withEditor = false;
        else if (arg == "--silent")
            silent = true;
        else if (arg == "--full-screen")
            fullScreen = true;
        else if (arg == "--stay-full-screen")
            stayFullScreen = true;
        else if (arg.getIntValue() > 0)
            seconds = arg.getIntValue();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    // A bare virtual display has no window manager, whose atoms some window properties name; the errors about
    // them are harmless here and must not end the program.
    if (auto* x11 = dlopen("libX11.so.6", RTLD_NOW))
        if (auto* setHandler = reinterpret_cast<void* (*)(int (*)(void*, void*))>(dlsym(x11, "XSetErrorHandler")))
            setHandler([](void*, void*) { return 0; });
    ZOLTAudioProcessor processor;
    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    setBands(processor);
    processor.prepareToPlay(sampleRate, blockSize);

    std::atomic<bool> running{true};
    std::atomic<double> audioSeconds{0.0}, audioMark{0.0};
    std::atomic<bool> markNow{false};
    std::thread audio(
        [&]
        {
            const int channels = std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
            juce::AudioBuffer<float> buffer(channels, blockSize);
            juce::MidiBuffer midi;
            std::mt19937 random(3);
            std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
            const auto period = std::chrono::microseconds(static_cast<long>(1e6 * blockSize / sampleRate));
            auto next = std::chrono::steady_clock::now();
            while (running.load())
            {
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample(c, i, silent ? 0.0f : noise(random));
                processor.processBlock(buffer, midi);
                if (markNow.exchange(false))
                    audioMark = threadSeconds();
                audioSeconds = threadSeconds();
                next += period;
                std::this_thread::sleep_until(next);
            }
        });

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (withEditor)
    {
        editor.reset(processor.createEditorIfNeeded());
        editor->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible(true);
    }

    if (fullScreen && editor != nullptr)
    {
        if (auto* ours = dynamic_cast<ZOLTAudioProcessorEditor*>(editor.get()))
        {
            FullScreenTimer measure(*ours, 5);
            juce::MessageManager::getInstance()->runDispatchLoop();
        }
        running = false;
        audio.join();
        processor.editorBeingDeleted(editor.get());
        editor.reset();
        return 0;
    }

    auto* ours = dynamic_cast<ZOLTAudioProcessorEditor*>(editor.get());
    if (stayFullScreen && ours != nullptr)
        juce::Timer::callAfterDelay(warmUpMs / 2, [ours] { ours->setFullScreen(true); });

    double start = 0.0;
    std::uint64_t ticksAtStart[2]{}, paintsAtStart[2]{};
    const auto displays = [ours]
    {
        std::array<zolt::EqDisplay*, 2> d{};
        if (ours != nullptr)
        {
            d[0] = &ours->getMainView().display;
            if (auto* window = ours->getFullScreenWindow())
                d[1] = &window->getView().display;
        }
        return d;
    };
    auto wallStart = std::chrono::steady_clock::now();
    juce::Timer::callAfterDelay(warmUpMs,
                                [&]
                                {
                                    markNow = true;
                                    start = processSeconds();
                                    wallStart = std::chrono::steady_clock::now();
                                    const auto d = displays();
                                    for (std::size_t i = 0; i < 2; ++i)
                                        if (d[i] != nullptr)
                                        {
                                            ticksAtStart[i] = d[i]->tickCount;
                                            paintsAtStart[i] = d[i]->paintCount;
                                        }
                                });
    std::uint64_t ticks[2]{}, paints[2]{};
    juce::Timer::callAfterDelay(warmUpMs + seconds * 1000 - 1,
                                [&]
                                {
                                    const auto d = displays();
                                    for (std::size_t i = 0; i < 2; ++i)
                                        if (d[i] != nullptr)
                                        {
                                            ticks[i] = d[i]->tickCount - ticksAtStart[i];
                                            paints[i] = d[i]->paintCount - paintsAtStart[i];
                                        }
                                });
    juce::Timer::callAfterDelay(warmUpMs + seconds * 1000,
                                [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();
    const double used = processSeconds() - start;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double audioUsed = audioSeconds.load() - audioMark.load();

    running = false;
    audio.join();
    if (editor != nullptr)
    {
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    std::printf("%s, %s, %.0f s: whole program %.2f %% of a core, audio thread %.2f %%, the rest %.2f %%\n",
                withEditor ? (stayFullScreen ? "full screen" : "editor open") : "no editor",
                silent ? "silence" : "noise", wall, 100.0 * used / wall, 100.0 * audioUsed / wall,
                100.0 * (used - audioUsed) / wall);
    if (withEditor)
        std::printf("display ticks and paints: editor's view %llu and %llu, full-screen view %llu and %llu\n",
                    static_cast<unsigned long long>(ticks[0]), static_cast<unsigned long long>(paints[0]),
                    static_cast<unsigned long long>(ticks[1]), static_cast<unsigned long long>(paints[1]));
    return 0;
}

// Reading the title of the top-level window that holds the editor (needs an X display; skipped without one).
#include "platform/HostWindow.h"
#include "core/ZOLTAudioProcessor.h"
#include "ui/ZOLTAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

namespace
{

// A bare X server without a window manager reports errors that JUCE outside its own application class
// does not trap; a test that opens windows ignores them.
void ignoreXErrors()
{
    if (void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
    {
        using ErrorHandler = int (*)(void*, void*);
        using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
        if (auto setHandler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler")))
            setHandler([](void*, void*) { return 0; });
    }
}

} // namespace

TEST(HostWindow, TitleOfTheHostWindowBecomesTheWindowName)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no X display";
    ignoreXErrors();

    ZOLTAudioProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());
    EXPECT_EQ(zolt::platform::hostWindowTitle(*editor), "") << "no native window yet";

    juce::DocumentWindow window(juce::String::fromUTF8("ZOLT/Mix Bus \xc3\xa9"), juce::Colours::black, 0);
    window.setContentNonOwned(editor.get(), true);
    window.setVisible(true);
    EXPECT_EQ(zolt::platform::hostWindowTitle(*editor), juce::String::fromUTF8("ZOLT/Mix Bus \xc3\xa9"));

    window.setName("Some Host - Track 2");
    EXPECT_EQ(zolt::platform::hostWindowTitle(*editor), "Some Host - Track 2");
    window.clearContentComponent();
}

// Reading the title of the top-level window that holds the editor (needs an X display; skipped without one).
#include "platform/HostWindow.h"
#include "core/ZOLTAudioProcessor.h"
#include "ui/OnScreen.h"
#include "ui/ZOLTAudioProcessorEditor.h"

#include <gtest/gtest.h>

TEST(HostWindow, TitleOfTheHostWindowBecomesTheWindowName)
{
    // The test returns as skipped rather than failed when no display can be opened.
    if (!zolt::test::openDisplay())
        GTEST_SKIP() << "no X display";

    ZOLTAudioProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());
    // An editor not yet placed in any window yields an empty title.
    EXPECT_EQ(zolt::platform::hostWindowTitle(*editor), "") << "no native window yet";

    // The title contains a non-ASCII character given as UTF-8 bytes, to check it comes back
    // intact.
    juce::DocumentWindow window(juce::String::fromUTF8("ZOLT/Mix Bus \xc3\xa9"), juce::Colours::black, 0);
    window.setContentNonOwned(editor.get(), true);
    window.setVisible(true);
    EXPECT_EQ(zolt::platform::hostWindowTitle(*editor), juce::String::fromUTF8("ZOLT/Mix Bus \xc3\xa9"));

    // A rename after the window is shown is read back at once.
    window.setName("Some Host - Track 2");
    EXPECT_EQ(zolt::platform::hostWindowTitle(*editor), "Some Host - Track 2");
    // Detaches the editor, which the window does not own, before either is destroyed.
    window.clearContentComponent();
}

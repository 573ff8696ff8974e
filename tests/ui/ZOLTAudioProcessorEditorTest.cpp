// The editor's size from the "UI" tree, its hub registration and its reading of the host window title.
#include "ui/ZOLTAudioProcessorEditor.h"
#include "core/ZOLTAudioProcessor.h"

#include <gtest/gtest.h>

TEST(ZOLTAudioProcessorEditor, SizeFollowsTheStoredSizeAndScale)
{
    struct Case
    {
        const char* why;
        juce::var size, scale;
        int width, height;
    };
    const juce::var absent;
    const Case cases[] = {
        {"nothing stored: medium at scale 1", absent, absent, 1100, 660},
        {"small", 0, 1.0, 1000, 600},
        {"large", 2, 1.0, 1320, 780},
        {"large at scale 1.5", 2, 1.5, 1980, 1170},
        {"a size above the list is large, a scale above 2 is 2", 7, 5.0, 2640, 1560},
        {"a size below the list is small, a scale below 0.85 is 0.85", -3, 0.1, 850, 510},
        {"a scale that is not a number counts as absent", 1, std::numeric_limits<double>::quiet_NaN(), 1100, 660},
        {"an infinite scale counts as absent", 0, std::numeric_limits<double>::infinity(), 1000, 600},
    };

    ZOLTAudioProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        p.uiState.removeAllProperties(nullptr);
        if (!c.size.isVoid())
            p.uiState.setProperty("size", c.size, nullptr);
        if (!c.scale.isVoid())
            p.uiState.setProperty("scale", c.scale, nullptr);
        const std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());
        EXPECT_EQ(editor->getWidth(), c.width);
        EXPECT_EQ(editor->getHeight(), c.height);
    }
}

TEST(ZOLTAudioProcessorEditor, ListensToTheHubOnlyWhileItLives)
{
    ZOLTAudioProcessor p;
    for (int i = 0; i < 3; ++i)
    {
        const std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());
        p.hub->notifyChanged();
    }
    // A listener left behind would be called after its destruction here (caught by the sanitizer build).
    p.hub->notifyChanged();
    ZOLTAudioProcessor other;
    SUCCEED();
}

TEST(ZOLTAudioProcessorEditor, WindowNameFromHostTitle)
{
    struct Case
    {
        const char* title;
        const char* name;
    };
    const Case cases[] = {
        {"ZOLT/Lead Vocal", "Lead Vocal"}, {"ZOLT/  Bass  ", "Bass"}, {"ZOLT/", ""}, {"zolt/Lower Case", ""},
        {"Host - ZOLT/Not At Start", ""},  {"ZOLT - Insert 1", ""},   {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZOLTAudioProcessorEditor::windowNameFromTitle(c.title), c.name) << c.title;

    const auto long50 = "ZOLT/" + juce::String::repeatedString("abcd ", 10);
    EXPECT_EQ(ZOLTAudioProcessorEditor::windowNameFromTitle(long50), juce::String::repeatedString("abcd ", 8).trim())
        << "cut to 40 characters, then trimmed";
}

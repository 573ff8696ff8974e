// Test entry point: JUCE is initialised once, so the main thread is the message thread.
// The per-user data folder points at a fresh temporary folder for the whole run, so no test reads or writes
// the user's own settings and presets; tests that touch files set their own folder on top of it.
#include "core/DataFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInit;

    const juce::TemporaryFile dataFolder;
    zolt::dataFolderOverride() = dataFolder.getFile().getFullPathName();
    const auto result = RUN_ALL_TESTS();
    dataFolder.getFile().deleteRecursively();
    zolt::dataFolderOverride() = {};
    return result;
}

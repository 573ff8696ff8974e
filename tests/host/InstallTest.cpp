// Installs ZOLT the two ways a user can (scripts/install.sh into a home folder, `cmake --install` into a prefix),
// installs again over a bundle holding a file an older build left, and loads what a host scanning the plug-in
// folder finds.
#include "HostSupport.h"

#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

namespace
{

struct Installation
{
    const char* name;
    juce::File pluginFolder; // the folder hosts scan
    juce::File program;
    juce::StringArray command;
};

struct Outcome
{
    int exitCode = -1;
    juce::String output;
};

Outcome run(const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {-1, "could not start " + command.joinIntoString(" ")};
    Outcome outcome;
    outcome.output = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish(120000))
    {
        process.kill();
        outcome.output << "\n(timed out)";
        return outcome;
    }
    outcome.exitCode = static_cast<int>(process.getExitCode());
    return outcome;
}

// Paths of every file and folder below `folder`, relative to it.
std::set<std::string> contents(const juce::File& folder)
{
    std::set<std::string> paths;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFilesAndDirectories))
        paths.insert(entry.getFile().getRelativePathFrom(folder).toStdString());
    return paths;
}

// `contents(folder)` without what lies inside the installed bundle `bundle` (a path relative to `folder`).
std::set<std::string> contentsBesideBundle(const juce::File& folder, const std::string& bundle)
{
    auto paths = contents(folder);
    std::erase_if(paths, [&](const std::string& path) { return path.starts_with(bundle + "/"); });
    return paths;
}

bool isExecutable(const juce::File& file)
{
    return file.existsAsFile() && ::access(file.getFullPathName().toRawUTF8(), X_OK) == 0;
}

bool processHasMapped(const juce::File& library)
{
    std::ifstream maps("/proc/self/maps");
    const auto path = library.getFullPathName().toStdString();
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
            return true;
    return false;
}

class InstallTest : public ::testing::Test
{
protected:
    ~InstallTest() override { root.deleteRecursively(); }

    // Installs twice (the second time over a bundle with a stale file planted in it), then checks what landed and
    // loads the bundle that a scan of the plug-in folder finds.
    void installTwiceAndLoad(const Installation& installation)
    {
        SCOPED_TRACE(installation.name);
        const auto bundle = installation.pluginFolder.getChildFile("ZOLT.vst3");

        const auto first = run(installation.command);
        ASSERT_EQ(first.exitCode, 0) << first.output;
        ASSERT_TRUE(bundle.isDirectory()) << first.output;

        const auto stale = bundle.getChildFile("Contents/x86_64-linux/Stale.so");
        ASSERT_TRUE(stale.replaceWithText("from an older build"));
        const auto second = run(installation.command);
        ASSERT_EQ(second.exitCode, 0) << second.output;
        EXPECT_FALSE(stale.exists()) << "a file from the earlier install survived";

        EXPECT_EQ(contents(bundle), contents(builtBundle)) << "the installed bundle differs from the built one";
        const auto library = bundle.getChildFile("Contents/x86_64-linux/ZOLT.so");
        EXPECT_TRUE(library.hasIdenticalContentTo(builtBundle.getChildFile("Contents/x86_64-linux/ZOLT.so")));
        EXPECT_TRUE(isExecutable(installation.program));
        EXPECT_TRUE(installation.program.hasIdenticalContentTo(builtProgram));

        // A host scanning the folder finds the bundle and nothing else (no staging left behind).
        juce::VST3PluginFormat format;
        const auto found = format.searchPathsForPlugins(
            juce::FileSearchPath(installation.pluginFolder.getFullPathName()), true, false);
        ASSERT_EQ(found, juce::StringArray(bundle.getFullPathName()));

        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, found[0]);
        ASSERT_EQ(types.size(), 1);
        EXPECT_EQ(types[0]->name, "ZOLT");
        EXPECT_EQ(types[0]->pluginFormatName, "VST3");

        juce::AudioPluginFormatManager manager;
        manager.addDefaultFormats();
        juce::String error;
        auto plugin = manager.createPluginInstance(*types[0], 48000.0, 512, error);
        ASSERT_NE(plugin, nullptr) << error;
        EXPECT_TRUE(processHasMapped(library)) << "the plug-in was not loaded from the installed bundle";
        EXPECT_EQ(plugin->getName(), "ZOLT");
        ASSERT_EQ(plugin->getBusCount(true), 2);
        ASSERT_EQ(plugin->getBusCount(false), 1);
        EXPECT_EQ(plugin->getBus(true, 0)->getName(), "Input");
        EXPECT_EQ(plugin->getBus(true, 1)->getName(), "Side Chain");
        EXPECT_EQ(plugin->getBus(false, 0)->getName(), "Output");
        EXPECT_EQ(plugin->getBus(true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
        EXPECT_EQ(plugin->getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    }

    host::TemporaryHome processHome; // the loaded plug-in reads and writes per-user files
    juce::ScopedJuceInitialiser_GUI juceInit;
    // A space in every installed path: an unquoted path in the install steps splits in two.
    const juce::File root =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("zolt install ", "");
    const juce::File builtBundle{ZOLT_VST3_PATH};
    const juce::File builtProgram{ZOLT_STANDALONE_PATH};
};

TEST_F(InstallTest, UserInstallGoesIntoTheHomeFolder)
{
    const auto home = root.getChildFile("home");
    ASSERT_TRUE(home.createDirectory());
    installTwiceAndLoad({"scripts/install.sh",
                         home.getChildFile(".vst3"),
                         home.getChildFile(".local/bin/ZOLT"),
                         {"env", "HOME=" + home.getFullPathName(), "ZOLT_BUILD_DIR=" ZOLT_BINARY_DIR,
                          "ZOLT_BUILD_TYPE=" ZOLT_BUILD_CONFIG, "bash", ZOLT_SOURCE_DIR "/scripts/install.sh"}});
    EXPECT_EQ(contentsBesideBundle(home, ".vst3/ZOLT.vst3"),
              (std::set<std::string>{".local", ".local/bin", ".local/bin/ZOLT", ".vst3", ".vst3/ZOLT.vst3"}));
}

TEST_F(InstallTest, CmakeInstallGoesUnderThePrefixAndInstallsNothingElse)
{
    const auto prefix = root.getChildFile("prefix");
    installTwiceAndLoad({"cmake --install",
                         prefix.getChildFile("lib/vst3"),
                         prefix.getChildFile("bin/ZOLT"),
                         {ZOLT_CMAKE_COMMAND, "--install", ZOLT_BINARY_DIR, "--config", ZOLT_BUILD_CONFIG, "--prefix",
                          prefix.getFullPathName()}});
    EXPECT_EQ(contentsBesideBundle(prefix, "lib/vst3/ZOLT.vst3"),
              (std::set<std::string>{"bin", "bin/ZOLT", "lib", "lib/vst3", "lib/vst3/ZOLT.vst3"}));
}

} // namespace

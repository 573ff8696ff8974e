// Files from outside opened without waiting: a FIFO, a device or a folder where a preset, the default preset, the
// settings file or a Tone Match file should be is refused at once, also when swapped in at the last moment.
#include "platform/RegularFile.h"
#include "core/XmlFiles.h"
#include "core/ZOLTAudioProcessor.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

using namespace std::chrono_literals;

// Watches a reader: when it makes no progress for a while, it is taken to wait on a FIFO, and every FIFO it
// may wait on is opened for writing, which lets it go, so that a failing test ends.
class HangWatch
{
public:
    explicit HangWatch(std::vector<juce::File> fifosToRelease) : fifos(std::move(fifosToRelease)) {}
    ~HangWatch()
    {
        stop = true;
        watcher.join();
    }

    void progress() { ++steps; }
    bool hung() const { return hangs.load() > 0; }

private:
    void watch()
    {
        auto last = steps.load();
        auto lastChange = std::chrono::steady_clock::now();
        while (!stop)
        {
            std::this_thread::sleep_for(50ms);
            if (steps.load() != last)
            {
                last = steps.load();
                lastChange = std::chrono::steady_clock::now();
            }
            else if (std::chrono::steady_clock::now() - lastChange > 3s)
            {
                ++hangs;
                for (const auto& fifo : fifos)
                    if (const auto fd = ::open(fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                        ::close(fd);
                lastChange = std::chrono::steady_clock::now();
            }
        }
    }

    std::vector<juce::File> fifos;
    std::atomic<int> steps{0}, hangs{0};
    std::atomic<bool> stop{false};
    std::thread watcher{[this] { watch(); }};
};

bool makeFifo(const juce::File& file)
{
    return ::mkfifo(file.getFullPathName().toRawUTF8(), 0600) == 0;
}

TEST(RegularFile, OnlyRegularFilesOpen)
{
    zolt::test::TempDataFolder folder;
    const auto regular = folder.get().getChildFile("regular.xml");
    ASSERT_TRUE(regular.replaceWithText("<a/>"));
    const auto fifo = folder.get().getChildFile("fifo.xml");
    ASSERT_TRUE(makeFifo(fifo));
    const auto link = folder.get().getChildFile("link.xml");
    ASSERT_EQ(::symlink(regular.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    const auto linkToFifo = folder.get().getChildFile("linkToFifo.xml");
    ASSERT_EQ(::symlink(fifo.getFullPathName().toRawUTF8(), linkToFifo.getFullPathName().toRawUTF8()), 0);

    struct Row
    {
        const char* name;
        juce::File file;
        bool opens;
    };
    const Row rows[] = {
        {"regular file", regular, true},
        {"link to a regular file", link, true},
        {"FIFO without a writer", fifo, false},
        {"link to a FIFO", linkToFifo, false},
        {"endless device", juce::File("/dev/zero"), false},
        {"terminal device", juce::File("/dev/tty"), false},
        {"folder", folder.get(), false},
        {"missing", folder.get().getChildFile("missing.xml"), false},
        {"no path", juce::File(), false},
    };
    HangWatch watch({fifo});
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto stream = zolt::platform::openRegularFile(row.file);
        EXPECT_EQ(stream != nullptr, row.opens);
        const auto content = zolt::platform::readRegularFile(row.file, 1024);
        EXPECT_EQ(content.has_value(), row.opens);
        if (content)
            EXPECT_EQ(content->toString(), "<a/>");
        watch.progress();
    }
    EXPECT_FALSE(watch.hung());

    EXPECT_FALSE(zolt::platform::readRegularFile(regular, 3).has_value()) << "one byte over the limit";
    EXPECT_TRUE(zolt::platform::readRegularFile(regular, 4).has_value());
}

// Another process swaps a FIFO and a preset under the name being read: each read ends, with the preset or
// with nothing.
TEST(RegularFile, AFifoSwappedInAtTheLastMomentIsRefusedWithoutWaiting)
{
    zolt::test::TempDataFolder folder;
    const auto target = folder.get().getChildFile("Mix.zoltpreset");
    const auto fifo = folder.get().getChildFile("fifo");
    ASSERT_TRUE(target.replaceWithText("<ZOLTPRESET/>"));
    ASSERT_TRUE(makeFifo(fifo));

    std::atomic<bool> stop{false};
    // Swapped in one step, so that the name never goes missing and each swap can land between a check and an open.
    std::thread swapper(
        [&]
        {
            const auto* path = target.getFullPathName().toRawUTF8();
            const auto* other = fifo.getFullPathName().toRawUTF8();
            while (!stop)
                ::renameat2(AT_FDCWD, path, AT_FDCWD, other, RENAME_EXCHANGE);
        });

    int read = 0;
    {
        HangWatch watch({target, fifo});
        for (int i = 0; i < 5000 && !watch.hung(); ++i)
        {
            if (zolt::readXmlFile(target) != nullptr)
                ++read;
            watch.progress();
        }
        EXPECT_FALSE(watch.hung());
    }
    stop = true;
    swapper.join();
    EXPECT_GT(read, 0) << "the preset was read while it was there";
}

// FIFOs as the default preset and the settings file: a new instance still starts, with the factory defaults.
TEST(RegularFile, FifosInTheDataFolderLetNewInstancesStart)
{
    zolt::test::TempDataFolder folder;
    const auto defaultPreset = folder.get().getChildFile("Default.zoltpreset");
    const auto settings = folder.get().getChildFile("Settings.xml");
    ASSERT_TRUE(makeFifo(defaultPreset));
    ASSERT_TRUE(makeFifo(settings));
    folder.get().getChildFile("Presets").createDirectory();
    const auto preset = folder.get().getChildFile("Presets").getChildFile("Pipe.zoltpreset");
    ASSERT_TRUE(makeFifo(preset));

    HangWatch watch({defaultPreset, settings, preset});
    {
        ZOLTAudioProcessor processor;
        watch.progress();
        EXPECT_FALSE(processor.controller().presets().loadDefaultPreset());
        watch.progress();

        EXPECT_FALSE(processor.controller().presets().load({"Pipe", true}));
        watch.progress();

        // A Tone Match file is read on its own thread, which must end too.
        auto& matcher = processor.controller().toneMatcher();
        matcher.loadReferenceFile(preset);
        for (int i = 0; i < 500 && matcher.fileJob != nullptr; ++i)
        {
            std::this_thread::sleep_for(10ms);
            matcher.update();
            watch.progress();
        }
        EXPECT_EQ(matcher.fileJob, nullptr);
        EXPECT_TRUE(matcher.fileUnreadable);
    }
    EXPECT_FALSE(watch.hung());
}

} // namespace

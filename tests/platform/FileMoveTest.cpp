// Moving a preset to a trash on another file system that is full or failing: the move either completes with a
// whole copy, or fails with the original where it was and nothing left in the trash.
#include "platform/FileMove.h"
#include "platform/Trash.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using zolt::platform::FileCalls;

// The acted-out file system: a rename that finds the trash on another device, writes that stop after a budget of
// bytes (a short write, then ENOSPC) and a flush that may report a lost write. One test at a time uses it.
struct FakeDisk
{
    // Shared by every row and every test in this file, so each row sets all three fields before
    // its call. budget is the number of bytes the fake disk still accepts, and it shrinks only by
    // bytes that were really written.
    static inline long budget = 0;
    static inline int flushError = 0;
    static inline std::size_t largestWrite = 0;

    static int renameAcrossDevices(const char*, const char*)
    {
        errno = EXDEV;
        return -1;
    }
    static ssize_t write(int descriptor, const void* data, size_t size)
    {
        // Each call is capped at largestWrite bytes. With 1000, the 23552-byte preset needs at
        // least 24 writes, so the move has to loop over short writes.
        size = std::min(size, largestWrite);
        // With no budget left, the write fails with ENOSPC. Otherwise a write reaching past the
        // budget is cut short: with a budget of 4096 and a 23552-byte request it returns 4096, and
        // the next call fails.
        if (budget <= 0)
        {
            errno = ENOSPC;
            return -1;
        }
        const auto written = ::write(descriptor, data, std::min(size, static_cast<size_t>(budget)));
        // A failing real write returns -1, and that must not raise the budget.
        if (written > 0)
            budget -= written;
        return written;
    }
    static int fsync(int descriptor)
    {
        // A non-zero flushError makes the flush fail after every byte went out, so a copy that
        // looks complete must still count as a failed move.
        if (flushError != 0)
        {
            errno = flushError;
            return -1;
        }
        return ::fsync(descriptor);
    }
};

class TrashElsewhere : public ::testing::Test
{
protected:
    TrashElsewhere()
    {
        // Whether the variable was set is kept apart from its value, so the destructor can tell an
        // empty value from an unset one and restore or unset it.
        hadDataHome = std::getenv("XDG_DATA_HOME") != nullptr;
        savedDataHome = juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {});
        ::setenv("XDG_DATA_HOME", trashHome().getFullPathName().toRawUTF8(), 1);
        preset.replaceWithData(content.getData(), content.getSize());
    }
    ~TrashElsewhere() override
    {
        if (hadDataHome)
            ::setenv("XDG_DATA_HOME", savedDataHome.toRawUTF8(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    juce::File trashHome() const { return folder.get().getChildFile("share"); }
    juce::Array<juce::File> trashed() const
    {
        // The search is recursive, so it finds both the copied file and its record; that is why a
        // successful move leaves exactly two files.
        return trashHome().getChildFile("Trash").findChildFiles(juce::File::findFiles, true, "*");
    }
    static juce::MemoryBlock makeContent(int size)
    {
        juce::MemoryBlock block(static_cast<size_t>(size));
        // The letters repeat every 23 bytes, so a copy that is shifted or cut short does not
        // compare equal to the original.
        for (int i = 0; i < size; ++i)
            static_cast<char*>(block.getData())[i] = static_cast<char>('a' + i % 23);
        return block;
    }

    zolt::test::TempDataFolder folder;
    // 23 * 1024 = 23552 bytes: more than the 4096-byte budget rows, more than one 1000-byte piece,
    // and one byte more than the "one byte short" budget.
    juce::MemoryBlock content = makeContent(23 * 1024);
    juce::File preset = folder.get().getChildFile("Mix.zoltpreset");
    juce::String savedDataHome;
    bool hadDataHome = false;
};

TEST_F(TrashElsewhere, AFullOrFailingTrashKeepsThePresetWhere)
{
    struct Row
    {
        const char* name;
        long budget;
        std::size_t largestWrite;
        int flushError;
        bool moves;
    };
    const Row rows[] = {
        {"room for all of it, written in small pieces", 1 << 20, 1000, 0, true},
        {"room for all of it, in one write", 1 << 20, 1 << 20, 0, true},
        {"full after 4 KB", 4096, 1 << 20, 0, false},
        {"full after 4 KB, small pieces", 4096, 1000, 0, false},
        {"full from the start", 0, 1 << 20, 0, false},
        {"one byte short", 23 * 1024 - 1, 1 << 20, 0, false},
        {"the flush reports a lost write", 1 << 20, 1 << 20, EIO, false},
        {"the flush finds the disk full", 1 << 20, 1 << 20, ENOSPC, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        FakeDisk::budget = row.budget;
        FakeDisk::largestWrite = row.largestWrite;
        FakeDisk::flushError = row.flushError;
        // Every rename fails with EXDEV, so moveToTrash must fall back to copying through the fake
        // write and fsync.
        const FileCalls calls{FakeDisk::renameAcrossDevices, FakeDisk::write, FakeDisk::fsync};

        EXPECT_EQ(zolt::platform::moveToTrash(preset, calls), row.moves);
        const auto left = trashed();
        if (row.moves)
        {
            EXPECT_FALSE(preset.exists());
            ASSERT_EQ(left.size(), 2); // the file and its record
            const auto copy = trashHome().getChildFile("Trash/files/Mix.zoltpreset");
            juce::MemoryBlock copied;
            ASSERT_TRUE(copy.loadFileAsData(copied));
            EXPECT_EQ(copied, content);
            // After a move, the trash is removed and the preset rewritten, so the next row starts
            // from the same files; a failed move is expected to leave both unchanged.
            trashHome().deleteRecursively();
            preset.replaceWithData(content.getData(), content.getSize());
        }
        else
        {
            juce::MemoryBlock kept;
            ASSERT_TRUE(preset.loadFileAsData(kept));
            EXPECT_EQ(kept, content);
            // gtest builds the message only when the check fails, so left[0] is read only when the
            // list is not empty.
            EXPECT_TRUE(left.isEmpty()) << left[0].getFullPathName();
        }
    }
}

// The same on a real small file system, where this test may mount one (root, and mounting allowed).
TEST_F(TrashElsewhere, ARealFullFileSystemKeepsThePresetWhere)
{
    const auto mountPoint = trashHome();
    ASSERT_TRUE(mountPoint.createDirectory());
    // The test skips unless it runs as root and the mount succeeds. The 16 KB tmpfs is smaller
    // than the 23552-byte preset but has room for the 3000-byte one below.
    if (::geteuid() != 0 || ::mount("zolt-test", mountPoint.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    // The destructor unmounts even when an ASSERT ends the test early. mountPoint is declared
    // first, so it outlives the reference held here.
    const struct Unmount
    {
        const juce::File& point;
        ~Unmount() { ::umount(point.getFullPathName().toRawUTF8()); }
    } unmount{mountPoint};

    // This is the overload without FileCalls, so the full file system itself makes the move fail.
    EXPECT_FALSE(zolt::platform::moveToTrash(preset));
    juce::MemoryBlock kept;
    ASSERT_TRUE(preset.loadFileAsData(kept));
    EXPECT_EQ(kept, content);
    EXPECT_TRUE(trashed().isEmpty());

    // A file that fits moves whole.
    const auto small = makeContent(3000);
    preset.replaceWithData(small.getData(), small.getSize());
    EXPECT_TRUE(zolt::platform::moveToTrash(preset));
    EXPECT_FALSE(preset.exists());
    juce::MemoryBlock copied;
    EXPECT_TRUE(mountPoint.getChildFile("Trash/files/Mix.zoltpreset").loadFileAsData(copied));
    EXPECT_EQ(copied, small);
}

TEST(FileMove, NeverReplacesAFile)
{
    zolt::test::TempDataFolder folder;
    const auto from = folder.get().getChildFile("Mix.zoltpreset");
    // The two names differ only in letter case and are made as two separate files; moveFile must
    // refuse because the target exists.
    const auto to = folder.get().getChildFile("MIX.zoltpreset");
    ASSERT_TRUE(from.replaceWithText("mix"));
    ASSERT_TRUE(to.replaceWithText("other"));

    EXPECT_FALSE(zolt::platform::moveFile(from, to));
    EXPECT_EQ(from.loadFileAsString(), "mix");
    EXPECT_EQ(to.loadFileAsString(), "other");

    // Across devices too: the copy never starts over an existing file.
    const FileCalls acrossDevices{FakeDisk::renameAcrossDevices, ::write, ::fsync};
    EXPECT_FALSE(zolt::platform::moveFile(from, to, acrossDevices));
    EXPECT_EQ(from.loadFileAsString(), "mix");
    EXPECT_EQ(to.loadFileAsString(), "other");

    // Once the target is gone, the same move succeeds.
    ASSERT_TRUE(to.deleteFile());
    EXPECT_TRUE(zolt::platform::moveFile(from, to));
    EXPECT_FALSE(from.exists());
    EXPECT_EQ(to.loadFileAsString(), "mix");
}

} // namespace

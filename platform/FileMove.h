// Moving a file within one file system or to another one without ever losing it, and renaming without replacing.
// Any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace zolt::platform
{

// Renames like ::rename, but fails with EEXIST instead of replacing an existing target.
int renameWithoutReplacing(const char* from, const char* to);

// The calls of a move that a full or failing file system makes fail; tests replace them to act that out.
struct FileCalls
{
    int (*rename)(const char* from, const char* to) = renameWithoutReplacing;
    ssize_t (*write)(int descriptor, const void* data, size_t size) = ::write;
    int (*fsync)(int descriptor) = ::fsync;
};

// Moves the regular file `from` to `to`, which must not exist. Within one file system a rename; across file systems
// a copy whose every write is checked and flushed, and whose size is compared with the original's before the
// original is removed. False, with `from` untouched and nothing left at `to`, when any step fails.
bool moveFile(const juce::File& from, const juce::File& to, const FileCalls& calls = {});

} // namespace zolt::platform

/*
 * Moves a file by renaming it, and across file systems by a checked copy followed by removing the
 * source. copyChecked opens the source, refuses anything but a regular file, and creates the
 * target exclusively with the source's permission bits. copyContent then streams the bytes through
 * calls.write, syncs, and compares sizes before closing. moveFile removes the source only after
 * the copy passed every check, and removes the copy again if the source stays, so the file does
 * not end up in both places.
 */
#include "platform/FileMove.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace zolt::platform
{

namespace
{

// Owns one descriptor and closes it on destruction, unless close() has already taken it and left
// -1.
class Descriptor
{
public:
    explicit Descriptor(int openDescriptor) : descriptor(openDescriptor) {}
    ~Descriptor()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const noexcept { return descriptor; }
    // The result of close, which on some file systems is the first to report a failed write.
    int close() noexcept { return ::close(std::exchange(descriptor, -1)); }

private:
    int descriptor;
};

bool writeAll(int descriptor, const char* data, std::size_t size, const FileCalls& calls)
{
    while (size > 0)
    {
        const auto written = calls.write(descriptor, data, size);
        // An interrupted write wrote nothing, so the same bytes are tried again.
        if (written < 0 && errno == EINTR)
            continue;
        // A full file system first writes less than asked, then nothing.
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// True only when every byte read was written and synced, and the copy, the source now and the
// source when opened all measure exactly copied bytes (a source that grew or shrank meanwhile
// fails), and out closes without error.
bool copyContent(int in, const struct stat& source, Descriptor& out, const FileCalls& calls)
{
    std::array<char, 65536> chunk;
    off_t copied = 0;
    for (;;)
    {
        const auto got = ::read(in, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (!writeAll(out.get(), chunk.data(), static_cast<std::size_t>(got), calls))
            return false;
        copied += got;
    }

    struct stat copy
    {
    };
    struct stat sourceAfter
    {
    };
    return calls.fsync(out.get()) == 0 && ::fstat(out.get(), &copy) == 0 && ::fstat(in, &sourceAfter) == 0 &&
           copy.st_size == copied && sourceAfter.st_size == copied && source.st_size == copied && out.close() == 0;
}

bool copyChecked(const char* from, const char* to, const FileCalls& calls)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the S_ISREG test then refuses.
    const Descriptor in(::open(from, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat source
    {
    };
    if (in.get() < 0 || ::fstat(in.get(), &source) != 0 || !S_ISREG(source.st_mode))
        return false;

    // O_EXCL never overwrites an existing target; only the permission bits 0777 of the source's
    // mode are passed on.
    Descriptor out(::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, source.st_mode & 0777));
    if (out.get() < 0)
        return false;
    if (copyContent(in.get(), source, out, calls))
        return true;
    // Only the copy this call made: O_EXCL refused any file that was there before.
    ::unlink(to);
    return false;
}

} // namespace

int renameWithoutReplacing(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS mean the flag or call is unsupported; any other error, EEXIST included,
    // returns -1 with errno kept.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;

    // A file system without the flag: the check and the rename are two steps there.
    struct stat existing
    {
    };
    // lstat, so a dangling symbolic link at to also counts as taken.
    if (::lstat(to, &existing) == 0)
    {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}

bool moveFile(const juce::File& from, const juce::File& to, const FileCalls& calls)
{
    const auto* source = from.getFullPathName().toRawUTF8();
    const auto* target = to.getFullPathName().toRawUTF8();
    // Any failure but EXDEV (source and target on different file systems) ends the move, with
    // errno from the rename.
    if (calls.rename(source, target) == 0)
        return true;
    if (errno != EXDEV)
        return false;

    if (!copyChecked(source, target, calls))
        return false;
    // A source that cannot be removed takes its copy with it, and the move reports false.
    if (::unlink(source) != 0)
    {
        ::unlink(target);
        return false;
    }
    return true;
}

} // namespace zolt::platform

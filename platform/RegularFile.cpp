#include "platform/RegularFile.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zolt::platform
{

namespace
{

// Owns the descriptor; its length is the one the descriptor showed when it was checked.
class DescriptorInputStream final : public juce::InputStream
{
public:
    DescriptorInputStream(int openDescriptor, juce::int64 size) : descriptor(openDescriptor), length(size) {}
    ~DescriptorInputStream() override { ::close(descriptor); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition(juce::int64 newPosition) override
    {
        if (newPosition < 0 || ::lseek(descriptor, static_cast<off_t>(newPosition), SEEK_SET) < 0)
            return false;
        position = newPosition;
        return true;
    }

    int read(void* destination, int maxBytes) override
    {
        int total = 0;
        while (total < maxBytes)
        {
            const auto got =
                ::read(descriptor, static_cast<char*>(destination) + total, static_cast<std::size_t>(maxBytes - total));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            total += static_cast<int>(got);
        }
        position += total;
        return total;
    }

private:
    int descriptor;
    juce::int64 length;
    juce::int64 position = 0;
};

} // namespace

std::unique_ptr<juce::InputStream> openRegularFile(const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return nullptr;

    // O_NONBLOCK: opening a FIFO without a writer, or a device, would otherwise wait; a regular file ignores it.
    const auto descriptor = ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return nullptr;

    struct stat status
    {
    };
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
    {
        ::close(descriptor);
        return nullptr;
    }
    return std::make_unique<DescriptorInputStream>(descriptor, static_cast<juce::int64>(status.st_size));
}

std::optional<juce::MemoryBlock> readRegularFile(const juce::File& file, juce::int64 maxBytes)
{
    const auto in = openRegularFile(file);
    if (in == nullptr || in->getTotalLength() > maxBytes)
        return std::nullopt;

    // Read to the end rather than to the length seen at the check, so a file that grew since is refused too.
    juce::MemoryBlock data;
    std::array<char, 65536> chunk;
    for (;;)
    {
        const auto got = in->read(chunk.data(), static_cast<int>(chunk.size()));
        if (got <= 0)
            break;
        data.append(chunk.data(), static_cast<std::size_t>(got));
        if (static_cast<juce::int64>(data.getSize()) > maxBytes)
            return std::nullopt;
    }
    return data;
}

} // namespace zolt::platform

#include "platform/Trash.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zolt::platform
{

namespace
{

// Percent-encodes every byte of the UTF-8 path except the unreserved characters and "/".
juce::String encodePath(const juce::String& path)
{
    static constexpr const char* hex = "0123456789ABCDEF";
    juce::String encoded;
    for (auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = static_cast<unsigned char>(*p);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~' || c == '/')
        {
            encoded << static_cast<char>(c);
        }
        else
        {
            encoded << '%' << hex[c >> 4] << hex[c & 15];
        }
    }
    return encoded;
}

bool makeFolder(const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    if (!makeFolder(folder.getParentDirectory()))
        return false;
    // The trash holds the user's files: only the user may look inside.
    return ::mkdir(folder.getFullPathName().toRawUTF8(), 0700) == 0 || folder.isDirectory();
}

// A child by plain string joining: getChildFile would read a name starting with "~" as the home folder.
juce::File childOf(const juce::File& folder, const juce::String& name)
{
    return juce::File(folder.getFullPathName() + juce::File::getSeparatorString() + name);
}

enum class Claim
{
    done,
    taken,
    failed
};

// Claims info/<name>.trashinfo with an exclusive create, so two deletions never take the same name.
Claim writeInfoExclusively(const juce::File& infoFile, const juce::String& text)
{
    const auto fd = ::open(infoFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return errno == EEXIST ? Claim::taken : Claim::failed;
    const auto* bytes = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    const auto written = ::write(fd, bytes, size);
    const auto closed = ::close(fd);
    if (written != static_cast<ssize_t>(size) || closed != 0)
    {
        infoFile.deleteFile();
        return Claim::failed;
    }
    return Claim::done;
}

} // namespace

juce::File trashFolder()
{
    if (const auto* dataHome = std::getenv("XDG_DATA_HOME"); dataHome != nullptr && *dataHome == '/')
        return juce::File(juce::CharPointer_UTF8(dataHome)).getChildFile("Trash");
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".local/share/Trash");
}

bool moveToTrash(const juce::File& file, const FileCalls& calls)
{
    if (!file.existsAsFile())
        return false;

    const auto trash = trashFolder();
    const auto filesFolder = trash.getChildFile("files");
    const auto infoFolder = trash.getChildFile("info");
    if (!makeFolder(filesFolder) || !makeFolder(infoFolder))
        return false;

    const auto info = "[Trash Info]\nPath=" + encodePath(file.getFullPathName()) +
                      "\nDeletionDate=" + juce::Time::getCurrentTime().formatted("%Y-%m-%dT%H:%M:%S") + "\n";

    const auto stem = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();
    for (int attempt = 1; attempt < 10000; ++attempt)
    {
        const auto name = attempt == 1 ? file.getFileName() : stem + " (" + juce::String(attempt) + ")" + extension;
        const auto target = childOf(filesFolder, name);
        const auto infoFile = childOf(infoFolder, name + ".trashinfo");
        if (target.exists())
            continue;
        const auto claim = writeInfoExclusively(infoFile, info);
        if (claim == Claim::taken)
            continue;
        if (claim == Claim::failed)
            return false;

        // Not juce::File::moveFileTo: across file systems it copies without checking the writes, and a full
        // trash would keep a cut copy of a file that is then deleted.
        if (moveFile(file, target, calls))
            return true;

        infoFile.deleteFile();
        return false;
    }
    return false;
}

} // namespace zolt::platform

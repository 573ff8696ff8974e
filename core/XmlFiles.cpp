#include "core/XmlFiles.h"

#include "core/GuardedXml.h"

#include <filesystem>

namespace zolt
{

std::unique_ptr<juce::XmlElement> readXmlFile(const juce::File& file, juce::int64 maxBytes)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return nullptr;

    // Follows links: a link to a device or a pipe is refused like the device itself.
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(path.toStdString()), error) || error)
        return nullptr;

    juce::FileInputStream in(file);
    if (!in.openedOk())
        return nullptr;

    // Reads one byte beyond the limit, so a file that grew after the check is refused too.
    juce::MemoryBlock data;
    in.readIntoMemoryBlock(data, static_cast<ssize_t>(maxBytes + 1));
    if (static_cast<juce::int64>(data.getSize()) > maxBytes)
        return nullptr;

    return parseGuardedXml(static_cast<const char*>(data.getData()), data.getSize(),
                           static_cast<std::size_t>(maxBytes));
}

bool writeXmlFile(const juce::XmlElement& xml, const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || file.isDirectory())
        return false;

    // A document longer than readXmlFile takes would be lost on the next read: the file keeps what it held.
    juce::MemoryOutputStream text;
    xml.writeTo(text);
    if (static_cast<juce::int64>(text.getDataSize()) > maxXmlFileBytes)
        return false;

    if (!file.getParentDirectory().createDirectory().wasOk())
        return false;
    juce::TemporaryFile temporary(file);
    {
        juce::FileOutputStream out(temporary.getFile());
        if (!out.openedOk() || !out.write(text.getData(), text.getDataSize()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

} // namespace zolt

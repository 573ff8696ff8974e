/*
 * Reads and writes per-user XML documents under a size limit on both sides: a read takes only a
 * bounded regular file and parses it through parseGuardedXml. A write goes to a temporary file
 * beside the target, which replaces the target only after a full, flushed write.
 */
#include "core/XmlFiles.h"

#include "core/GuardedXml.h"
#include "platform/RegularFile.h"

namespace zolt
{

std::unique_ptr<juce::XmlElement> readXmlFile(const juce::File& file, juce::int64 maxBytes)
{
    const auto data = platform::readRegularFile(file, maxBytes);
    if (!data)
        return nullptr;

    // maxBytes bounds the parser as well as the read.
    return parseGuardedXml(static_cast<const char*>(data->getData()), data->getSize(),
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
        // The stream closes at the end of this block, before the temporary file replaces the
        // target.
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

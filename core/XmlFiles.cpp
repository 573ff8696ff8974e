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

    return parseGuardedXml(static_cast<const char*>(data->getData()), data->getSize(),
                           static_cast<std::size_t>(maxBytes));
}

bool writeXmlFile(const juce::XmlElement& xml, const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || file.isDirectory())
        return false;
    if (!file.getParentDirectory().createDirectory().wasOk())
        return false;
    return xml.writeTo(file);
}

} // namespace zolt

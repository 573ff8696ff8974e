// Reading and writing the per-user XML files (preset files, the default preset, the settings file).
// Message thread.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace zolt
{

// Far above any file the plug-in writes (a preset is about 40 kB).
inline constexpr juce::int64 maxXmlFileBytes = 4 * 1024 * 1024;

// The document of a regular file of at most maxBytes, parsed from its text so that nothing the file names (an
// external DTD, a device) is fetched; null when the file is missing, not a regular file, too large, or its text is
// refused by parseGuardedXml or does not parse.
std::unique_ptr<juce::XmlElement> readXmlFile(const juce::File& file, juce::int64 maxBytes = maxXmlFileBytes);

// Writes the document in the default XML text format ("\r\n" line ends) to a temporary file beside the target,
// which then replaces the target; creates missing folders. A failed write, or a text longer than maxXmlFileBytes,
// leaves an existing target whole.
bool writeXmlFile(const juce::XmlElement& xml, const juce::File& file);

} // namespace zolt

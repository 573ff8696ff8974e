// Reading files that come from outside (presets, settings, audio files) without ever waiting on them: the file is
// opened without blocking and the open descriptor is checked, so a FIFO or a device swapped in for a regular file
// after any check by name is refused instead of holding the reader for ever. Any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace zolt::platform
{

// A stream over the regular file that the path names (links followed), or null for anything else: missing, a
// folder, a FIFO, a socket or a device.
std::unique_ptr<juce::InputStream> openRegularFile(const juce::File& file);

// The whole content of the regular file, or nothing when it is not one or holds more than maxBytes, also when it
// grows beyond them while being read.
std::optional<juce::MemoryBlock> readRegularFile(const juce::File& file, juce::int64 maxBytes);

} // namespace zolt::platform

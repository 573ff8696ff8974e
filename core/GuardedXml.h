// The one way XML from outside (host state blobs, clipboard texts, per-user files) is parsed: by a parser made for
// untrusted input, iterative and linear in the text, whose events build the element tree under fixed bounds. Any
// thread.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace zolt
{

// Far above anything the plug-in writes: a state is some 100 kB, a preset about 40 kB.
inline constexpr std::size_t maxXmlBytes = 4 * 1024 * 1024;
// Our documents nest at most four elements deep (state, A/B record, slot, parameter).
inline constexpr int maxXmlDepth = 32;
// Our elements carry at most a few dozen attributes (the "UI" record); the readers look attributes up by name.
inline constexpr int maxXmlAttributes = 256;
// Every element and attribute name is interned process-wide, each new one at a cost that grows with their number.
inline constexpr int maxXmlNames = 2048;
// A state, the largest of our documents, holds about 1,800 elements (the parameters, both A/B slots, the MIDI map).
inline constexpr int maxXmlElements = 16384;
// ...and at most about 4,000 attributes. The framework adds an attribute after looking at each one its element holds,
// so an element's attributes cost the square of their number: this bound keeps that to a few milliseconds.
inline constexpr int maxXmlAttributesInAll = 16384;

// True when the UTF-8 text (up to its first zero byte, or all of it) is at most maxBytes long and, after any white
// space, is one well-formed XML document whose root ends before anything that follows it: valid UTF-8 without
// surrogates or code points beyond U+10FFFF, no document type, only the predefined and numeric character references,
// processing instructions only before the root, at most maxXmlElements elements nested at most maxXmlDepth deep
// with at most maxXmlAttributes attributes each and maxXmlAttributesInAll in all, and at most maxXmlNames distinct
// names, each of ASCII letters,
// digits and "_-:.". References to characters XML cannot hold (controls, U+FFFE, U+FFFF), which the framework's
// writer writes, read as U+FFFD. Linear in the text.
bool isGuardedXmlText(const char* utf8, std::size_t size, std::size_t maxBytes = maxXmlBytes);

// The document of the text, or null when isGuardedXmlText refuses it.
std::unique_ptr<juce::XmlElement> parseGuardedXml(const char* utf8, std::size_t size,
                                                  std::size_t maxBytes = maxXmlBytes);
std::unique_ptr<juce::XmlElement> parseGuardedXml(const juce::String& text, std::size_t maxBytes = maxXmlBytes);

} // namespace zolt

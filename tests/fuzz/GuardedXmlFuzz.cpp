// libFuzzer target for the guarded XML reader: any input, however it is read, stays within the bounds, and whatever
// is accepted re-saves, through the framework's writer, as a text that reads back to the same document.
// Built and run by tests/fuzz/run.sh (clang with -fsanitize=fuzzer,address,undefined).
#include "core/GuardedXml.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

// Depth, elements and the largest attribute count of the tree, without recursion.
struct Shape
{
    int depth = 0, elements = 0, attributes = 0;
};

Shape shapeOf(const juce::XmlElement& root)
{
    Shape shape;
    std::vector<std::pair<const juce::XmlElement*, int>> pending{{&root, 1}};
    while (!pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        if (element->isTextElement())
            continue;
        shape.depth = std::max(shape.depth, depth);
        ++shape.elements;
        shape.attributes = std::max(shape.attributes, element->getNumAttributes());
        for (const auto* child : element->getChildIterator())
            pending.emplace_back(child, depth + 1);
    }
    return shape;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto document = zolt::parseGuardedXml(reinterpret_cast<const char*>(data), size);
    check((document != nullptr) == zolt::isGuardedXmlText(reinterpret_cast<const char*>(data), size));
    if (document == nullptr)
        return 0;

    const auto shape = shapeOf(*document);
    check(shape.depth <= zolt::maxXmlDepth && shape.elements <= zolt::maxXmlElements &&
          shape.attributes <= zolt::maxXmlAttributes);

    // The framework's default text format: its single-line one fails on a text followed by an element with
    // children, which our writers never meet (they write trees made of value trees, which hold no text).
    const auto format = juce::XmlElement::TextFormat().withoutHeader();
    const auto written = document->toString(format);
    // The writer may escape what was written raw, up to ten bytes a character; a carriage return it writes raw
    // in a text reads as a line feed, as XML has it.
    const auto reread = zolt::parseGuardedXml(written, 10 * zolt::maxXmlBytes);
    check(reread != nullptr);
    check(reread->toString(format).replaceCharacter('\r', '\n') == written.replaceCharacter('\r', '\n'));
    return 0;
}

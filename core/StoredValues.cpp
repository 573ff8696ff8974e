/*
 * Turns stored state into values and trees that readers can take as they are: finite numbers from
 * stored properties, parameter values clamped and snapped to their ranges, and trees built from
 * XML with only what readers look at. parameterListTree picks one child element per parameter ID
 * and hands each, and then the list element itself, to attributesTree, which strips children and
 * oversized binary attributes before conversion. cutStoredTexts bounds what a restored tree can
 * carry into the next save.
 */
#include "core/StoredValues.h"

#include "core/StateIds.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace zolt
{

std::optional<double> parseStoredNumber(const juce::var& stored)
{
    double number = 0.0;
    // Bools count as numbers too: true reads as 1.0 and false as 0.0.
    if (stored.isInt() || stored.isInt64() || stored.isDouble() || stored.isBool())
    {
        number = static_cast<double>(stored);
    }
    else if (stored.isString())
    {
        const auto text = stored.toString().trim();
        // Only digits, signs, points and exponent letters pass, so "nan", "inf" and texts with
        // units are refused before conversion.
        if (text.isEmpty() || !text.containsOnly("0123456789+-.eE"))
            return std::nullopt;
        number = text.getDoubleValue();
    }
    else
    {
        return std::nullopt;
    }

    // A text such as "1e999" converts but is not finite, so it is refused here.
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

std::vector<juce::ValueTree> storedChildrenByParameter(const juce::ValueTree& stored,
                                                       const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    // Keyed by our own IDs only: a stored text that is none of them is looked up once and dropped, so whatever
    // the stored IDs are, no bucket holds more than our own keys.
    std::unordered_map<juce::String, std::size_t> indexOf;
    indexOf.reserve(static_cast<std::size_t>(parameters.size()));
    // Parameters that are not ranged get no key, so their slots stay invalid; emplace keeps the
    // first index when two parameters share an ID, so the later one's slot stays invalid too.
    for (int i = 0; i < parameters.size(); ++i)
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameters[i]))
            indexOf.emplace(ranged->getParameterID(), static_cast<std::size_t>(i));

    std::vector<juce::ValueTree> found(static_cast<std::size_t>(parameters.size()));
    // Counts keys, not slots, so the loop stops once every key has its child, even with children
    // left unread.
    std::size_t unfilled = indexOf.size();
    for (int c = 0; c < stored.getNumChildren() && unfilled > 0; ++c)
    {
        const auto child = stored.getChild(c);
        const auto* id = child.getPropertyPointer(ids::id);
        if (id == nullptr || id->isBinaryData())
            continue;
        const auto entry = indexOf.find(id->toString());
        // Only the first child with an ID fills its slot; a later duplicate is skipped and leaves
        // unfilled as it is.
        if (entry != indexOf.end() && !found[entry->second].isValid())
        {
            found[entry->second] = child;
            --unfilled;
        }
    }
    return found;
}

juce::XmlElement* firstChildOfType(const juce::XmlElement& xml, const juce::Identifier& type)
{
    for (auto* child : xml.getChildIterator())
        if (child->getTagName() == type.toString())
            return child;
    return nullptr;
}

namespace
{

// A binary value's text is its size, '.', and six bits a character; the framework allocates the size as written
// before it reads a character. A size the characters cannot fill is refused here rather than allocated.
bool isReadableBinaryText(const juce::String& text)
{
    const auto dot = text.indexOfChar('.');
    // The size must be one to ten digits before the dot; a sign, an empty size or more digits are
    // refused without conversion.
    if (dot < 1 || dot > 10 || !text.substring(0, dot).containsOnly("0123456789"))
        return false;
    const auto size = text.substring(0, dot).getLargeIntValue();
    // Four characters carry three bytes: "3.abcd" has 4 characters after the dot, 4 * 3 / 4 = 3,
    // so it passes, while "4.abcd" is refused.
    return size <= static_cast<juce::int64>(text.length() - dot - 1) * 3 / 4;
}

} // namespace

juce::ValueTree attributesTree(juce::XmlElement& xml)
{
    xml.deleteAllChildElements();
    // Counting down keeps the indices still to visit valid after a removal.
    for (int i = xml.getNumAttributes(); --i >= 0;)
        if (const auto name = xml.getAttributeName(i);
            name.startsWith("base64:") && !isReadableBinaryText(xml.getAttributeValue(i)))
            xml.removeAttribute(name);
    return juce::ValueTree::fromXml(xml);
}

juce::ValueTree parameterListTree(juce::XmlElement& xml, const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    // Our own IDs only, so the stored texts looked up in it never share a bucket with more than our keys.
    std::unordered_set<juce::String> wanted;
    for (const auto* parameter : parameters)
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
            wanted.insert(ranged->getParameterID());

    std::vector<juce::ValueTree> used;
    for (auto* child : xml.getChildIterator())
    {
        if (wanted.empty())
            break;
        if (child->isTextElement() || !child->hasAttribute(ids::id.toString()))
            continue;
        // Erased once found: a later child with the same ID is never read.
        if (wanted.erase(child->getStringAttribute(ids::id.toString())) > 0)
            used.push_back(attributesTree(*child));
    }

    // This deletes xml's children, so every child tree must already have been made from them.
    auto tree = attributesTree(xml);
    for (const auto& child : used)
        tree.appendChild(child, nullptr);
    return tree;
}

void cutStoredTexts(juce::ValueTree& tree, const juce::Identifier& except)
{
    // Backwards, because removing a property shifts the later indices.
    for (int i = tree.getNumProperties(); --i >= 0;)
    {
        const auto name = tree.getPropertyName(i);
        if (name == except)
            continue;
        const auto& value = tree[name];
        // A long name or a large binary value cannot be cut to size, so the whole property goes; a
        // long text is cut instead.
        if (name.getCharPointer().length() > static_cast<size_t>(maxStoredTextLength) ||
            (value.isBinaryData() && value.getBinaryData()->getSize() > static_cast<size_t>(maxStoredTextLength)))
            tree.removeProperty(name, nullptr);
        else if (value.isString() && value.toString().length() > maxStoredTextLength)
            tree.setProperty(name, value.toString().substring(0, maxStoredTextLength), nullptr);
    }
}

float toPlain(const juce::RangedAudioParameter& parameter, float normalised)
{
    const auto& range = parameter.getNormalisableRange();
    // Input outside 0..1 is clamped first: -0.2 is read as 0, which gives the range's start.
    return range.snapToLegalValue(range.convertFrom0to1(juce::jlimit(0.0f, 1.0f, normalised)));
}

float toNormalised(const juce::RangedAudioParameter& parameter, float plain)
{
    const auto& range = parameter.getNormalisableRange();
    return range.convertTo0to1(range.snapToLegalValue(plain));
}

float plainDefault(const juce::RangedAudioParameter& parameter)
{
    return toPlain(parameter, parameter.getDefaultValue());
}

std::optional<float> storedPlainValue(const juce::RangedAudioParameter& parameter, const juce::var& stored)
{
    const auto number = parseStoredNumber(stored);
    if (!number)
        return std::nullopt;

    const auto narrowed = static_cast<float>(*number);
    // A double such as 1e300 is finite but becomes infinity as a float, so it is refused here.
    if (!std::isfinite(narrowed))
        return std::nullopt;

    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue(juce::jlimit(range.start, range.end, narrowed));
}

} // namespace zolt

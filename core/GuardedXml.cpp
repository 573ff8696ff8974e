#include "core/GuardedXml.h"

#include <expat.h>

#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zolt
{

namespace
{

// Characters XML cannot hold that the framework's writer still writes, as references, when a text contains them.
bool isUnwritableCharacter(unsigned long code) noexcept
{
    return (code >= 1 && code < 0x20 && code != '\t' && code != '\n' && code != '\r') || code == 0xfffe ||
           code == 0xffff;
}

// The length of the numeric character reference at text[at] when it names an unwritable character, else 0.
std::size_t unwritableReferenceLength(std::string_view text, std::size_t at) noexcept
{
    std::size_t pos = at + 1;
    if (pos >= text.size() || text[pos] != '#')
        return 0;
    ++pos;
    const bool hex = pos < text.size() && text[pos] == 'x';
    if (hex)
        ++pos;
    const auto firstDigit = pos;
    unsigned long code = 0;
    for (; pos < text.size() && pos - firstDigit < 8; ++pos)
    {
        const auto c = static_cast<unsigned char>(text[pos]);
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            digit = (c | 0x20) - 'a' + 10;
        if (digit < 0)
            break;
        code = code * (hex ? 16u : 10u) + static_cast<unsigned long>(digit);
    }
    if (pos == firstDigit || pos >= text.size() || text[pos] != ';' || !isUnwritableCharacter(code))
        return 0;
    return pos + 1 - at;
}

// The text with each reference to an unwritable character replaced by one to U+FFFD, so that a document the
// framework wrote for a text holding a control character still reads, and reads as one complete reference where
// the old one stood. Anything else is left for the parser to judge. Linear; copies only when there is a reference.
std::string_view withUnwritableReferencesReplaced(std::string_view text, std::string& storage)
{
    constexpr std::string_view replacement = "&#xFFFD;";
    std::size_t copied = 0;
    for (auto at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1))
    {
        const auto length = unwritableReferenceLength(text, at);
        if (length == 0)
            continue;
        if (storage.empty())
            storage.reserve(text.size() + text.size() / 2);
        storage.append(text.substr(copied, at - copied)).append(replacement);
        copied = at + length;
        at = copied - 1;
    }
    if (copied == 0)
        return text;
    storage.append(text.substr(copied));
    return storage;
}

// Element and attribute names as our writer makes them; the parser's own rules allow far more, which no document
// of ours holds and which would all be interned process-wide.
bool isOurName(std::string_view name) noexcept
{
    for (const auto c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == ':' || c == '.'))
            return false;
    return !name.empty();
}

// Builds the element tree from the parser's events under the bounds, with no recursion: the open elements are a
// stack of at most maxXmlDepth. A bound crossed, a document type, or an instruction inside the root stops the
// parser at once. The document ends with its root element: whatever follows is never read.
class TreeBuilder
{
public:
    explicit TreeBuilder(XML_Parser parserToUse) : parser(parserToUse)
    {
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &TreeBuilder::onStart, &TreeBuilder::onEnd);
        XML_SetCharacterDataHandler(parser, &TreeBuilder::onText);
        XML_SetProcessingInstructionHandler(parser, &TreeBuilder::onInstruction);
        XML_SetStartDoctypeDeclHandler(parser, &TreeBuilder::onDocumentType);
        XML_SetEntityDeclHandler(parser, &TreeBuilder::onEntityDeclaration);
    }

    std::unique_ptr<juce::XmlElement> takeDocument() { return complete && !refused ? std::move(root) : nullptr; }

private:
    // An open element and its children so far, which are attached in one go when it ends: the framework appends a
    // child by walking the list of those before it.
    struct Open
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    XML_Parser parser;
    std::vector<Open> open;
    std::unique_ptr<juce::XmlElement> root;
    std::unordered_map<std::string, juce::Identifier> names; // at most maxXmlNames
    std::string text;                                        // character data since the last tag
    int elements = 0;
    int attributes = 0;
    bool refused = false;
    bool complete = false;

    static TreeBuilder& of(void* userData) { return *static_cast<TreeBuilder*>(userData); }

    void refuse()
    {
        refused = true;
        XML_StopParser(parser, XML_FALSE);
    }

    const juce::Identifier* identifierOf(const XML_Char* name)
    {
        std::string key(name);
        if (const auto found = names.find(key); found != names.end())
            return &found->second;
        if (static_cast<int>(names.size()) >= maxXmlNames || !isOurName(key))
            return nullptr;
        const juce::Identifier identifier(juce::String::fromUTF8(key.data(), static_cast<int>(key.size())));
        return &names.emplace(std::move(key), identifier).first->second;
    }

    // Text that is white space only is dropped, as the framework's reader drops it.
    void flushText()
    {
        if (text.empty())
            return;
        if (text.find_first_not_of(" \t\r\n") != std::string::npos)
            open.back().children.emplace_back(juce::XmlElement::createTextElement(
                juce::String::fromUTF8(text.data(), static_cast<int>(text.size()))));
        text.clear();
    }

    static void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto& self = of(userData);
        if (self.refused || self.complete)
            return;
        const auto* tag = self.identifierOf(name);
        if (tag == nullptr || static_cast<int>(self.open.size()) >= maxXmlDepth || ++self.elements > maxXmlElements)
            return self.refuse();
        if (!self.open.empty())
            self.flushText();

        auto element = std::make_unique<juce::XmlElement>(*tag);
        for (int i = 0; attributes[i] != nullptr; i += 2)
        {
            const auto* attributeName = self.identifierOf(attributes[i]);
            if (attributeName == nullptr || i / 2 >= maxXmlAttributes || ++self.attributes > maxXmlAttributesInAll)
                return self.refuse();
            element->setAttribute(*attributeName, juce::String::fromUTF8(attributes[i + 1]));
        }
        self.open.push_back({std::move(element), {}});
    }

    static void XMLCALL onEnd(void* userData, const XML_Char*)
    {
        auto& self = of(userData);
        if (self.refused || self.complete)
            return;
        self.flushText();
        auto ended = std::move(self.open.back());
        self.open.pop_back();
        for (auto child = ended.children.rbegin(); child != ended.children.rend(); ++child)
            ended.element->prependChildElement(child->release());

        if (!self.open.empty())
        {
            self.open.back().children.push_back(std::move(ended.element));
            return;
        }
        self.root = std::move(ended.element);
        self.complete = true;
        XML_StopParser(self.parser, XML_FALSE);
    }

    static void XMLCALL onText(void* userData, const XML_Char* data, int length)
    {
        auto& self = of(userData);
        if (!self.refused && !self.open.empty())
            self.text.append(data, static_cast<std::size_t>(length));
    }

    // Before the root an instruction is passed over; inside it the framework's reader would loop on it.
    static void XMLCALL onInstruction(void* userData, const XML_Char*, const XML_Char*)
    {
        auto& self = of(userData);
        if (!self.open.empty())
            self.refuse();
    }

    static void XMLCALL onDocumentType(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        of(userData).refuse();
    }

    static void XMLCALL onEntityDeclaration(void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                            const XML_Char*, const XML_Char*, const XML_Char*)
    {
        of(userData).refuse();
    }
};

std::string_view effectiveText(const char* utf8, std::size_t size) noexcept
{
    if (utf8 == nullptr)
        return {};
    // Our texts end at the first zero byte, as the framework's binary form and its strings do.
    if (const auto* zero = static_cast<const char*>(std::memchr(utf8, 0, size)))
        size = static_cast<std::size_t>(zero - utf8);
    return {utf8, size};
}

struct ParserDeleter
{
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

} // namespace

bool isGuardedXmlText(const char* utf8, std::size_t size, std::size_t maxBytes)
{
    return parseGuardedXml(utf8, size, maxBytes) != nullptr;
}

std::unique_ptr<juce::XmlElement> parseGuardedXml(const char* utf8, std::size_t size, std::size_t maxBytes)
{
    auto text = effectiveText(utf8, size);
    if (text.empty() || text.size() > maxBytes)
        return nullptr;
    // Our writer puts nothing before the declaration or the root but, in a file edited by hand, white space.
    text.remove_prefix(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
    if (text.empty() || text.front() != '<')
        return nullptr;

    std::string replaced;
    text = withUnwritableReferencesReplaced(text, replaced);
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return nullptr;

    // UTF-8 whatever the declaration says, as our writer writes it. External entities and parameter entities are
    // never read, and a document type is refused where it starts.
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
    if (parser == nullptr || !XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER))
        return nullptr;
    TreeBuilder builder(parser.get());
    // One call with the whole text: fed in pieces, the parser rescans a long token once per piece.
    XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE);
    return builder.takeDocument();
}

std::unique_ptr<juce::XmlElement> parseGuardedXml(const juce::String& text, std::size_t maxBytes)
{
    return parseGuardedXml(text.toRawUTF8(), text.getNumBytesAsUTF8(), maxBytes);
}

} // namespace zolt

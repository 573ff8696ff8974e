#include "core/GuardedXml.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace zolt
{

namespace
{

// The parser's own reading of every text accepted here must be the scanner's reading, or its nesting could be
// deeper than the scanner counted. So the grammar is our writer's, strictly: whatever the parser would read
// another way (an unquoted value, a space after '<', an unknown entity whose expansion is looked up, an invalid
// UTF-8 sequence whose decoding swallows the next character) is refused rather than modelled.
class Scanner
{
public:
    explicit Scanner(std::string_view textToScan) : text(textToScan) {}

    bool accepts()
    {
        if (!isValidUtf8())
            return false;

        // Before the root: white space, the XML declaration, processing instructions and comments.
        for (;;)
        {
            skipWhiteSpace();
            if (startsWith("<?"))
            {
                if (!skipPast("?>", 2))
                    return false;
            }
            else if (startsWith("<!--"))
            {
                if (!skipPast("-->", 4))
                    return false;
            }
            else
            {
                break;
            }
        }
        if (!startsWith("<") || isMarkupStart(1))
            return false;

        // The root and its content; what follows the root is never read by the parser.
        if (!readStartTag())
            return false;
        while (depth > 0)
        {
            if (!readContent())
                return false;
        }
        return true;
    }

private:
    std::string_view text;
    std::size_t pos = 0;
    int depth = 0;
    int elements = 0;
    std::vector<std::string_view> names; // sorted; bounded by maxXmlNames

    static bool isWhiteSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    static bool isNameChar(char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == ':' || c == '.';
    }

    bool atEnd() const noexcept { return pos >= text.size(); }
    char peek(std::size_t offset = 0) const noexcept { return pos + offset < text.size() ? text[pos + offset] : '\0'; }
    bool startsWith(std::string_view prefix) const noexcept { return text.substr(pos).starts_with(prefix); }
    bool isMarkupStart(std::size_t offset) const noexcept
    {
        const auto c = peek(offset);
        return c == '/' || c == '!' || c == '?';
    }

    void skipWhiteSpace() noexcept
    {
        while (!atEnd() && isWhiteSpace(text[pos]))
            ++pos;
    }

    // Moves past the first occurrence of the terminator that starts at least openerLength characters on.
    bool skipPast(std::string_view terminator, std::size_t openerLength) noexcept
    {
        const auto found = text.find(terminator, pos + openerLength);
        if (found == std::string_view::npos)
            return false;
        pos = found + terminator.size();
        return true;
    }

    bool isValidUtf8() const noexcept
    {
        for (std::size_t i = 0; i < text.size();)
        {
            const auto lead = static_cast<unsigned char>(text[i]);
            std::size_t extra = 0;
            if (lead < 0x80)
                extra = 0;
            else if (lead >= 0xc2 && lead < 0xe0)
                extra = 1;
            else if (lead >= 0xe0 && lead < 0xf0)
                extra = 2;
            else if (lead >= 0xf0 && lead < 0xf5)
                extra = 3;
            else
                return false;
            if (i + extra >= text.size())
                return false;
            for (std::size_t k = 1; k <= extra; ++k)
                if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                    return false;
            i += extra + 1;
        }
        return true;
    }

    bool readName(std::string_view& name) noexcept
    {
        const auto start = pos;
        while (!atEnd() && isNameChar(text[pos]))
            ++pos;
        name = text.substr(start, pos - start);
        return !name.empty();
    }

    // Each distinct name once; the binary search keeps the cost per name logarithmic whatever the names are.
    bool noteName(std::string_view name)
    {
        const auto place = std::lower_bound(names.begin(), names.end(), name);
        if (place != names.end() && *place == name)
            return true;
        if (static_cast<int>(names.size()) >= maxXmlNames)
            return false;
        names.insert(place, name);
        return true;
    }

    // At '&': the predefined entities (any letter case, as the parser compares them) and numeric references to
    // a character other than zero or a surrogate. Anything else would send the parser looking for a definition.
    bool readReference() noexcept
    {
        ++pos;
        for (const std::string_view entity : {"amp;", "lt;", "gt;", "quot;", "apos;"})
        {
            const auto candidate = text.substr(pos, entity.size());
            if (candidate.size() == entity.size() &&
                std::equal(candidate.begin(), candidate.end(), entity.begin(),
                           [](char a, char b) { return (a | 0x20) == b || a == b; }))
            {
                pos += entity.size();
                return true;
            }
        }
        if (peek() != '#')
            return false;
        ++pos;
        const bool hex = peek() == 'x' || peek() == 'X';
        if (hex)
            ++pos;
        const std::size_t maxDigits = hex ? 6 : 7;
        std::size_t digits = 0;
        unsigned long code = 0;
        for (; digits <= maxDigits && !atEnd() && text[pos] != ';'; ++digits, ++pos)
        {
            const auto c = text[pos];
            int value = -1;
            if (c >= '0' && c <= '9')
                value = c - '0';
            else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
                value = (c | 0x20) - 'a' + 10;
            if (value < 0)
                return false;
            code = code * (hex ? 16u : 10u) + static_cast<unsigned long>(value);
        }
        if (digits == 0 || digits > maxDigits || peek() != ';')
            return false;
        ++pos;
        return code != 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    }

    // At '<' of a start tag: the name, then quoted attributes, then '>' or "/>".
    bool readStartTag()
    {
        ++pos;
        std::string_view name;
        if (!readName(name) || !noteName(name))
            return false;
        if (++depth > maxXmlDepth || ++elements > maxXmlElements)
            return false;

        for (int attributes = 0;;)
        {
            skipWhiteSpace();
            if (startsWith("/>"))
            {
                pos += 2;
                --depth;
                return true;
            }
            if (peek() == '>')
            {
                ++pos;
                return true;
            }
            if (!readName(name) || !noteName(name) || ++attributes > maxXmlAttributes)
                return false;
            skipWhiteSpace();
            if (peek() != '=')
                return false;
            ++pos;
            skipWhiteSpace();
            const auto quote = peek();
            if (quote != '"' && quote != '\'')
                return false;
            ++pos;
            // '<' and '>' are taken as they are inside a value, as the parser takes them.
            for (;;)
            {
                if (atEnd())
                    return false;
                const auto c = text[pos];
                if (c == quote)
                {
                    ++pos;
                    break;
                }
                if (c == '&')
                {
                    if (!readReference())
                        return false;
                }
                else
                {
                    ++pos;
                }
            }
        }
    }

    // Inside an element: text, references, comments, CDATA, child elements or the end tag (whose name the parser
    // does not compare, reading up to the first '>').
    bool readContent()
    {
        while (!atEnd() && text[pos] != '<' && text[pos] != '&')
            ++pos;
        if (atEnd())
            return false;
        if (text[pos] == '&')
            return readReference();
        if (startsWith("<!--"))
            return skipPast("-->", 4);
        if (startsWith("<![CDATA["))
            return skipPast("]]>", 9);
        // An instruction followed by text sends the parser round the same few characters for ever.
        if (startsWith("</"))
        {
            if (!skipPast(">", 2))
                return false;
            --depth;
            return true;
        }
        if (isMarkupStart(1))
            return false;
        return readStartTag();
    }
};

std::string_view effectiveText(const char* utf8, std::size_t size) noexcept
{
    if (utf8 == nullptr)
        return {};
    // The parser's text ends at the first zero byte.
    if (const auto* zero = static_cast<const char*>(std::memchr(utf8, 0, size)))
        size = static_cast<std::size_t>(zero - utf8);
    return {utf8, size};
}

} // namespace

bool isGuardedXmlText(const char* utf8, std::size_t size, std::size_t maxBytes)
{
    const auto text = effectiveText(utf8, size);
    if (text.empty() || text.size() > maxBytes)
        return false;
    return Scanner(text).accepts();
}

std::unique_ptr<juce::XmlElement> parseGuardedXml(const char* utf8, std::size_t size, std::size_t maxBytes)
{
    const auto text = effectiveText(utf8, size);
    if (!isGuardedXmlText(text.data(), text.size(), maxBytes) ||
        text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    return juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
}

std::unique_ptr<juce::XmlElement> parseGuardedXml(const juce::String& text, std::size_t maxBytes)
{
    return parseGuardedXml(text.toRawUTF8(), text.getNumBytesAsUTF8(), maxBytes);
}

} // namespace zolt

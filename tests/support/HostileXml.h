// Crafted XML documents of the kinds that once crashed or froze the readers, each built around the opening and
// closing of a document that the path under test would otherwise read and act on. Test and benchmark helper.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zolt::test
{

struct HostileXml
{
    std::string name;
    std::function<std::string()> text; // made on demand: some are tens of megabytes
    bool refused = true;               // by the guarded reader
    bool beyondBandClipboard = false;  // longer, or with more elements, than any band clipboard text
};

inline std::string repeated(const std::string& piece, std::size_t count)
{
    std::string result;
    result.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        result += piece;
    return result;
}

inline std::string nested(std::size_t depth)
{
    return repeated("<X>", depth) + repeated("</X>", depth);
}

// An element with as many attributes as the guarded reader takes.
inline std::string mostAttributes()
{
    std::string element = "<X";
    for (int i = 0; i < 256; ++i)
        element += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return element + "/>";
}

// open and close wrap a document of the path: e.g. "<ZOLT ...><ZOLTParameters>...</ZOLTParameters>" and "</ZOLT>".
inline std::vector<HostileXml> hostileXml(const std::string& open, const std::string& close)
{
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    std::string laughs = "<!DOCTYPE R [<!ENTITY l0 \"lol\">";
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + repeated("&l" + std::to_string(i - 1) + ";", 10) + "\">";
    laughs += "]>";

    const auto row = [&](std::string name, std::function<std::string()> text, bool refused = true,
                         bool beyondBandClipboard = false) {
        return HostileXml{std::move(name), std::move(text), refused, beyondBandClipboard};
    };

    return {
        row("SelfReferencingEntity", [=]
            { return declaration + "<!DOCTYPE R [<!ENTITY a \"x&a;\">]>" + open + "<X a=\"&a;\">&a;</X>" + close; }),
        row("MutuallyReferencingEntities",
            [=] {
                return declaration + "<!DOCTYPE R [<!ENTITY a \"&b;x\"><!ENTITY b \"&a;x\">]>" + open +
                       "<X a=\"&a;\"/>" + close;
            }),
        row("EntityExpandingToABillion", [=] { return declaration + laughs + open + "<X a=\"&l9;\"/>" + close; }),
        row("ExternalEntityOfAnEndlessDevice",
            [=] {
                return declaration + "<!DOCTYPE R [<!ENTITY z SYSTEM \"/dev/zero\">]>" + open + "<X a=\"&z;\"/>" +
                       close;
            }),
        row("UndeclaredEntity", [=] { return open + "<X a=\"&a;\"/>" + close; }),
        row("Nesting1e3", [=] { return open + nested(1000) + close; }),
        row("Nesting1e5", [=] { return open + nested(100000) + close; }),
        row("Nesting1e6", [=] { return open + nested(1000000) + close; }),
        row("NestingInsideAQuoteTheParserEndsEarly",
            [=] { return open + "<X a=\"&#x\" b=\">" + nested(1000) + "\"/>" + close; }),
        row(
            "ShallowChildren2e5", [=] { return open + repeated("<X/>", 200000) + close; }, true, true),
        row(
            "ShallowChildren1e4", [=] { return open + repeated("<X/>", 10000) + close; }, false, true),
        row(
            "Attribute3MB", [=] { return open + "<X a=\"" + std::string(3u << 20, 'x') + "\"/>" + close; }, false,
            true),
        row("Attribute50MB",
            [=]
            {
                std::string text;
                text.reserve((50u << 20) + open.size() + close.size() + 16);
                text += open + "<X a=\"";
                text.append(50u << 20, 'x');
                text += "\"/>";
                text += close;
                return text;
            }),
        row("Truncated", [=] { return open + "<X a=\"1\"/>"; }),

        // "&amp" and ESC, which is ';' with the letter-case bit set, hiding elements in what looks like a value.
        row("EscAfterEntityNameHidingNesting40",
            [=] { return open + "&amp\x1b<X a=\";" + repeated("<a>", 40) + "\"/>" + close; }),
        row("EscAfterEntityNameHidingNesting30000",
            [=] { return open + "&amp\x1b<X a=\";" + repeated("<a>", 30000) + "\"/>" + close; }),
        row(
            "EscAfterEntityNameWithALaterSemicolon1MB",
            [=] { return open + "<X a=\"" + repeated("&amp\x1b", 1u << 18) + ";\"/>" + close; }, true, true),
        row(
            "EscAfterEntityNameWithoutSemicolon1MB", [=] { return open + repeated("&amp\x1b", 1u << 18) + close; },
            true, true),
        row(
            "References1MBInOneAttribute",
            [=] { return open + "<X z=\"" + repeated("&lt;", 1u << 18) + "\"/>" + close; }, false, true),
        row(
            "ToneMatchTokens900kB",
            [=] { return open + "<TONEMATCH reference=\"" + repeated("1  ", 300000) + "\"/>" + close; }, false, true),
        row("RawSurrogate", [=] { return open + "<X a=\"\xed\xa0\x80\"/>" + close; }),
        row("RawBeyondUnicode", [=] { return open + "<X a=\"\xf4\x90\x80\x80\"/>" + close; }),
        row("ReferenceToASurrogate", [=] { return open + "<X a=\"&#xDC00;\"/>" + close; }),
        // The framework looks at each attribute an element holds before it adds one.
        row(
            "MostAttributesInAll", [=] { return open + repeated(mostAttributes(), 63) + close; }, false, true),
        row(
            "AttributesInAllBeyondTheBound", [=] { return open + repeated(mostAttributes(), 400) + close; }, true,
            true),
        // The framework allocates the size a binary value names before reading its text.
        row(
            "BinaryValuesLargerThanTheirText",
            [=] {
                return open +
                       "<UI base64:scale=\"4000000000.\"/><PARAM id=\"b02_gain\" base64:value=\"2000000000.AA\"/>" +
                       close;
            },
            false),
        row(
            "ReferencesToControlCharacters", [=] { return open + "<X a=\"&#27;&#1;\"/>" + close; }, false),
    };
}

} // namespace zolt::test

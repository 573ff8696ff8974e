// The guarded XML reader: what it refuses, what it reads and how, and that whatever it lets through is within its
// bounds.
#include "core/GuardedXml.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{

// Appends piece count times, so a count of zero or less gives an empty string; every nesting and
// repetition in these tests is built on it.
std::string repeated(const std::string& piece, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i)
        result += piece;
    return result;
}

// Wraps inner in depth open and close tags. For example, depth 2 with inner "x" gives
// "<a><a>x</a></a>", which depthOf measures as 2.
std::string nestedText(int depth, const std::string& inner = {})
{
    return repeated("<a>", depth) + inner + repeated("</a>", depth);
}

// Gives one element with count distinct attributes. For example, count 2 gives <a n0="0" n1="1"/>,
// so the duplicate-attribute rule never fires and only the count is tested.
std::string elementWithAttributes(int count)
{
    std::string text = "<a";
    for (int i = 0; i < count; ++i)
        text += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return text + "/>";
}

// The loop starts at 1 so that the root's name counts among the distinct names. For example, count
// 3 gives <r><e1/><e2/></r>: three names, r, e1 and e2, in three elements.
std::string elementsWithDistinctNames(int count)
{
    std::string text = "<r>";
    for (int i = 1; i < count; ++i)
        text += "<e" + std::to_string(i) + "/>";
    return text + "</r>";
}

// Counts levels, with a leaf as 1, so <a><b/></a> is 2. It recurses once per level, so it is only
// called on trees the guard has already bounded or that come from small seeds.
int depthOf(const juce::XmlElement& element)
{
    int deepest = 0;
    for (const auto* child : element.getChildIterator())
        deepest = std::max(deepest, depthOf(*child));
    return deepest + 1;
}

// One case of the table: a trace label, the raw bytes and whether the guard must accept them.
struct Row
{
    const char* name;
    std::string text;
    bool accepted;
};

TEST(GuardedXml, AcceptsWellFormedDocumentsWithinTheBoundsAndRefusesTheRest)
{
    // Accepted rows come first, then refused ones. Each bound is hit exactly and then exceeded by
    // one. For example, "<r>" plus maxXmlElements - 1 empty elements is maxXmlElements elements in
    // all. The attribute-total rows differ only by one attribute on the root.
    const std::vector<Row> rows{
        {"written by the framework", juce::XmlElement("ZOLT").toString().toStdString(), true},
        {"declaration comment and instruction before the root", "<?xml version=\"1.0\"?>\r\n<!-- c --><?pi x?> <a/>",
         true},
        {"quoted values holding escaped markup", "<a x=\"&lt;b>&lt;b>'\" y='\"&lt;!DOCTYPE>' z = \">\"><c/></a>", true},
        {"comment holding nesting", "<a><!-- <b><b><b> --></a>", true},
        {"CDATA holding nesting", "<a><![CDATA[<b><b><b>]]></a>", true},
        {"predefined and numeric references", "<a x=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x1F600;\">&amp;</a>", true},
        {"references to characters XML cannot hold, which the framework writes", "<a x=\"&#27;&#x1;&#65535;\"/>", true},
        {"whatever follows the root", "<a/><b><b><b>&amp\x1b<!DOCTYPE \xff", true},
        {"white space before the declaration", "\r\n <?xml version=\"1.0\"?><a/>", true},
        {"a declaration naming another encoding is read as UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>",
         true},
        {"text ends at a zero byte", std::string("<a/>\0<", 6), true},
        {"depth at the bound", nestedText(zolt::maxXmlDepth), true},
        {"attributes at the bound", elementWithAttributes(zolt::maxXmlAttributes), true},
        {"names at the bound", elementsWithDistinctNames(zolt::maxXmlNames), true},
        {"elements at the bound", "<r>" + repeated("<a/>", zolt::maxXmlElements - 1) + "</r>", true},
        {"attributes in all at the bound",
         "<r>" +
             repeated(elementWithAttributes(zolt::maxXmlAttributes),
                      zolt::maxXmlAttributesInAll / zolt::maxXmlAttributes) +
             "</r>",
         true},

        {"empty", "", false},
        {"white space only", " \r\n", false},
        {"text before the root", "x<a/>", false},
        {"document type", "<!DOCTYPE a><a/>", false},
        {"document type in lower case", "<!doctype a><a/>", false},
        {"document type after a comment", "<!-- c --><!DOCTYPE a [<!ENTITY e \"&e;\">]><a>&e;</a>", false},
        {"declaration inside the content", "<a><!ENTITY e \"x\"></a>", false},
        {"depth one beyond the bound", nestedText(zolt::maxXmlDepth + 1), false},
        {"empty element one beyond the bound", nestedText(zolt::maxXmlDepth, "<b/>"), false},
        {"attributes one beyond the bound", elementWithAttributes(zolt::maxXmlAttributes + 1), false},
        {"names one beyond the bound", elementsWithDistinctNames(zolt::maxXmlNames + 1), false},
        {"elements one beyond the bound", "<r>" + repeated("<a/>", zolt::maxXmlElements) + "</r>", false},
        {"attributes in all one beyond the bound",
         "<r x=\"1\">" +
             repeated(elementWithAttributes(zolt::maxXmlAttributes),
                      zolt::maxXmlAttributesInAll / zolt::maxXmlAttributes) +
             "</r>",
         false},
        {"undeclared entity", "<a x=\"&e;\"/>", false},
        {"entity name followed by ESC, which reads as ';' with the case bit set", "<a x=\"&amp\x1b<b>;\"/>", false},
        {"entity name followed by ESC with no ';' after it", "<a>&amp\x1b<b/></a>", false},
        {"ESC hiding nesting in a value", "<ZOLT><ZOLTParameters/>&amp\x1b<X a=\";" + nestedText(100) + "\"/></ZOLT>",
         false},
        {"predefined entity in another letter case, which no writer writes", "<a x=\"&LT;\"/>", false},
        {"hexadecimal reference with a capital X", "<a x=\"&#X41;\"/>", false},
        {"raw '<' in a value, which every writer escapes", "<a x=\"<b>\"/>", false},
        {"end tag naming another element", "<a><b></c></a>", false},
        {"duplicate attribute", "<a x=\"1\" x=\"2\"/>", false},
        {"raw control character", "<a x=\"\x1b\"/>", false},
        {"raw UTF-8 of a surrogate", "<a x=\"\xed\xa0\x80\"/>", false},
        {"raw UTF-8 beyond U+10FFFF", "<a x=\"\xf4\x90\x80\x80\"/>", false},
        {"raw UTF-8 of U+FFFE", "<a x=\"\xef\xbf\xbe\"/>", false},
        {"byte-order mark", "\xef\xbb\xbf<a/>", false},
        {"name beyond ASCII", "<a\xc3\xa9/>", false},
        {"reference to character zero", "<a>&#0;</a>", false},
        {"reference beyond Unicode", "<a>&#x110000;</a>", false},
        {"reference to a surrogate", "<a>&#xD800;</a>", false},
        {"reference without its semicolon", "<a x=\"&#65\"/>", false},
        {"malformed reference that shifts the parser's quotes", "<r><a x=\"&#x\" y=\">" + nestedText(40) + "\"/></r>",
         false},
        {"unquoted value", "<r><a x=y>" + nestedText(40) + "</a></r>", false},
        {"space after the opening bracket", "< a/>", false},
        {"character the parser stops a name at", "<r><a$ x=\"" + nestedText(40) + "\"/></r>", false},
        {"comment inside a tag", "<a <!-- x --> />", false},
        {"invalid UTF-8 swallowing a quote", "<r><a x=\"\xe0\" y=\">" + nestedText(40) + "\"/></r>", false},
        {"overlong lead byte", "<a x=\"\xc0\xbc\"/>", false},
        {"zero byte inside the root", std::string("<a>\0</a>", 8), false},
        {"instruction inside an element, which the parser reads for ever when text follows", "<a><?p?>x</a>", false},
        {"unterminated comment", "<a><!-- </a>", false},
        {"unterminated CDATA", "<a><![CDATA[ </a>", false},
        {"unterminated value", "<a x=\"1/>", false},
        {"unterminated end tag", "<a></a", false},
        {"unclosed element", "<a><b/>", false},
    };

    // Each row goes through both entry points, the byte check and the parser, and both must give
    // the row's verdict.
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The pointer and length are passed, not a C string, so rows with embedded zero bytes
        // reach the guard whole.
        EXPECT_EQ(zolt::isGuardedXmlText(row.text.data(), row.text.size()), row.accepted);
        const auto document = zolt::parseGuardedXml(row.text.data(), row.text.size());
        EXPECT_EQ(document != nullptr, row.accepted);
        // An accepted tree must also be no deeper than the bound, as counted by depthOf.
        if (document != nullptr)
            EXPECT_LE(depthOf(*document), zolt::maxXmlDepth);
    }

    // The values come through as written, characters XML cannot hold as U+FFFD.
    const auto quoted =
        zolt::parseGuardedXml(juce::String("<a x=\"&lt;b>'&lt;&#9;&#10;\" y='\"&#x1F600;' z=\"a&#27;b\"/>"));
    // ASSERT stops the test here, so the attribute reads below never touch a null document.
    ASSERT_NE(quoted, nullptr);
    EXPECT_EQ(quoted->getStringAttribute("x"), "<b>'<\t\n");
    // &#x1F600; lies beyond the 16-bit range, so it is compared as one character built from its
    // code point.
    EXPECT_EQ(quoted->getStringAttribute("y"), juce::String("\"") + juce::String::charToString(0x1f600));
    EXPECT_EQ(quoted->getStringAttribute("z"), "a" + juce::String::charToString(0xfffd) + "b");
}

// The tree is the document's, in its order: elements, attributes and the text that is not white space only.
TEST(GuardedXml, BuildsTheDocumentsTree)
{
    // The text between the tags that is white space only ("\n " and "\n") must not become
    // children. That leaves x, one text child and y.
    const auto document =
        zolt::parseGuardedXml(juce::String("<r a=\"1\" b=\"2\">\n <x/> text <![CDATA[<c>]]><y k=\"v\"><z/></y>\n</r>"));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->getTagName(), "r");
    ASSERT_EQ(document->getNumAttributes(), 2);
    EXPECT_EQ(document->getAttributeName(0) + document->getAttributeValue(0), "a1");
    EXPECT_EQ(document->getAttributeName(1) + document->getAttributeValue(1), "b2");
    ASSERT_EQ(document->getNumChildElements(), 3);
    EXPECT_EQ(document->getChildElement(0)->getTagName(), "x");
    // The text " text " and the CDATA content "<c>" come through joined as a single text child,
    // with the CDATA's markup as plain characters.
    EXPECT_EQ(document->getChildElement(1)->getText(), " text <c>");
    const auto* y = document->getChildElement(2);
    EXPECT_EQ(y->getTagName(), "y");
    EXPECT_EQ(y->getStringAttribute("k"), "v");
    ASSERT_EQ(y->getNumChildElements(), 1);
    EXPECT_EQ(y->getChildElement(0)->getTagName(), "z");
}

// Random edits of a document whose nesting hides in instructions, escaped values, comments and CDATA: whenever the
// guard lets the text through, the framework's own reading of it is no deeper than the bound.
TEST(GuardedXml, MutatedDocumentsItAcceptsParseWithinTheBound)
{
    // Sixty levels of nesting are hidden in four places markup does not count: an instruction, an
    // escaped attribute, a comment and CDATA. An edit that turns any of them into real elements
    // can make the framework see them.
    const std::string deep = nestedText(60);
    const std::string escapedDeep = repeated("&lt;a>", 60) + repeated("&lt;/a>", 60);
    const std::string seed = "<?xml version=\"1.0\"?><?p " + deep + "?><r a=\"" + escapedDeep +
                             "\" b='&amp;&#x41;'><!--" + deep + "--><s><![CDATA[" + deep +
                             "]]><t c=\"&lt;\">x&gt;y</t></s></r>";
    // Markup characters, plus two bytes that begin invalid or overlong UTF-8 sequences, the kind
    // the refused rows use to shift quotes.
    const std::string alphabet = "<>/!?\"'&#;=x -[]\xe0\xc0";

    // A fixed seed makes the 4000 texts the same on every run, so a failure can be reproduced from
    // the printed text.
    std::mt19937 random(24);
    int accepted = 0;
    int parsed = 0;
    for (int round = 0; round < 4000; ++round)
    {
        auto text = seed;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e)
        {
            // The seed is long enough that at most four erasures of up to eight bytes leave it
            // non-empty, so this modulo never divides by zero.
            const auto at = random() % text.size();
            const auto c = alphabet[random() % alphabet.size()];
            switch (random() % 3)
            {
            case 0:
                text[at] = c;
                break;
            case 1:
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
                break;
            default:
                // erase clamps the count at the end of the string, so an erasure near the end
                // removes what is left.
                text.erase(at, 1 + random() % 8);
                break;
            }
        }

        // Only texts the guard lets through go on, and they go to the framework's own parseXML,
        // not to parseGuardedXml. The check therefore does not rest on the guard's own tree.
        if (!zolt::isGuardedXmlText(text.data(), text.size()))
            continue;
        ++accepted;
        const auto document = juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
        // The guard may pass text the framework then fails to parse. Such text counts as accepted
        // but has no tree to measure.
        if (document == nullptr)
            continue;
        ++parsed;
        ASSERT_LE(depthOf(*document), zolt::maxXmlDepth) << text;
    }
    // The floors prove that the edits left enough texts accepted and parsed, so the depth
    // assertion did not pass only because nothing reached it.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(parsed, 100);
}

} // namespace

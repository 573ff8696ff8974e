// The band clipboard text: its exact layout, and defensive reading of texts pasted from anywhere.
#include "ui/display/BandClipboardText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Fills every value slot with a distinct number, base plus half the slot number, so a value
// written under the wrong attribute shows up.
zolt::ClipboardBand bandWithValues(int index, double base)
{
    zolt::ClipboardBand band;
    band.index = index;
    for (std::size_t i = 0; i < band.values.size(); ++i)
        band.values[i] = base + static_cast<double>(i) * 0.5;
    return band;
}

// Wraps band elements in the exact header, XML declaration and root that the writer produces, so
// hand-made bodies can be fed to the reader.
juce::String bandsText(const juce::String& bandElements)
{
    return "ZOLT-BANDS 1\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<BANDS>" + bandElements + "</BANDS>";
}

} // namespace

// Writes two bands and checks three things: each BAND element carries 24 attributes, the index
// comes first and then one attribute per band parameter in suffix-list order, and the bands keep
// the order they were given in.
TEST(BandClipboardText, WritesHeaderDeclarationAndAttributesInSuffixOrder)
{
    const auto text = zolt::writeBandClipboardText({bandWithValues(5, 1.0), bandWithValues(2, 100.0)});

    EXPECT_TRUE(text.startsWith("ZOLT-BANDS 1\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<BANDS>")) << text;
    // Everything after the header line is XML, and apart from CR LF pairs it may hold no line
    // feed.
    const auto body = text.fromFirstOccurrenceOf("\n", false, false);
    EXPECT_FALSE(body.replace("\r\n", "").containsChar('\n')) << "XML lines end with CR LF";

    const auto xml = juce::parseXML(body);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "BANDS");
    ASSERT_EQ(xml->getNumChildElements(), 2);
    const int expectedIndex[] = {5, 2};
    for (int c = 0; c < 2; ++c)
    {
        const auto* child = xml->getChildElement(c);
        EXPECT_EQ(child->getTagName(), "BAND");
        ASSERT_EQ(child->getNumAttributes(), 24);
        EXPECT_EQ(child->getAttributeName(0), "index");
        EXPECT_EQ(child->getAttributeValue(0), juce::String(expectedIndex[c])) << "the index is an integer";
        for (int i = 0; i < 23; ++i)
            EXPECT_EQ(child->getAttributeName(i + 1), zolt::ParameterCache::bandSuffixes[static_cast<std::size_t>(i)]);
    }
}

TEST(BandClipboardText, ReadsBackWhatItWrites)
{
    // A value with many digits and a large value in the last slot check that numbers are written
    // precisely enough to read back equal.
    auto first = bandWithValues(5, -12.25);
    first.values[2] = 1234.5678;
    first.values[22] = 65535.0;
    const auto text = zolt::writeBandClipboardText({first, bandWithValues(2, 3.0)});

    const auto read = zolt::readBandClipboardText(text);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].index, 5);
    EXPECT_EQ((*read)[1].index, 2);
    for (std::size_t i = 0; i < first.values.size(); ++i)
    {
        ASSERT_TRUE((*read)[0].values[i].has_value());
        EXPECT_DOUBLE_EQ(*(*read)[0].values[i], *first.values[i]) << zolt::ParameterCache::bandSuffixes[i];
    }
}

// Each text must be refused as a whole: a wrong or displaced header, no line feed after it, XML
// that does not parse, an empty body, a document type declaration, too many elements or too much
// text.
TEST(BandClipboardText, RefusesTextsThatAreNoBandText)
{
    struct Case
    {
        const char* why;
        juce::String text;
    };
    const Case cases[] = {
        {"the settings text has another header",
         "ZOLT-STATE 1\n<PARAMS><PARAM id=\"b01_freq\" value=\"50\"/></PARAMS>"},
        {"the header must start the text", " ZOLT-BANDS 1\n<BANDS><BAND freq=\"50\"/></BANDS>"},
        {"no line feed after the header", "ZOLT-BANDS 1<BANDS><BAND freq=\"50\"/></BANDS>"},
        {"XML that does not parse", "ZOLT-BANDS 1\n<BANDS><BAND freq=\"50\"</BANDS>"},
        {"nothing after the line feed", "ZOLT-BANDS 1\n"},
        {"a document type may define entities that expand without end",
         "ZOLT-BANDS 1\n<!DOCTYPE B [<!ENTITY a \"&a;&a;\">]><BANDS><BAND freq=\"&a;\"/></BANDS>"},
        {"too many elements for a band text", "ZOLT-BANDS 1\n" + juce::String::repeatedString("<a>", 100)},
        {"longer than any band text", bandsText("<BAND freq=\"50\"/>" + juce::String::repeatedString(" ", 70000))},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(zolt::readBandClipboardText(c.text).has_value()) << c.why;
}

// Each attribute is matched to its slot by name and kept only if it reads as a finite number, with
// spaces around it allowed; unknown attributes such as colour, element names and text content are
// skipped.
TEST(BandClipboardText, KeepsOnlyFiniteNumbersAndIgnoresTheRest)
{
    const auto read = zolt::readBandClipboardText(bandsText(
        "<BAND index=\"7\" used=\"1\" freq=\"nan\" gain=\"inf\" q=\"abc\" shape=\"\" slope=\" 24 \" place=\"1e3\""
        " colour=\"red\">ignored text</BAND>"
        "some text"
        "<OTHER gain=\"-4.5\" spk=\"-1e400\"/>"));

    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 2u) << "text between elements is skipped; element names play no part";

    const auto& first = (*read)[0];
    EXPECT_EQ(first.index, 7);
    EXPECT_EQ(first.values[0], 1.0);
    EXPECT_FALSE(first.values[2].has_value()) << "nan";
    EXPECT_FALSE(first.values[3].has_value()) << "inf";
    EXPECT_FALSE(first.values[4].has_value()) << "not a number";
    EXPECT_FALSE(first.values[5].has_value()) << "empty";
    EXPECT_EQ(first.values[6], 24.0) << "surrounding spaces are allowed";
    EXPECT_EQ(first.values[7], 1000.0) << "range limits are the parameter's business";
    EXPECT_FALSE(first.values[1].has_value()) << "missing";

    const auto& second = (*read)[1];
    EXPECT_EQ(second.values[3], -4.5);
    // -1e400 is beyond what a double can hold, so it is dropped like inf.
    EXPECT_FALSE(second.values[22].has_value()) << "overflow";
}

// Thirty elements are cut to 24, the number of band slots, and the rest are dropped.
TEST(BandClipboardText, ReadsAtMostOneBandPerSlot)
{
    const auto read = zolt::readBandClipboardText(bandsText(juce::String::repeatedString("<BAND used=\"1\"/>", 30)));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), 24u);
}

// Copying bands between instances through the band clipboard text, pasting defensively, and splitting bands.
#include "DisplayEditingFixture.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace zolt::test::editing
{
namespace
{

using EqDisplayClipboard = DisplayEditing;

// The shape value these tests pass to makeBand for a Bell band.
constexpr int bell = 0;

// Every band parameter away from its default, different for each band.
void makeDistinctBand(ZOLTAudioProcessor& p, int band, float offset)
{
    // Every value here differs from its parameter's default. The offset shifts freq, gain and spk,
    // so two bands copied together can be told apart at the destination.
    const std::pair<const char*, float> values[] = {
        {"used", 1.0f},    {"on", 0.0f},     {"freq", 321.0f + offset}, {"gain", -7.5f + offset}, {"q", 2.5f},
        {"shape", 1.0f},   {"slope", 36.0f}, {"place", 3.0f},           {"propq", 1.0f},          {"dyn", 0.0f},
        {"range", -9.0f},  {"dauto", 0.0f},  {"thresh", -22.0f},        {"attack", 0.8f},         {"release", 0.2f},
        {"sc", 1.0f},      {"trig", 1.0f},   {"triglo", 120.0f},        {"trighi", 9000.0f},      {"focus", 1.0f},
        {"fwidth", 75.0f}, {"ftilt", 0.0f},  {"spk", 5.0f + offset},
    };
    for (const auto& [suffix, v] : values)
        setBandValue(p.controller().parameters(), band, suffix, v);
}

float plainOf(ZOLTAudioProcessor& p, int band, const char* suffix)
{
    auto* parameter = p.controller().parameters().getParameter(bandParameterId(band, suffix));
    return toPlain(*parameter, parameter->getValue());
}

TEST_F(EqDisplayClipboard, BandsTravelToAnotherInstanceIntoItsFreeSlots)
{
    makeDistinctBand(processor, 5, 0.0f);
    makeDistinctBand(processor, 2, 10.0f);
    settle();
    // The selection order is 5, then 2, and the clipboard keeps that order: the index attributes
    // read 5, then 2.
    display.selectBand(5, false);
    display.selectBand(2, true);
    display.copyBands();
    EXPECT_TRUE(clipboard.startsWith("ZOLT-BANDS 1\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<BANDS>"));
    // The XML starts after the first line break, which ends the "ZOLT-BANDS 1" header line.
    const auto xml = juce::parseXML(clipboard.fromFirstOccurrenceOf("\n", false, false));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getChildElement(0)->getIntAttribute("index"), 5);
    EXPECT_EQ(xml->getChildElement(1)->getIntAttribute("index"), 2);

    // This target display gets only readClipboardText, so the paste reads the fixture's clipboard
    // string. Bands 0 and 1 are taken, so slots 2 and 3 are the first free ones.
    ZOLTAudioProcessor target;
    EqDisplay targetDisplay(target.controller());
    targetDisplay.setSize(1068, 498);
    targetDisplay.readClipboardText = [this] { return clipboard; };
    for (const int band : {0, 1})
        setBandValue(target.controller().parameters(), band, "used", 1.0f);
    target.controller().history().commit();
    // The controller's own selected band (1) must survive the paste. Only the display's selection
    // and focus move to the pasted bands.
    target.controller().setSelectedBand(1);
    const int entries = target.controller().history().numEntries();

    targetDisplay.pasteBands();
    EXPECT_EQ(targetDisplay.selection, (juce::Array<int>{2, 3}));
    EXPECT_EQ(targetDisplay.focusedBand, 2);
    EXPECT_EQ(target.controller().selectedBand(), 1);
    // Both pasted bands together add a single undo entry.
    EXPECT_EQ(target.controller().history().numEntries(), entries + 1);
    const std::pair<int, int> copies[] = {{5, 2}, {2, 3}};
    for (const auto& [source, destination] : copies)
        for (const auto* suffix : ParameterCache::bandSuffixes)
            EXPECT_EQ(plainOf(target, destination, suffix), plainOf(processor, source, suffix)) << suffix;
}

TEST_F(EqDisplayClipboard, PastingTakesOnlyWhatIsThereAndSound)
{
    struct Case
    {
        const char* why;
        juce::String text;
        float freq;
        bool used;
        int undoEntries;
    };
    // Before each case, band 0 is reset to defaults and a selected Bell sits on band 3, so band 0
    // is the first free slot and 1000 Hz is its frequency if nothing is written. Cases with 0 undo
    // entries are refused outright: the wrong header, or XML that does not parse. A frequency of
    // 1e9 is clamped to 30000 Hz.
    const Case cases[] = {
        {"the settings text is refused", "ZOLT-STATE 1\n<PARAMS><PARAM id=\"b01_freq\" value=\"50\"/></PARAMS>",
         1000.0f, false, 0},
        {"a missing frequency keeps the slot's own", "ZOLT-BANDS 1\n<BANDS><BAND used=\"1\" gain=\"3\"/></BANDS>",
         1000.0f, true, 1},
        {"a frequency that is no number is skipped", "ZOLT-BANDS 1\n<BANDS><BAND used=\"1\" freq=\"nan\"/></BANDS>",
         1000.0f, true, 1},
        {"out of range is limited", "ZOLT-BANDS 1\n<BANDS><BAND used=\"1\" freq=\"1e9\"/></BANDS>", 30000.0f, true, 1},
        {"without used the slot stays free", "ZOLT-BANDS 1\n<BANDS><BAND freq=\"50\"/></BANDS>", 50.0f, false, 1},
        {"XML that does not parse", "ZOLT-BANDS 1\n<BANDS><BAND used=\"1\"</BANDS>", 1000.0f, false, 0},
    };
    for (const auto& c : cases)
    {
        // The reset uses setValueNotifyingHost outside any gesture. The settle() call after it
        // clears the gesture and call counters, so only the paste is counted.
        for (const auto* suffix : ParameterCache::bandSuffixes)
            if (auto* parameter = processor.controller().parameters().getParameter(bandParameterId(0, suffix)))
                parameter->setValueNotifyingHost(parameter->getDefaultValue());
        makeBand(3, bell, 2000.0f);
        display.selectBand(3, false);
        settle();

        clipboard = c.text;
        display.pasteBands();
        EXPECT_EQ(value(0, "freq"), c.freq) << c.why;
        EXPECT_EQ(value(0, "used") > 0.5f, c.used) << c.why;
        EXPECT_EQ(newUndoEntries(), c.undoEntries) << c.why;
        EXPECT_EQ(display.selection, c.used ? juce::Array<int>{0} : juce::Array<int>{}) << c.why;
        EXPECT_EQ(display.focusedBand, c.used ? 0 : 3) << c.why;
        EXPECT_EQ(gestures.begins, gestures.ends) << c.why;
        // The paste commits its own history step, so it never calls onChanged, whose handler also
        // commits.
        EXPECT_EQ(changedCalls, 0) << c.why << ": the paste commits its own step";
    }
}

// Every slot but the last is used, so only slot 23 is free. The first copied band (100 Hz) lands
// there and the second band has nowhere to go.
TEST_F(EqDisplayClipboard, MoreBandsThanFreeSlotsFillWhatIsFree)
{
    for (int band = 0; band < numBands - 1; ++band)
        set(band, "used", 1.0f);
    settle();
    clipboard = "ZOLT-BANDS 1\n<BANDS><BAND used=\"1\" freq=\"100\"/><BAND used=\"1\" freq=\"200\"/></BANDS>";
    display.pasteBands();
    EXPECT_EQ(display.selection, juce::Array<int>{23});
    EXPECT_EQ(value(23, "freq"), 100.0f);
}

TEST_F(EqDisplayClipboard, APastedBandNeverHidesAPointAlreadyThere)
{
    constexpr int highShelf = 3;
    // A third of an octave is a ratio of 2^(1/3), about 1.26.
    const float third = std::exp2(1.0f / 3.0f);
    struct Band
    {
        int shape;
        float freq, gain;
    };
    struct Case
    {
        const char* why;
        std::vector<Band> copied;
        int pastes;
        std::vector<float> pastedFreqs; // in the order of the slots they fill
    };
    // Pasting onto a 1 kHz point moves the copy to about 1260 Hz, and each further paste climbs
    // another third. A 28 kHz shelf near the top moves down instead, to 28000 / 1.26 ≈ 22.2 kHz.
    const Case cases[] = {
        {"onto its original: a third of an octave higher", {{bell, 1000.0f, 4.0f}}, 1, {1000.0f * third}},
        {"pasted again and again: each past the last",
         {{bell, 1000.0f, 4.0f}},
         3,
         {1000.0f * third, 1000.0f * third * third, 1000.0f * third * third * third}},
        {"near the top: lower", {{highShelf, 28000.0f, 6.0f}}, 2, {28000.0f / third, 28000.0f / third / third}},
        {"two bands a third apart: both past the pair",
         {{bell, 1000.0f, 4.0f}, {bell, 1000.0f * third, 4.0f}},
         1,
         {1000.0f * third * third, 1000.0f * third * third * third}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // All slots are freed at the start of each case, so the copied bands take slots 0 onward
        // and the pasted bands follow them in slot order.
        for (int band = 0; band < numBands; ++band)
            set(band, "used", 0.0f);
        display.selection.clear();
        for (int b = 0; b < int(c.copied.size()); ++b)
        {
            makeBand(b, c.copied[size_t(b)].shape, c.copied[size_t(b)].freq, c.copied[size_t(b)].gain);
            display.selectBand(b, b > 0);
        }
        display.copyBands();
        for (int paste = 0; paste < c.pastes; ++paste)
            display.pasteBands();

        for (size_t k = 0; k < c.pastedFreqs.size(); ++k)
            EXPECT_NEAR(value(int(c.copied.size() + k), "freq"), c.pastedFreqs[k], c.pastedFreqs[k] * 1e-4) << k;
        const int used = int(c.copied.size()) + int(c.pastedFreqs.size());
        for (int band = 0; band < used; ++band)
            EXPECT_EQ(display.bandAt(pointOf(band)), band) << "every point can still be taken with the mouse";
    }
}

TEST_F(EqDisplayClipboard, APastedBandAtAnotherHeightKeepsItsFrequency)
{
    // The pasted band has the same 1 kHz frequency but −4 dB against band 0's +4 dB. Its handle
    // therefore sits at another height, and the frequency is not shifted.
    makeBand(0, bell, 1000.0f, 4.0f);
    clipboard = "ZOLT-BANDS 1\n<BANDS><BAND used=\"1\" freq=\"1000\" gain=\"-4\"/></BANDS>";
    display.pasteBands();
    EXPECT_EQ(value(1, "freq"), 1000.0f);
}

TEST_F(EqDisplayClipboard, CopyWithoutBandsLeavesTheClipboardAlone)
{
    // No band is selected or focused here, so the copy leaves the clipboard text unchanged. Once
    // band 4 is focused, it is copied even though the selection is empty.
    clipboard = "something else";
    display.copyBands();
    EXPECT_EQ(clipboard, "something else");

    makeBand(4, bell, 1000.0f);
    display.focusedBand = 4;
    display.selection.clear();
    display.copyBands();
    EXPECT_TRUE(clipboard.startsWith("ZOLT-BANDS 1\n")) << "the focused band when nothing is selected";
}

TEST_F(EqDisplayClipboard, SplitMakesAnIdenticalPartnerOnTheOtherChannel)
{
    struct Case
    {
        bool midSide;
        float place;
        float partnerPlace;
    };
    // Band 0 starts at place 0 and band 1 is reset each pass so that it is the free partner slot.
    // A stereo split sets places 1 and 2, a mid-side split sets places 3 and 4, and every other
    // parameter is copied.
    for (const auto& c : {Case{false, 1.0f, 2.0f}, Case{true, 3.0f, 4.0f}})
    {
        for (const auto* suffix : ParameterCache::bandSuffixes)
            if (auto* parameter = processor.controller().parameters().getParameter(bandParameterId(1, suffix)))
                parameter->setValueNotifyingHost(parameter->getDefaultValue());
        makeBand(0, bell, 1000.0f, 4.0f, 3.0f);
        set(0, "place", 0.0f);
        display.selectBand(0, false);
        settle();

        display.splitBand(c.midSide);
        EXPECT_EQ(value(0, "place"), c.place);
        EXPECT_EQ(value(1, "place"), c.partnerPlace);
        for (const auto* suffix : ParameterCache::bandSuffixes)
            if (juce::String(suffix) != "place")
                EXPECT_EQ(value(1, suffix), value(0, suffix)) << suffix;
        EXPECT_EQ(newUndoEntries(), 1);
        EXPECT_EQ(display.selection, juce::Array<int>{0});
    }
}

TEST_F(EqDisplayClipboard, SplitWithoutAFreeSlotDoesNothing)
{
    // With every slot used, the split finds no slot for a partner: band 0 keeps place 0 and no
    // undo entry is added.
    for (int band = 0; band < numBands; ++band)
        set(band, "used", 1.0f);
    display.selectBand(0, false);
    settle();
    display.splitBand(false);
    EXPECT_EQ(value(0, "place"), 0.0f);
    EXPECT_EQ(newUndoEntries(), 0);
}

// The system clipboard itself, which needs an X display.
TEST_F(EqDisplayClipboard, BandsTravelThroughTheSystemClipboard)
{
    const char* x = std::getenv("DISPLAY");
    // The test is skipped when the DISPLAY environment variable is unset or empty.
    if (x == nullptr || *x == 0)
        GTEST_SKIP() << "no X display";

    makeBand(4, bell, 2500.0f, -2.0f);
    // Neither display here gets the fixture's clipboard hooks, and the copy is checked by reading
    // juce::SystemClipboard directly.
    EqDisplay source(processor.controller());
    source.selectBand(4, false);
    source.copyBands();
    EXPECT_TRUE(juce::SystemClipboard::getTextFromClipboard().startsWith("ZOLT-BANDS 1\n"));

    ZOLTAudioProcessor target;
    EqDisplay targetDisplay(target.controller());
    targetDisplay.pasteBands();
    EXPECT_EQ(targetDisplay.selection, juce::Array<int>{0});
    EXPECT_EQ(plainOf(target, 0, "freq"), value(4, "freq"));
    EXPECT_EQ(plainOf(target, 0, "gain"), value(4, "gain"));
}

} // namespace
} // namespace zolt::test::editing

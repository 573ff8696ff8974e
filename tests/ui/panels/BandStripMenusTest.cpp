// The band strip's menus: their items per shape, mode, layout and rate, and what each result writes.
#include "ui/panels/BandStrip.h"

#include "core/ParameterIds.h"
#include "core/ZOLTAudioProcessor.h"
#include "support/PanelTestSupport.h"
#include "ui/display/EqDisplay.h"
#include "ui/widgets/Fonts.h"

#include <gtest/gtest.h>

namespace
{

// The defaulted == lets whole vectors of items be compared with EXPECT_EQ.
struct Item
{
    int id;
    juce::String text;
    bool enabled, ticked;

    bool operator==(const Item&) const = default;
};

// googletest calls this to print an Item when an expectation fails.
void PrintTo(const Item& item, std::ostream* os)
{
    *os << "{" << item.id << ", " << item.text << ", " << item.enabled << ", " << item.ticked << "}";
}

// The menu's items without its separators.
std::vector<Item> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (!item.isSeparator)
            items.push_back({item.itemID, item.text, item.isEnabled, item.isTicked});
    }
    return items;
}

// Item ids in menu order, with separators left out as itemsOf leaves them out.
std::vector<int> idsOf(const juce::PopupMenu& menu)
{
    std::vector<int> ids;
    for (const auto& item : itemsOf(menu))
        ids.push_back(item.id);
    return ids;
}

struct BandStripMenusTest : ::testing::Test
{
    BandStripMenusTest()
    {
        // The timer is stopped so that it cannot change the strip between the test's own steps.
        strip->stopTimer();
        // Counts onChange calls, so the tests can check that a choice which changes nothing does
        // not fire it.
        strip->onChange = [this] { ++changes; };
    }

    juce::RangedAudioParameter& bandParameter(int band, const char* suffix)
    {
        return *processor.controller().parameters().getParameter(zolt::bandParameterId(band, suffix));
    }

    // Takes a plain value, such as a shape index or a speaker mask, and writes it in normalised
    // form while notifying the host.
    void set(juce::RangedAudioParameter& p, float plain) { p.setValueNotifyingHost(p.convertTo0to1(plain)); }

    float plain(juce::RangedAudioParameter& p) { return p.convertFrom0to1(p.getValue()); }

    // A 5.1 main bus (L, R, C, LFE, Ls, Rs present), prepared so that the strip sees the speaker groups.
    void useSurround()
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(juce::AudioChannelSet::create5point1());
        layout.outputBuses.add(juce::AudioChannelSet::create5point1());
        // The processor's second input bus is turned off, so only the 5.1 main bus is active.
        layout.inputBuses.add(juce::AudioChannelSet::disabled());
        ASSERT_TRUE(processor.setBusesLayout(layout));
        // The strip only sees the speaker groups once the processor has been prepared with this
        // layout.
        processor.prepareToPlay(48000.0, 256);
    }

    // Held for the fixture's life as the editor holds it, so that every text measure does not load the faces again.
    const std::shared_ptr<TavrinFonts::FontSet> fonts = TavrinFonts::getFontSet();
    // The processor is declared before display and strip because both are built from its
    // controller, and members are built in declaration order.
    ZOLTAudioProcessor processor;
    zolt::EqDisplay display{processor.controller()};
    std::unique_ptr<zolt::BandStrip> strip = std::make_unique<zolt::BandStrip>(processor.controller(), display);
    int changes = 0;
};

} // namespace

// With no band bound, the band menus are empty. The resolution menu still has its three items.
TEST_F(BandStripMenusTest, NoBandNoMenus)
{
    EXPECT_EQ(strip->makeShapeMenu().getNumItems(), 0);
    EXPECT_EQ(strip->makeSlopeMenu().getNumItems(), 0);
    EXPECT_EQ(strip->makeSpeakersMenu().getNumItems(), 0);
    EXPECT_EQ(strip->makeFocusResolutionMenu().getNumItems(), 3) << "the resolution is global";
}

TEST_F(BandStripMenusTest, ShapeMenuTicksTheShapeAndDisablesAllPassInLinearPhase)
{
    // Shape item ids are the shape index plus one, so plain 9 ticks item 10.
    strip->bindTo(1);
    auto& shape = bandParameter(1, "shape");
    set(shape, 9.0f);
    set(*processor.controller().parameters().getParameter("mode"), 2.0f);

    // With mode at 2, the ticked tenth item is also the only disabled one.
    const auto items = itemsOf(strip->makeShapeMenu());
    ASSERT_EQ(items.size(), 10u);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(items[static_cast<std::size_t>(i)].id, i + 1);
        EXPECT_EQ(items[static_cast<std::size_t>(i)].text, zolt::shapeChoices()[i]);
        EXPECT_EQ(items[static_cast<std::size_t>(i)].enabled, i != 9);
        EXPECT_EQ(items[static_cast<std::size_t>(i)].ticked, i == 9);
    }

    set(*processor.controller().parameters().getParameter("mode"), 0.0f);
    EXPECT_TRUE(itemsOf(strip->makeShapeMenu())[9].enabled);

    zolt::test::ParameterGestures gestures(shape);
    // Result 0, a dismissed menu, writes nothing and fires no change.
    strip->applyShapeResult(shape, 0);
    EXPECT_EQ(changes, 0);
    // Item 6 maps to shape index 5, with one gesture, one change and the key's text updated.
    strip->applyShapeResult(shape, 6); // Notch
    EXPECT_FLOAT_EQ(plain(shape), 5.0f);
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(strip->shapeKey.getText(), "NOTCH");
}

TEST_F(BandStripMenusTest, SlopeMenuOffersTheSlopesOfTheShape)
{
    struct Case
    {
        const char* why;
        float shape, slope;
        std::vector<int> ids;
        int ticked;
    };
    // ticked 0 means no item is ticked, because the slope 20 set in that case is not among the
    // menu's items.
    const Case cases[] = {
        {"bell: multiples of twelve", 0, 24, {12, 24, 36, 48, 60, 72, 96}, 24},
        {"notch: multiples of twelve", 5, 36, {12, 24, 36, 48, 60, 72, 96}, 36},
        {"band pass: up to 48", 6, 6, {6, 12, 18, 24, 30, 36, 48}, 6},
        {"low cut: all ten and brick wall, 20 unticked", 2, 20, {6, 12, 18, 24, 30, 36, 48, 60, 72, 96, 99}, 0},
        {"high cut at brick wall", 4, 99, {6, 12, 18, 24, 30, 36, 48, 60, 72, 96, 99}, 99},
        {"low shelf: all ten", 1, 18, {6, 12, 18, 24, 30, 36, 48, 60, 72, 96}, 18},
    };
    strip->bindTo(0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        set(bandParameter(0, "shape"), c.shape);
        set(bandParameter(0, "slope"), c.slope);
        const auto menu = strip->makeSlopeMenu();
        EXPECT_EQ(idsOf(menu), c.ids);
        for (const auto& item : itemsOf(menu))
        {
            EXPECT_EQ(item.ticked, item.id == c.ticked) << item.id;
            // Id 99 is Brick Wall, and every other id is itself in dB/oct.
            EXPECT_EQ(item.text, item.id == 99 ? juce::String("Brick Wall") : juce::String(item.id) + " dB/oct");
        }
    }

    auto& slope = bandParameter(0, "slope");
    // The high cut shape from the last case is still set, and its menu offers 99.
    strip->applySlopeResult(slope, 99);
    EXPECT_FLOAT_EQ(plain(slope), 99.0f);
    EXPECT_EQ(changes, 1);
}

TEST_F(BandStripMenusTest, FocusResolutionItemsShowTheirLatencyAndOnlyAChoiceThatDiffersIsWritten)
{
    struct Case
    {
        double rate;
        juce::StringArray texts;
    };
    // Rate 0 shows the same figures as 48 kHz. The figures fit 1024, 2048 and 4096 samples rounded
    // to milliseconds: 4096 / 48000 is 85.3 ms and 4096 / 44100 is 92.9 ms.
    for (const auto& c : {Case{0, {"Low  (21 ms)", "Medium  (43 ms)", "High  (85 ms)"}},
                          Case{48000, {"Low  (21 ms)", "Medium  (43 ms)", "High  (85 ms)"}},
                          Case{44100, {"Low  (23 ms)", "Medium  (46 ms)", "High  (93 ms)"}}})
    {
        processor.setRateAndBufferSizeDetails(c.rate, 512);
        juce::StringArray texts;
        for (const auto& item : itemsOf(strip->makeFocusResolutionMenu()))
        {
            texts.add(item.text);
            // Medium, item 2, is ticked at every rate, so the resolution is not changed by the
            // rate.
            EXPECT_EQ(item.ticked, item.id == 2);
        }
        EXPECT_EQ(texts, c.texts);
    }

    auto& resolution = *processor.controller().parameters().getParameter("focusres");
    zolt::test::ParameterGestures gestures(resolution);
    // Choosing the item that is already ticked begins no gesture and fires no change.
    strip->applyFocusResolutionResult(resolution, 2);
    EXPECT_EQ(gestures.begins, 0);
    EXPECT_EQ(changes, 0);
    // Item 3 maps to plain value 2, because ids are the index plus one.
    strip->applyFocusResolutionResult(resolution, 3);
    EXPECT_FLOAT_EQ(plain(resolution), 2.0f);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(strip->resolutionKey.getText(), "HIGH");
}

TEST_F(BandStripMenusTest, SpeakersMenuAndCaptionOnFivePointOne)
{
    useSurround();
    strip->bindTo(2);
    EXPECT_TRUE(strip->speakersKey.isVisible());
    auto& spk = bandParameter(2, "spk");

    // Heights is disabled because 5.1 has no height speakers. Each present speaker's id is 100
    // plus its slot, and all are ticked for a band covering all.
    const std::vector<Item> expected{{1, "All Speakers", true, true},    {2, "Front", true, false},
                                     {3, "Surrounds", true, false},      {4, "Heights", false, false},
                                     {100, "Left", true, true},          {101, "Right", true, true},
                                     {102, "Center", true, true},        {103, "LFE", true, true},
                                     {104, "Left Surround", true, true}, {105, "Right Surround", true, true}};
    EXPECT_EQ(itemsOf(strip->makeSpeakersMenu()), expected);
    EXPECT_EQ(strip->speakersCaption(), "ALL SPEAKERS");

    // The commit first lets the next change be undone as a step of its own.
    processor.controller().history().commit();
    strip->applySpeakersResult(strip->speakerMenuState(), 100); // untick Left of a band covering all
    // From all, 0xFFFF, unticking Left keeps the five other present slots, 0x3F without bit 0,
    // which is 0x3E.
    EXPECT_EQ(juce::roundToInt(plain(spk)), 0x3E);
    EXPECT_EQ(strip->speakersKey.getText(), "5 SPEAKERS");
    EXPECT_EQ(changes, 1);

    processor.controller().history().commit();
    processor.controller().history().undo();
    EXPECT_EQ(strip->speakersKey.getText(), "ALL SPEAKERS") << "the key follows an undo";
    processor.controller().history().redo();
    EXPECT_EQ(strip->speakersKey.getText(), "5 SPEAKERS");

    // Front sets the L, R and C bits, 0x07.
    strip->applySpeakersResult(strip->speakerMenuState(), 2);
    EXPECT_EQ(juce::roundToInt(plain(spk)), 0x07);
    EXPECT_EQ(strip->speakersKey.getText(), "FRONT");

    struct Caption
    {
        int mask;
        const char* text;
    };
    // Masks 0xFFFF and 0x3F both read as all, because each covers every present slot. 0x30, Ls and
    // Rs, reads as the group name.
    for (const auto& c :
         {Caption{0, "NO SPEAKER"}, Caption{0x08, "LFE"}, Caption{0x03, "L R"}, Caption{0x30, "SURROUNDS"},
          Caption{0x0F, "L R C LFE"}, Caption{0xFFFF, "ALL SPEAKERS"}, Caption{0x3F, "ALL SPEAKERS"}})
    {
        set(spk, static_cast<float>(c.mask));
        EXPECT_EQ(strip->speakersCaption(), c.text) << c.mask;
    }

    // All Speakers writes the full 0xFFFF, not just the 0x3F of present slots.
    strip->applySpeakersResult(strip->speakerMenuState(), 1);
    EXPECT_EQ(juce::roundToInt(plain(spk)), 0xFFFF);
}

TEST_F(BandStripMenusTest, SpeakersUntickFromAllKeepsOnlyTheOtherPresentSlots)
{
    useSurround();
    strip->bindTo(0);
    auto& spk = bandParameter(0, "spk");
    set(spk, 0x3F | 0x400);                                     // every present slot and an absent height
    strip->applySpeakersResult(strip->speakerMenuState(), 103); // LFE off
    // Because the band covers all present slots, unticking LFE keeps only the other present slots.
    // That drops bit 3 and also the absent 0x400, giving 0x37.
    EXPECT_EQ(juce::roundToInt(plain(spk)), 0x37);

    strip->applySpeakersResult(strip->speakerMenuState(), 103); // back on: bits of absent slots stay as they were
    EXPECT_EQ(juce::roundToInt(plain(spk)), 0x3F);
}

TEST_F(BandStripMenusTest, ASpeakersChoiceMadeAfterTheStripWasReboundWritesNothing)
{
    useSurround();
    strip->bindTo(0);
    // The state is taken while the strip is bound to band 0.
    const auto state = strip->speakerMenuState();
    set(bandParameter(1, "spk"), 0x03);
    strip->bindTo(1);
    // The state belongs to band 0, so after rebinding nothing is written to either band and no
    // change fires. Band 0 keeps its 0xFFFF.
    strip->applySpeakersResult(state, 100);
    EXPECT_EQ(juce::roundToInt(plain(bandParameter(1, "spk"))), 0x03);
    EXPECT_EQ(juce::roundToInt(plain(bandParameter(0, "spk"))), 0xFFFF);
    EXPECT_EQ(changes, 0);
}

TEST_F(BandStripMenusTest, SpeakerShortNames)
{
    const char* expected[] = {"L",  "R",  "C",   "LFE", "Ls",  "Rs",  "Lrs", "Rrs",
                              "Lw", "Rw", "Ltf", "Rtf", "Ltm", "Rtm", "Ltr", "Rtr"};
    // A slot's index is also its bit in a speaker mask, so slot 3, bit 0x08, is LFE.
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_STREQ(zolt::speakerShortName(slot), expected[slot]);
}

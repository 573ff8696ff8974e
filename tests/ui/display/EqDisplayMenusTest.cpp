// The display's menus: their items, enabled and ticked states, and what their results do.
#include "DisplayEditingFixture.h"

#include <map>

namespace zolt::test::editing
{
namespace
{

using EqDisplayMenus = DisplayEditing;

constexpr int bell = 0, lowCut = 2, notch = 5, bandPass = 6;

// One menu entry reduced to its text and its enabled and ticked flags, so tests can index entries
// by ID.
struct Item
{
    juce::String text;
    bool enabled = false;
    bool ticked = false;
};

// Passing true to MenuItemIterator makes it walk into submenus as well. Items with ID 0 are left
// out, since they cannot be told apart by ID. If two items share an ID, the later one replaces the
// earlier.
std::map<int, Item> itemsOf(const juce::PopupMenu& menu)
{
    std::map<int, Item> items;
    juce::PopupMenu::MenuItemIterator it(menu, true);
    while (it.next())
    {
        const auto& item = it.getItem();
        if (item.itemID != 0)
            items[item.itemID] = {item.text, item.isEnabled, item.isTicked};
    }
    return items;
}

// Both bounds are inclusive. The IDs come back in ascending order because std::map keeps its keys
// sorted.
std::vector<int> idsBetween(const std::map<int, Item>& items, int low, int high)
{
    std::vector<int> ids;
    for (const auto& [id, item] : items)
        if (id >= low && id <= high)
            ids.push_back(id);
    return ids;
}

// Only the top level is walked, without recursion, so this returns the menu's very first entry, or
// an empty string for an empty menu.
juce::String firstText(const juce::PopupMenu& menu)
{
    juce::PopupMenu::MenuItemIterator it(menu);
    return it.next() ? it.getItem().text : juce::String();
}

// The slope entries (IDs 200 to 298, with 212 reading "12 dB/oct") change with the shape: a Notch
// gets six, a cut at Brick Wall gets eight, and a band pass gets its own six. When the slope is
// 99, entry 299 (Brick Wall) is the one ticked and no numeric slope is. Switching the "mode"
// parameter to 1 and syncing disables entry 109, as the failure message states.
TEST_F(EqDisplayMenus, BandMenuOffersWhatTheShapeAllows)
{
    makeBand(0, notch, 1000.0f);
    auto items = itemsOf(display.makeBandMenu(0));
    EXPECT_EQ(idsBetween(items, 200, 298), (std::vector<int>{212, 224, 236, 248, 272, 296}));
    EXPECT_EQ(items[212].text, "12 dB/oct");
    EXPECT_FALSE(items[299].enabled) << "Brick Wall only for cuts";
    EXPECT_FALSE(items[403].enabled) << "Proportional Q only for Bell";
    EXPECT_FALSE(items[406].enabled) << "Dynamic only with a gain";
    EXPECT_TRUE(items[105].ticked);
    EXPECT_EQ(items[402].text, "Enabled");
    EXPECT_TRUE(items[402].ticked);

    makeBand(0, lowCut, 1000.0f);
    set(0, "slope", 99.0f);
    settle();
    items = itemsOf(display.makeBandMenu(0));
    EXPECT_EQ(idsBetween(items, 200, 298).size(), 8u);
    EXPECT_TRUE(items[299].enabled);
    EXPECT_TRUE(items[299].ticked);
    for (const int id : idsBetween(items, 200, 298))
        EXPECT_FALSE(items[id].ticked) << id;

    makeBand(0, bandPass, 1000.0f);
    set(0, "slope", 24.0f);
    settle();
    items = itemsOf(display.makeBandMenu(0));
    EXPECT_EQ(idsBetween(items, 200, 298), (std::vector<int>{206, 212, 218, 224, 236, 248}));
    EXPECT_TRUE(items[224].ticked);
    EXPECT_TRUE(items[109].enabled);

    processor.controller().parameters().getParameter("mode")->setValueNotifyingHost(1.0f);
    display.syncFromProcessor();
    EXPECT_FALSE(itemsOf(display.makeBandMenu(0))[109].enabled) << "no All Pass in Linear Phase";
}

// A menu opened on a band inside a multi-selection acts on the whole selection: the header reads
// "3 Bands" and the delete entry takes the plural. Result 402 on band 1, which is off, turns all
// three bands on in a single undo entry. A result on band 2 once it is outside the selection
// changes band 2 alone. The header number is the band index plus one.
TEST_F(EqDisplayMenus, BandMenuActsOnTheSelectionThatHoldsTheBand)
{
    makeBand(0, bell, 1000.0f);
    makeBand(1, bell, 2000.0f);
    makeBand(2, bell, 4000.0f);
    set(1, "on", 0.0f);
    for (const int band : {0, 1, 2})
        display.selectBand(band, true);
    settle();

    const auto menu = display.makeBandMenu(1);
    EXPECT_EQ(firstText(menu), "3 Bands");
    EXPECT_EQ(itemsOf(menu)[405].text, "Delete Bands");

    display.handleBandMenuResult(1, 402);
    for (const int band : {0, 1, 2})
        EXPECT_EQ(value(band, "on"), 1.0f) << "all take the opposite of the clicked band's state";
    EXPECT_EQ(newUndoEntries(), 1);

    display.selectBand(0, false);
    EXPECT_EQ(firstText(display.makeBandMenu(0)), "Band 1");
    EXPECT_EQ(itemsOf(display.makeBandMenu(0))[405].text, "Delete Band");
    display.handleBandMenuResult(2, 102);
    EXPECT_EQ(value(2, "shape"), 2.0f) << "a band outside the selection alone";
    EXPECT_EQ(value(0, "shape"), 0.0f);
    display.handleBandMenuResult(2, 299);
    EXPECT_EQ(value(2, "slope"), 99.0f);
}

// Entry 406 alternates range between -6 and 0 and turns dyn on without ever turning it off. Each
// choice is its own undo entry.
TEST_F(EqDisplayMenus, DynamicSwitchesTheRangeAndLeavesDynamicsOn)
{
    makeBand(0, bell, 1000.0f);
    set(0, "dyn", 0.0f);
    settle();
    display.handleBandMenuResult(0, 406);
    EXPECT_EQ(value(0, "range"), -6.0f);
    EXPECT_EQ(value(0, "dyn"), 1.0f);
    display.handleBandMenuResult(0, 406);
    EXPECT_EQ(value(0, "range"), 0.0f);
    EXPECT_EQ(value(0, "dyn"), 1.0f);
    EXPECT_EQ(newUndoEntries(), 2);
}

// A clipboard holding state text instead of band text leaves entry 1 disabled. Entries 2 and 3
// need at least one used band. Result 2 selects every used band, and result 3 marks them all
// unused.
TEST_F(EqDisplayMenus, BackgroundMenuNeedsABandTextAndUsedBands)
{
    clipboard = "ZOLT-STATE 1\n<PARAMS/>";
    auto items = itemsOf(display.makeBackgroundMenu());
    EXPECT_FALSE(items[1].enabled) << "the settings text is no band text";
    EXPECT_FALSE(items[2].enabled);
    EXPECT_FALSE(items[3].enabled);

    makeBand(4, bell, 1000.0f);
    makeBand(6, bell, 2000.0f);
    clipboard = "ZOLT-BANDS 1\n<BANDS/>";
    items = itemsOf(display.makeBackgroundMenu());
    EXPECT_TRUE(items[1].enabled);
    EXPECT_TRUE(items[2].enabled);

    display.handleBackgroundMenuResult(2);
    EXPECT_EQ(display.selection, (juce::Array<int>{4, 6}));
    display.handleBackgroundMenuResult(3);
    EXPECT_EQ(value(4, "used"), 0.0f);
    EXPECT_EQ(value(6, "used"), 0.0f);
}

// makeAnalyzerMenu first empties the passed ID array and then fills it with the other live
// instances. The 99 put in beforehand is there to show that it gets cleared. The results that
// follow set the range, the order, the overlap width and peak pick, and peak pick and the range
// are written to uiState. Result 712 points past the empty instance list, so overlapSource keeps
// its 0.
TEST_F(EqDisplayMenus, AnalyzerMenuAndItsResults)
{
    juce::Array<int> ids{99};
    auto items = itemsOf(display.makeAnalyzerMenu(ids));
    EXPECT_TRUE(ids.isEmpty()) << "no other instance";
    EXPECT_FALSE(items[601].enabled) << "Clear Peak Hold needs peak hold";
    EXPECT_TRUE(items[602].ticked);
    EXPECT_TRUE(items[100].ticked) << "90 dB";
    EXPECT_EQ(idsBetween(items, 700, 899), (std::vector<int>{700, 701, 800, 801, 802}));
    EXPECT_TRUE(items[700].ticked);
    EXPECT_TRUE(items[801].ticked);
    EXPECT_EQ(items[801].text, "Within 6 dB");
    const char* tilts[] = {"0.0 dB/oct", "3.0 dB/oct", "4.5 dB/oct", "6.0 dB/oct"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(items[500 + i].text, tilts[i]);
    EXPECT_TRUE(items[502].ticked);

    display.handleAnalyzerMenuResult(130, ids);
    EXPECT_EQ(display.analyzerRange, 120.0);
    display.handleAnalyzerMenuResult(303, ids);
    EXPECT_EQ(display.analyzerSettings.order, 13);
    display.handleAnalyzerMenuResult(802, ids);
    EXPECT_EQ(display.overlapWithin, 12.0);
    display.handleAnalyzerMenuResult(712, ids);
    EXPECT_EQ(display.overlapSource, 0) << "an index past the list only repaints";
    display.handleAnalyzerMenuResult(602, ids);
    EXPECT_FALSE(display.peakPick);
    EXPECT_FALSE(bool(processor.controller().uiState().getProperty("peakPick", true)));
    EXPECT_EQ(double(processor.controller().uiState().getProperty("analyzerRange")), 120.0);
}

// The second processor lives only within this test, so it is the one other instance listed. Its
// entry is 710, the first in the list, shows its display name, and choosing it makes its
// instanceId the overlap source.
TEST_F(EqDisplayMenus, AnalyzerMenuListsTheOtherInstances)
{
    ZOLTAudioProcessor other;
    juce::Array<int> ids;
    const auto items = itemsOf(display.makeAnalyzerMenu(ids));
    ASSERT_EQ(ids, juce::Array<int>{other.controller().instanceId()});
    EXPECT_EQ(items.at(710).text, other.getDisplayName());
    display.handleAnalyzerMenuResult(710, ids);
    EXPECT_EQ(display.overlapSource, other.controller().instanceId());
}

// Result 16 sets a range of 6, ticks that entry, saves eqRange in uiState and relabels autoKey as
// "6 DB". Result 1 gives eqRange 0, which shows an "AUTO " label.
TEST_F(EqDisplayMenus, RangeMenuSetsTheDisplayRange)
{
    display.handleRangeMenuResult(16);
    EXPECT_EQ(display.eqRange, 6);
    EXPECT_TRUE(itemsOf(display.makeRangeMenu())[16].ticked);
    EXPECT_EQ(itemsOf(display.makeRangeMenu())[16].text, "+/- 6 dB");
    EXPECT_EQ(int(processor.controller().uiState().getProperty("eqRange")), 6);
    EXPECT_EQ(display.autoKey.getText(), "6 DB");
    display.handleRangeMenuResult(1);
    EXPECT_EQ(display.eqRange, 0);
    EXPECT_TRUE(itemsOf(display.makeRangeMenu())[1].ticked);
    EXPECT_TRUE(display.autoKey.getText().startsWith("AUTO "));
}

} // namespace
} // namespace zolt::test::editing

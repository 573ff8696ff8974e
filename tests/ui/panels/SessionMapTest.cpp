// The Session Map with real instances in one process: rows per instance, their order and texts, the keys, and
// editing another instance through its row.
#include "ui/panels/SessionMap.h"
#include "ui/panels/SessionMapRow.h"

#include "core/BandParameterEdits.h"
#include "core/ParameterIds.h"
#include "core/ZOLTAudioProcessor.h"
#include "engine/design/FilterSpec.h"

#include "ui/display/DisplayHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace juce
{
// The message loop's own step (JUCE's Linux messaging); the unit tests run without modal loops.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

using zolt::SessionMap;

// Runs the message loop for the given number of milliseconds. It dispatches one pending message at
// a time and sleeps 1 ms whenever the queue is empty, so the wait does not spin. The tests use it
// where the code defers work to a later message, such as the deletion of the rename editor.
void pumpMessages(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

// Builds a synthetic event from the main mouse source, with the target as both the event component
// and the originator, and with one time stamp for the event and the press. The press point
// defaults to the event position. Drags and releases pass the original press point, so the row can
// measure how far the pointer has moved from it.
juce::MouseEvent mouseAt(juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods = {},
                         std::optional<juce::Point<float>> downAt = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now,
                            downAt.value_or(position), now, clicks, false);
}

// Turns whole or fractional notches into a wheel delta in steps of zolt::wheelDeltaPerStep. For
// example, 1.0 is one notch up and -0.3 is three tenths of a notch down, which lets a test add
// partial notches until they reach a whole step.
juce::MouseWheelDetails wheelSteps(float steps)
{
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = steps * static_cast<float>(zolt::wheelDeltaPerStep);
    return wheel;
}

// The left button is held on presses and drags. Releases pass no button flag, or only Alt, because
// the button is up by then.
const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);

// Reads a band parameter in its own units. getValue gives the normalised 0..1 value, and
// convertFrom0to1 maps it back through the parameter's range, so gain reads in dB and freq in Hz.
float value(ZOLTAudioProcessor& p, int band, const char* suffix)
{
    auto* parameter = p.controller().parameters().getParameter(zolt::bandParameterId(band, suffix));
    return parameter->convertFrom0to1(parameter->getValue());
}

// Writes the band's five values and then commits the history, so they become one undo entry. Tests
// count entries only after this, which makes their baseline independent of the setup.
void setBand(ZOLTAudioProcessor& p, int band, int shape, float freq, float gain, float slope = 12.0f)
{
    zolt::setBandValue(p.controller().parameters(), band, "shape", static_cast<float>(shape));
    zolt::setBandValue(p.controller().parameters(), band, "freq", freq);
    zolt::setBandValue(p.controller().parameters(), band, "gain", gain);
    zolt::setBandValue(p.controller().parameters(), band, "slope", slope);
    zolt::setBandValue(p.controller().parameters(), band, "used", 1.0f);
    p.controller().history().commit();
}

// Counts gesture begins and ends on one processor. A drag that is closed properly leaves begun
// equal to ended.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begun; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ended; }
    int begun = 0;
    int ended = 0;
};

// A map that counts as shown on screen, so that its rows animate.
struct ShownMap : SessionMap
{
    using SessionMap::SessionMap;
    // Always on screen, so range changes on its rows are animated. The plain SessionMap from
    // makeMap jumps to the new range instead, as the range test checks at its end.
    bool isOnScreen() const override { return true; }
};

class SessionMapTest : public ::testing::Test
{
protected:
    // Each processor has its own instance id from its controller. They all live in this process,
    // and that is how the map lists them as rows.
    void addInstances(int count)
    {
        for (int i = 0; i < count; ++i)
            instances.push_back(std::make_unique<ZOLTAudioProcessor>());
    }

    ZOLTAudioProcessor& instance(int i) { return *instances[static_cast<std::size_t>(i)]; }

    // The first index picks the instance whose view the map shows, and the second picks the
    // window's own instance. Only the status test passes different values (1 and 0).
    std::unique_ptr<SessionMap> makeMap(int shown = 0, int window = 0)
    {
        auto map =
            std::make_unique<SessionMap>(instance(shown).controller(), instance(window).controller().instanceId());
        map->setSize(600, 424);
        return map;
    }

    // Finds a row by instance id with a linear search. It throws when the row is missing, so a
    // test fails instead of reading a bad reference.
    static SessionMap::Row& rowOf(SessionMap& map, const ZOLTAudioProcessor& p)
    {
        for (auto& row : map.rows)
            if (row->instanceId == p.controller().instanceId())
                return *row;
        throw std::runtime_error("no row for the instance");
    }

    std::vector<std::unique_ptr<ZOLTAudioProcessor>> instances;
};

// Named instances come first, sorted case-insensitively and with numbers compared by value:
// "Bass", then "bus 9", then "Bus 10", because 9 comes before 10. The unnamed instance 0 comes
// last.
TEST_F(SessionMapTest, RowsAreNamedInstancesFirstInNaturalOrderThenTheOthers)
{
    addInstances(4);
    instance(1).setInstanceName("Bus 10");
    instance(2).setInstanceName("bus 9");
    instance(3).setInstanceName("Bass");

    const auto map = makeMap();
    ASSERT_EQ(map->rows.size(), 4u);
    const int expected[] = {instance(3).controller().instanceId(), instance(2).controller().instanceId(),
                            instance(1).controller().instanceId(), instance(0).controller().instanceId()};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(map->rows[i]->instanceId, expected[i]) << "row " << i;

    // The key shows the name in capitals and is lit only for a named instance.
    EXPECT_EQ(map->rows[1]->nameKey.getText(), "BUS 9");
    EXPECT_TRUE(map->rows[1]->nameKey.lit);
    EXPECT_FALSE(map->rows[3]->nameKey.lit) << "an unnamed instance shows its fallback name unlit";
    // An unnamed instance falls back to "ZOLT" followed by its instance id.
    EXPECT_EQ(map->rows[3]->nameKey.getText(), "ZOLT " + juce::String(instance(0).controller().instanceId()));
}

TEST_F(SessionMapTest, RowsShareTheListBetween76And150Pixels)
{
    struct Case
    {
        int instances, rowHeight;
    };
    // The row height is the list height divided by the count, kept between 76 and 150. A 300 px
    // list gives 150 for one or two rows and 100 for three. Four rows would get 75, so they stay
    // at 76 and the content grows to 304 px, taller than the viewport.
    for (const auto c : {Case{1, 150}, Case{2, 150}, Case{3, 100}, Case{4, 76}})
    {
        SCOPED_TRACE(c.instances);
        instances.clear();
        addInstances(c.instances);
        const auto map = makeMap();
        // Resizing after makeMap's 600x424 lays the map out again at the new size.
        map->setSize(500, 324); // a list 300 px high under the 24 px title line
        EXPECT_EQ(map->viewport.getBounds(), juce::Rectangle<int>(0, 24, 500, 300));
        for (std::size_t i = 0; i < map->rows.size(); ++i)
            EXPECT_EQ(map->rows[i]->getBounds(),
                      juce::Rectangle<int>(0, static_cast<int>(i) * c.rowHeight, 500, c.rowHeight));
        EXPECT_EQ(map->content.getHeight(), c.instances * c.rowHeight);
    }
}

TEST_F(SessionMapTest, OneInstanceListsItsTextsAndItsOwnRow)
{
    addInstances(1);
    const auto map = makeMap();
    juce::StringArray texts;
    map->collectTexts(texts);

    // The 27 texts are the map's own texts up to index 15, which is the row help, followed by the
    // 11 texts of the single row. The last of these is an empty string.
    ASSERT_EQ(texts.size(), 27);
    EXPECT_EQ(texts[15], SessionMap::rowHelpText());
    const juce::StringArray row{"ZOLT " + juce::String(instance(0).controller().instanceId()),
                                "Rename this instance",
                                "EDIT",
                                "Edit this instance here",
                                "OVERLAP",
                                "Overlap: show where its spectrum and this one meet",
                                "REFERENCE",
                                "Make it the reference of Tone Match",
                                "ZERO LATENCY   0 BANDS",
                                "THIS WINDOW",
                                ""};
    for (int i = 0; i < row.size(); ++i)
        EXPECT_EQ(texts[16 + i], row[i]) << i;

    EXPECT_FALSE(map->rows[0]->editKey.isVisible()) << "no keys on the row of the instance the view shows";
    juce::Image image(juce::Image::ARGB, 600, 424, true);
    juce::Graphics g(image);
    map->paintEntireComponent(g, false);
    // The only row is 150 px high and starts under the 24 px title, so it ends at y 174. The point
    // at y 380 is below it, in the map's own fill.
    EXPECT_EQ(image.getPixelAt(2, 380), juce::Colour(0xff050607)) << "the free space below the row is the map's fill";
}

TEST_F(SessionMapTest, StatusAndKeysWhenTheWindowEditsAnotherInstance)
{
    addInstances(3);
    // The window of instance 0 edits instance 1: the map shows instance 1's view.
    const auto map = makeMap(1, 0);
    auto& own = rowOf(*map, instance(0));
    auto& edited = rowOf(*map, instance(1));
    auto& other = rowOf(*map, instance(2));

    EXPECT_EQ(own.statusText, "THIS WINDOW");
    // The window's own row keeps its edit key, while it is not the instance being shown.
    EXPECT_TRUE(own.editKey.isVisible());
    EXPECT_EQ(edited.statusText, "EDITING");
    // The row of the instance that is being shown has no keys.
    EXPECT_FALSE(edited.editKey.isVisible() || edited.overlapKey.isVisible() || edited.referenceKey.isVisible());
    EXPECT_EQ(other.statusText, "");
    // A row that is neither shown nor the window's own has a blank status and offers the reference
    // key.
    EXPECT_TRUE(other.referenceKey.isVisible());
}

TEST_F(SessionMapTest, InfoTextNamesModeBandsAndBypass)
{
    addInstances(2);
    auto& p = instance(1);
    const auto map = makeMap();
    auto& row = rowOf(*map, p);

    setBand(p, 0, zolt::shapeBell, 1000.0f, 3.0f);
    // The info text is rebuilt only by refresh, so each parameter change must be followed by a
    // refresh before the check.
    row.refresh();
    // A single band gives "BAND" in the singular, and the mode and count are separated by three
    // spaces.
    EXPECT_EQ(row.infoText, "ZERO LATENCY   1 BAND");

    setBand(p, 1, zolt::shapeBell, 200.0f, 3.0f);
    setBand(p, 2, zolt::shapeBell, 300.0f, 3.0f);
    // Setting the mode's normalised value to 1.0 selects its top choice, which reads as linear
    // phase.
    p.controller().parameters().getParameter("mode")->setValueNotifyingHost(1.0f);
    p.controller().parameters().getParameter("bypass")->setValueNotifyingHost(1.0f);
    row.refresh();
    EXPECT_EQ(row.infoText, "LINEAR PHASE   3 BANDS   BYPASSED");
}

TEST_F(SessionMapTest, RenameReachesTheInstanceAndRebuildsTheRows)
{
    addInstances(2);
    const auto map = makeMap();
    // Surrounding spaces are trimmed and the name is cut to 40 characters, so 50 padded n's become
    // 40.
    rowOf(*map, instance(1)).applyRename("   " + juce::String::repeatedString("n", 50) + "  ");
    EXPECT_EQ(instance(1).getInstanceName(), juce::String::repeatedString("n", 40));
    // The rename marks the rows dirty without rebuilding them. The rebuild waits for the next
    // timer tick.
    EXPECT_TRUE(map->rowsDirty);

    // The tick rebuilds the rows, and the now-named instance 1 sorts ahead of the unnamed instance
    // 0.
    map->timerCallback();
    EXPECT_FALSE(map->rowsDirty);
    EXPECT_EQ(map->rows[0]->instanceId, instance(1).controller().instanceId()) << "the named instance moves to the top";
}

TEST_F(SessionMapTest, RenameEditorEscapeKeepsTheNameAndReturnAppliesIt)
{
    addInstances(2);
    instance(1).setInstanceName("Drums");
    const auto map = makeMap();
    // The row is held by pointer. After the rebuild further down it is no longer used.
    auto* row = &rowOf(*map, instance(1));

    row->startRename();
    ASSERT_NE(row->renameEditor, nullptr);
    // The editor opens with the current name already filled in.
    EXPECT_EQ(row->renameEditor->getText(), "Drums");
    row->renameEditor->setText("Keys");
    // Escape drops the typed text and leaves the instance's name as it was.
    row->renameEditor->onEscapeKey();
    EXPECT_EQ(instance(1).getInstanceName(), "Drums");
    // The editor is deleted from a later message, so it stays alive until the loop runs.
    pumpMessages(20);
    EXPECT_EQ(row->renameEditor, nullptr) << "the editor goes on the next message";

    row->startRename();
    row->renameEditor->setText("  Keys  ");
    // Return trims "  Keys  " to "Keys" and applies it.
    row->renameEditor->onReturnKey();
    EXPECT_EQ(instance(1).getInstanceName(), "Keys");
    // Clearing the focus-loss handler stops a second rename from firing when the editor loses
    // focus as it goes away.
    EXPECT_EQ(row->renameEditor->onFocusLost, nullptr) << "the coming focus loss must not rename again";

    // A rebuild deletes the row with its editor before the pending deletion runs.
    map->timerCallback();
    // The rename dirtied the rows, so the tick rebuilds them and deletes the old row with its
    // editor. Pumping afterwards must not touch that editor, and two rows remain.
    pumpMessages(20);
    EXPECT_EQ(map->rows.size(), 2u);
}

TEST_F(SessionMapTest, DragEditsTheOtherInstanceWithOpenGesturesAndOneUndoStepThere)
{
    addInstances(2);
    auto& own = instance(0);
    auto& other = instance(1);
    setBand(other, 0, zolt::shapeBell, 1000.0f, 0.0f);
    const auto map = makeMap();
    auto& row = rowOf(*map, other);
    // Loads the instance's bands into the row, so bandPoint can find the screen point of band 0.
    row.syncFromInstance(other.controller());

    GestureCounter gestures;
    other.addListener(&gestures);
    const int ownEntries = own.controller().history().numEntries();
    const int otherEntries = other.controller().history().numEntries();

    const auto start = row.bandPoint(0);
    // Pressing on a band point opens two gestures on the edited instance, one for freq and one for
    // gain. They stay open until the release.
    row.mouseDown(mouseAt(row, start, left));
    EXPECT_EQ(gestures.begun, 2) << "freq and gain stay open for the drag";
    row.mouseDrag(mouseAt(row, start.translated(1.0f, -1.0f), left, start));
    // A move of 1 px each way stays within the 2 px threshold, so the values do not move.
    EXPECT_FLOAT_EQ(value(other, 0, "gain"), 0.0f) << "within the 2 px threshold nothing moves";
    // Dragging straight up 20 px raises the gain and leaves the frequency within 1 Hz.
    row.mouseDrag(mouseAt(row, start.translated(0.0f, -20.0f), left, start));
    EXPECT_GT(value(other, 0, "gain"), 1.0f);
    EXPECT_NEAR(value(other, 0, "freq"), 1000.0f, 1.0f);
    EXPECT_EQ(gestures.ended, 0);
    row.mouseUp(mouseAt(row, start.translated(0.0f, -20.0f), {}, start));
    other.removeListener(&gestures);

    EXPECT_EQ(gestures.ended, 2);
    // The whole drag becomes one undo entry, and it lands on the edited instance, not on the
    // window's own.
    EXPECT_EQ(other.controller().history().numEntries(), otherEntries + 1);
    EXPECT_EQ(own.controller().history().numEntries(), ownEntries) << "the window's own instance is untouched";
    EXPECT_EQ(map->lastEditedId, other.controller().instanceId());

    const float moved = value(other, 0, "gain");
    // Ctrl+Z on the map is sent to the instance recorded as lastEditedId, and Ctrl+Y redoes there.
    EXPECT_TRUE(map->keyPressed(juce::KeyPress('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FLOAT_EQ(value(other, 0, "gain"), 0.0f) << "Ctrl+Z undoes the instance edited last";
    EXPECT_TRUE(map->keyPressed(juce::KeyPress('y', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FLOAT_EQ(value(other, 0, "gain"), moved);
}

TEST_F(SessionMapTest, ShortDragAltClickAndOneAxisDrag)
{
    addInstances(2);
    auto& other = instance(1);
    setBand(other, 0, zolt::shapeBell, 1000.0f, 0.0f);
    const auto map = makeMap();
    auto& row = rowOf(*map, other);
    row.syncFromInstance(other.controller());
    const auto start = row.bandPoint(0);
    const int entries = other.controller().history().numEntries();

    row.mouseDown(mouseAt(row, start, left));
    // A 2 px move still counts as within the threshold, so the threshold is inclusive, and the
    // release commits nothing.
    row.mouseDrag(mouseAt(row, start.translated(2.0f, 0.0f), left, start));
    row.mouseUp(mouseAt(row, start.translated(2.0f, 0.0f), {}, start));
    EXPECT_EQ(other.controller().history().numEntries(), entries) << "a drag of 2 px commits nothing";
    EXPECT_FLOAT_EQ(value(other, 0, "freq"), 1000.0f);

    const juce::ModifierKeys altLeft(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    const auto altClick = [&]
    {
        row.mouseDown(mouseAt(row, start, altLeft));
        row.mouseUp(mouseAt(row, start, juce::ModifierKeys::altModifier, start));
    };
    // Each Alt-click switches the band's "on" flag as one undo entry. Two clicks bring it back to
    // on.
    altClick();
    EXPECT_FLOAT_EQ(value(other, 0, "on"), 0.0f);
    EXPECT_EQ(other.controller().history().numEntries(), entries + 1)
        << "Alt-click switches the band off as one undo step";
    altClick();
    EXPECT_FLOAT_EQ(value(other, 0, "on"), 1.0f);

    const int beforeDrag = other.controller().history().numEntries();
    row.mouseDown(mouseAt(row, start, altLeft));
    // With Alt held, a drag of equal size on both axes, here 10 px right and 10 px up, is locked
    // to the gain axis. Frequency stays put, the gain rises and the band stays on. The drag still
    // makes one entry.
    row.mouseDrag(mouseAt(row, start.translated(10.0f, -10.0f), altLeft, start));
    row.mouseUp(mouseAt(row, start.translated(10.0f, -10.0f), {}, start));
    EXPECT_NEAR(value(other, 0, "freq"), 1000.0f, 0.01f) << "Alt with equal offsets keeps the gain axis only";
    EXPECT_GT(value(other, 0, "gain"), 0.5f);
    EXPECT_FLOAT_EQ(value(other, 0, "on"), 1.0f) << "an Alt drag leaves the band on";
    EXPECT_EQ(other.controller().history().numEntries(), beforeDrag + 1);
}

TEST_F(SessionMapTest, WheelStepsOnCutsBellsAndGain)
{
    addInstances(2);
    auto& other = instance(1);
    // A low cut at slope 96, the step just below Brick Wall, which the wheel reaches as 99.
    setBand(other, 0, zolt::shapeLowCut, 100.0f, 0.0f, 96.0f);
    setBand(other, 1, zolt::shapeBell, 5000.0f, 0.0f);
    const auto map = makeMap();
    auto& row = rowOf(*map, other);
    row.syncFromInstance(other.controller());
    const auto cut = row.bandPoint(0);
    const auto bell = row.bandPoint(1);

    row.mouseWheelMove(mouseAt(row, cut), wheelSteps(1.0f));
    EXPECT_FLOAT_EQ(value(other, 0, "slope"), 99.0f) << "one step up from 96 is Brick Wall";
    row.mouseWheelMove(mouseAt(row, cut), wheelSteps(-1.0f));
    EXPECT_FLOAT_EQ(value(other, 0, "slope"), 96.0f) << "one step down from Brick Wall is 96";

    const int entries = other.controller().history().numEntries();
    // Three steps of -0.3 add up to only 0.9 of a notch, so the slope does not move and nothing is
    // committed.
    for (int i = 0; i < 3; ++i)
        row.mouseWheelMove(mouseAt(row, cut), wheelSteps(-0.3f));
    EXPECT_FLOAT_EQ(value(other, 0, "slope"), 96.0f) << "0.9 of a step changes nothing";
    EXPECT_EQ(other.controller().history().numEntries(), entries);
    // The fourth step brings the total to 1.2 notches, so one step down takes the slope from 96 to
    // 90.
    row.mouseWheelMove(mouseAt(row, cut), wheelSteps(-0.3f));
    EXPECT_FLOAT_EQ(value(other, 0, "slope"), 90.0f);

    row.mouseWheelMove(mouseAt(row, bell), wheelSteps(1.0f));
    // One notch up on a bell raises its Q from 1.00 to about 1.15.
    EXPECT_NEAR(value(other, 1, "q"), 1.15f, 0.01f);

    int zoomed = 0;
    // The factor is only checked when a zoom happens. The test also counts zooms, to tell a gain
    // step from a zoom.
    map->onZoom = [&](double, double factor)
    {
        ++zoomed;
        EXPECT_NEAR(factor, 0.82, 1e-9);
    };
    // Every notch of one gesture changes the gain of the band it began on, though the point leaves the pointer.
    juce::Time time(1000000);
    // Each notch carries a time stamp moved on by the given delay from a fixed start. This lets
    // the row tell the notches of one gesture apart from the start of a new one.
    const auto ctrlNotch = [&](juce::Point<float> at, int afterMs)
    {
        time += juce::RelativeTime::milliseconds(afterMs);
        const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), at,
                                     juce::ModifierKeys::commandModifier, juce::MouseInputSource::defaultPressure, 0.0f,
                                     0.0f, 0.0f, 0.0f, &row, &row, time, at, time, 1, false);
        row.mouseWheelMove(event, wheelSteps(1.0f));
    };
    // Twelve Ctrl notches 300 ms apart raise the gain from 0 to 6 dB, which is 0.5 dB a notch. As
    // the gain rises, the point moves up and away from the pointer.
    for (int i = 0; i < 12; ++i)
        ctrlNotch(bell, 300);
    EXPECT_FLOAT_EQ(value(other, 1, "gain"), 6.0f);
    EXPECT_EQ(row.bandAt(bell), -1) << "the point has left the pointer";
    EXPECT_EQ(zoomed, 0);

    // Moving the pointer ends the wheel gesture, so the next notch acts on whatever is now under
    // the pointer.
    row.mouseMove(mouseAt(row, bell.translated(20.0f, 0.0f)));
    row.mouseMove(mouseAt(row, bell));
    ctrlNotch(bell, 100);
    // At the old position there is no longer a point, so the notch zooms and leaves the gain at 6.
    EXPECT_EQ(zoomed, 1) << "after a movement of the pointer, what is under it: nothing";
    EXPECT_FLOAT_EQ(value(other, 1, "gain"), 6.0f);
    ctrlNotch({300.0f, 40.0f}, 2000);
    EXPECT_EQ(zoomed, 2) << "Ctrl + wheel away from the points zooms the display";
}

TEST_F(SessionMapTest, DoubleClickAddsBandsOrAsksToEditTheInstance)
{
    addInstances(2);
    auto& own = instance(0);
    auto& other = instance(1);
    setBand(own, 0, zolt::shapeBell, 1000.0f, 0.0f);
    setBand(other, 0, zolt::shapeBell, 1000.0f, 0.0f);
    const auto map = makeMap();
    std::vector<int> asked;
    map->onEditInstance = [&](int id) { asked.push_back(id); };

    auto& ownRow = rowOf(*map, own);
    ownRow.syncFromInstance(own.controller());
    // The map shows instance 0's view, so double-clicking on its own row does not ask to edit it.
    ownRow.mouseDoubleClick(mouseAt(ownRow, ownRow.bandPoint(0)));
    EXPECT_TRUE(asked.empty()) << "the view's own instance is already edited here";

    auto& row = rowOf(*map, other);
    row.syncFromInstance(other.controller());
    row.mouseDoubleClick(mouseAt(row, row.bandPoint(0)));
    // On another instance's row, a double-click on a band calls onEditInstance with that
    // instance's id.
    EXPECT_EQ(asked, std::vector<int>{other.controller().instanceId()});

    // The x position of 15 Hz, near the low end, where a double-click adds a low cut.
    const float x15 = row.frequencyToX(15.0);
    row.mouseDoubleClick(mouseAt(row, {x15, 10.0f}));
    // A double-click in the top 20 px of the row is ignored.
    EXPECT_FLOAT_EQ(value(other, 1, "used"), 0.0f) << "the top 20 px add nothing";

    row.mouseDoubleClick(mouseAt(row, {x15, 60.0f}));
    // The new band goes into the next free slot: band 1 here, then 2 and 3 in the steps below.
    EXPECT_FLOAT_EQ(value(other, 1, "used"), 1.0f);
    EXPECT_EQ(static_cast<int>(value(other, 1, "shape")), zolt::shapeLowCut);
    EXPECT_FLOAT_EQ(value(other, 1, "gain"), 0.0f);

    row.mouseDoubleClick(mouseAt(row, {row.frequencyToX(18000.0), 60.0f}));
    // Near the top of the range a double-click adds a high cut.
    EXPECT_EQ(static_cast<int>(value(other, 2, "shape")), zolt::shapeHighCut);

    row.mouseDoubleClick(mouseAt(row, {row.frequencyToX(300.0), row.plot.getY() + 5.0f}));
    EXPECT_EQ(static_cast<int>(value(other, 3, "shape")), zolt::shapeBell);
    // In the middle of the range it adds a bell, with its gain taken from the click height. Just
    // under the top of the plot this is more than 5 dB.
    EXPECT_GT(value(other, 3, "gain"), 5.0f) << "a bell takes its gain from the height";

    for (int b = 4; b < zolt::numBands; ++b)
        zolt::setBandValue(other.controller().parameters(), b, "used", 1.0f);
    const int entries = other.controller().history().numEntries();
    row.mouseDoubleClick(mouseAt(row, {row.frequencyToX(50.0), 60.0f}));
    EXPECT_EQ(other.controller().history().numEntries(), entries) << "with every band in use nothing is added";
}

TEST_F(SessionMapTest, KeysOfTheMap)
{
    addInstances(2);
    auto& other = instance(1);
    setBand(other, 0, zolt::shapeBell, 1000.0f, 0.0f);
    const auto map = makeMap();
    int closed = 0;
    map->onClose = [&] { ++closed; };

    const auto ctrl = juce::ModifierKeys::commandModifier;
    struct Case
    {
        const char* why;
        juce::KeyPress key;
        bool consumed;
    };
    // Each case pairs a key with whether the map consumes it. Unconsumed keys go on to the rest of
    // the window.
    const Case cases[] = {
        {"Escape closes", juce::KeyPress(juce::KeyPress::escapeKey), true},
        {"Ctrl+Z before any edit goes on", juce::KeyPress('z', ctrl, 0), false},
        {"Ctrl+Y before any edit goes on", juce::KeyPress('y', ctrl, 0), false},
        {"Tab is kept from the display", juce::KeyPress(juce::KeyPress::tabKey), true},
        {"Left", juce::KeyPress(juce::KeyPress::leftKey), true},
        {"Right", juce::KeyPress(juce::KeyPress::rightKey), true},
        {"B", juce::KeyPress('b'), true},
        {"Ctrl+A", juce::KeyPress('a', ctrl, 0), true},
        {"Ctrl+C", juce::KeyPress('c', ctrl, 0), true},
        {"Ctrl+D", juce::KeyPress('d', ctrl, 0), true},
        {"Ctrl+V", juce::KeyPress('v', ctrl, 0), true},
        {"Ctrl+S goes on", juce::KeyPress('s', ctrl, 0), false},
        {"Ctrl+B goes on", juce::KeyPress('b', ctrl, 0), false},
        {"another key goes on", juce::KeyPress('x'), false},
        {"Up without a hovered point", juce::KeyPress(juce::KeyPress::upKey), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map->keyPressed(c.key), c.consumed) << c.why;
    // Only the Escape case calls onClose, so it runs exactly once.
    EXPECT_EQ(closed, 1);

    auto& row = rowOf(*map, other);
    row.syncFromInstance(other.controller());
    // Hovering a band point selects it for the arrow and Delete keys and fills the readout.
    row.mouseMove(mouseAt(row, row.bandPoint(0)));
    ASSERT_EQ(row.hoverBand, 0);
    EXPECT_EQ(row.readoutText, "BAND 1   BELL   1.00 kHz   0.0 dB   Q 1.00");

    const int entries = other.controller().history().numEntries();
    map->keyPressed(juce::KeyPress(juce::KeyPress::upKey));
    // Up adds 0.5 dB to the hovered band.
    EXPECT_NEAR(value(other, 0, "gain"), 0.5f, 1e-4f);
    map->keyPressed(juce::KeyPress(juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0));
    // Shift+Down takes away a finer 0.1 dB, so 0.5 becomes 0.4. Each key press is its own undo
    // entry.
    EXPECT_NEAR(value(other, 0, "gain"), 0.4f, 1e-4f);
    EXPECT_EQ(other.controller().history().numEntries(), entries + 2);

    map->keyPressed(juce::KeyPress(juce::KeyPress::deleteKey));
    // Delete frees the band, resets its gain to 0 and clears the hover. It also makes one undo
    // entry.
    EXPECT_FLOAT_EQ(value(other, 0, "used"), 0.0f);
    EXPECT_FLOAT_EQ(value(other, 0, "gain"), 0.0f);
    EXPECT_EQ(row.hoverBand, -1);
    EXPECT_EQ(other.controller().history().numEntries(), entries + 3);
}

TEST_F(SessionMapTest, OverlapAndReferenceKeysToggle)
{
    addInstances(2);
    auto& own = instance(0);
    auto& other = instance(1);
    const auto map = makeMap();
    int overlap = 0;
    // The callbacks stand in for the owner of the overlap source. The key's lit state is read back
    // through getOverlapSource.
    map->onSetOverlapSource = [&](int source) { overlap = source; };
    map->getOverlapSource = [&] { return overlap; };
    auto& row = rowOf(*map, other);

    // The first click makes this instance the overlap source. The second sets it back to 0 and the
    // key goes dark.
    row.overlapKey.onClick();
    EXPECT_EQ(overlap, other.controller().instanceId());
    EXPECT_TRUE(row.overlapKey.lit);
    row.overlapKey.onClick();
    EXPECT_EQ(overlap, 0);
    EXPECT_FALSE(row.overlapKey.lit);

    // The reference key sets the tone matcher of the shown instance, instance 0 here, to follow
    // the other instance. A second click returns it to the side chain.
    row.referenceKey.onClick();
    EXPECT_EQ(own.controller().toneMatcher().source, zolt::ToneMatcher::otherInstance);
    EXPECT_EQ(own.controller().toneMatcher().instanceId, other.controller().instanceId());
    EXPECT_TRUE(row.referenceKey.lit);
    row.referenceKey.onClick();
    EXPECT_EQ(own.controller().toneMatcher().source, zolt::ToneMatcher::sideChain);
    EXPECT_FALSE(row.referenceKey.lit);
}

TEST_F(SessionMapTest, AClosedInstanceEndsItsDragAndLeavesTheList)
{
    addInstances(3);
    auto& other = instance(2);
    setBand(other, 0, zolt::shapeBell, 1000.0f, 0.0f);
    const auto map = makeMap();
    map->timerCallback();
    auto& row = rowOf(*map, other);
    row.syncFromInstance(other.controller());

    GestureCounter gestures;
    other.addListener(&gestures);
    const auto start = row.bandPoint(0);
    row.mouseDown(mouseAt(row, start, left));
    row.mouseDrag(mouseAt(row, start.translated(0.0f, -20.0f), left, start));
    ASSERT_GT(gestures.begun, gestures.ended) << "the drag is under way";
    // Removing the instance closes the open gestures, so begins and ends match again.
    map->instanceRemoved(other.controller().instanceId());
    EXPECT_EQ(gestures.ended, gestures.begun);
    other.removeListener(&gestures);

    const int id = other.controller().instanceId();
    // Destroys the last processor, instance 2. Its row stays in the map until the next tick.
    instances.pop_back();
    // Until the next tick the row stays, and every action on it does nothing.
    row.mouseUp(mouseAt(row, start, {}, start));
    row.mouseDoubleClick(mouseAt(row, {200.0f, 60.0f}));
    row.mouseWheelMove(mouseAt(row, start), wheelSteps(1.0f));
    row.tick(0.02);
    // On the row of a closed instance, refresh reports no change, and the earlier actions on it
    // did nothing.
    EXPECT_FALSE(row.refresh());
    // The drag never committed, so Ctrl+Z has nothing to undo and is not consumed.
    EXPECT_EQ(map->keyPressed(juce::KeyPress('z', juce::ModifierKeys::commandModifier, 0)), false);

    // The tick drops the row of the closed instance and leaves the other two.
    map->timerCallback();
    ASSERT_EQ(map->rows.size(), 2u);
    for (auto& r : map->rows)
        EXPECT_NE(r->instanceId, id);
}

TEST_F(SessionMapTest, CurveFollowsTheBandsAndSplitsLeftAndRight)
{
    addInstances(2);
    auto& other = instance(1);
    setBand(other, 0, zolt::shapeBell, 1000.0f, 6.0f);
    const auto map = makeMap();
    auto& row = rowOf(*map, other);
    row.syncFromInstance(other.controller());

    // The curve is sampled at 300 points across the plot, in dB.
    ASSERT_EQ(row.curve.size(), 300u);
    const auto peak = std::max_element(row.curve.begin(), row.curve.end());
    EXPECT_NEAR(*peak, 6.0f, 0.1f);
    // The sample index maps to x by area.x plus index times width over 299, so sample 0 is at the
    // left edge and sample 299 at the right. The peak's x is turned back into a frequency and
    // checked within 0.05 octave of 1 kHz.
    const double peakHz =
        row.xToFrequency(row.area.getX() + static_cast<float>(peak - row.curve.begin()) * row.area.getWidth() / 299.0f);
    EXPECT_NEAR(std::log2(peakHz / 1000.0), 0.0, 0.05);
    EXPECT_FALSE(row.hasSplit);

    // Place value 1 puts band 0 on the left channel.
    zolt::setBandValue(other.controller().parameters(), 0, "place", 1.0f); // Left
    setBand(other, 1, zolt::shapeBell, 100.0f, -6.0f);
    // Place value 2 puts band 1 on the right, so the row keeps two curves.
    zolt::setBandValue(other.controller().parameters(), 1, "place", 2.0f); // Right
    row.syncFromInstance(other.controller());
    EXPECT_TRUE(row.hasSplit);
    EXPECT_NEAR(*std::max_element(row.curve.begin(), row.curve.end()), 6.0f, 0.1f);
    // The left curve holds only the +6 dB bell and the right curve only the -6 dB one.
    EXPECT_GT(*std::min_element(row.curve.begin(), row.curve.end()), -0.1f);
    EXPECT_NEAR(*std::min_element(row.rightCurve.begin(), row.rightCurve.end()), -6.0f, 0.1f);
    EXPECT_LT(*std::max_element(row.rightCurve.begin(), row.rightCurve.end()), 0.1f);

    juce::Image image(juce::Image::ARGB, 600, 424, true);
    juce::Graphics g(image);
    map->paintEntireComponent(g, false);
    // Painting catches the painted version up with the view version.
    EXPECT_EQ(row.paintedVersion, row.viewVersion);
}

TEST_F(SessionMapTest, RangeGrowsAtOnceAndShrinksAfterItFitted)
{
    addInstances(2);
    auto& other = instance(1);
    setBand(other, 0, zolt::shapeBell, 1000.0f, 4.0f);
    ShownMap map(instance(0).controller(), instance(0).controller().instanceId());
    map.setSize(600, 424);
    auto& row = rowOf(map, other);
    row.tick(0.0);
    // The gains seen here map to ranges of 6, 12 and 30 dB: 4 dB fits in 6, 6.5 needs 12 and 20
    // needs 30. The first range is set without animation.
    EXPECT_DOUBLE_EQ(row.range, 6.0) << "the first range is taken at once";

    zolt::setBandValue(other.controller().parameters(), 0, "gain", 6.5f);
    row.tick(0.0);
    EXPECT_DOUBLE_EQ(row.rangeTarget, 12.0);
    EXPECT_DOUBLE_EQ(row.range, 6.0) << "the move is animated";
    // Half of the 0.35 s move lands between the two ranges, and the rest reaches 12.
    row.tick(0.175);
    EXPECT_GT(row.range, 6.0);
    EXPECT_LT(row.range, 12.0);
    row.tick(0.175);
    EXPECT_DOUBLE_EQ(row.range, 12.0);

    zolt::setBandValue(other.controller().parameters(), 0, "gain", 5.0f);
    row.tick(0.0);
    // A smaller range is first held as pending rather than becoming the target.
    EXPECT_DOUBLE_EQ(row.pendingRange, 6.0);
    row.tick(0.5);
    // After 0.5 s the wait is not over, and after 0.61 s it is past 0.6 s, so the target drops to
    // 6 and the range then animates down.
    EXPECT_DOUBLE_EQ(row.rangeTarget, 12.0) << "the smaller range waits 0.6 s";
    row.tick(0.11);
    EXPECT_DOUBLE_EQ(row.rangeTarget, 6.0);
    row.tick(0.35);
    EXPECT_DOUBLE_EQ(row.range, 6.0);

    // A map that is not on screen jumps.
    const auto hidden = makeMap();
    auto& still = rowOf(*hidden, other);
    still.tick(0.0);
    zolt::setBandValue(other.controller().parameters(), 0, "gain", 20.0f);
    still.tick(0.0);
    // This map uses the plain SessionMap, which is not on screen, so 20 dB jumps straight to a 30
    // dB range.
    EXPECT_DOUBLE_EQ(still.range, 30.0);
}

TEST_F(SessionMapTest, LongNamesAreCutToTheirWidth)
{
    addInstances(2);
    instance(1).setInstanceName(juce::String::repeatedString("W", 40));
    const auto map = makeMap();
    const auto& cut = rowOf(*map, instance(1)).nameKey.getText();
    // Forty W's do not fit the key, so the name is cut and ends in "~".
    EXPECT_TRUE(cut.endsWith("~"));
    EXPECT_LT(cut.length(), 40);
    EXPECT_GE(cut.length(), 4);
}

} // namespace

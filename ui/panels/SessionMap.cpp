/*
 * Lists the instances the controller reports, one Row each, in a scrolling viewport below a fixed
 * header, and routes keys and hub notifications to those rows. Hub notifications only mark the
 * list dirty. A 250 ms timer then rebuilds it, and it also rebuilds when any row can no longer
 * find its instance. The display drives the map each frame through displayFrame, which passes the
 * frequency view and analyser range to every row and ticks only the rows in view. Key edits act on
 * the first row with a band under the mouse, while undo and redo go to the history of the instance
 * whose id is in lastEditedId.
 */
#include "ui/panels/SessionMap.h"

#include "core/InstanceController.h"
#include "core/SettingsHistory.h"
#include "ui/panels/SessionMapRow.h"
#include "ui/widgets/Fonts.h"

#include <algorithm>

namespace zolt
{

namespace
{

// Height of the title strip; the viewport starts below it, and paint uses it to find where the
// list ends.
constexpr int headerHeight = 24;
// Rows never get shorter than this; when they cannot all fit, the content grows taller than the
// viewport and scrolls.
constexpr int minimumRowHeight = 76;
constexpr int maximumRowHeight = 150;

juce::Font titleFont()
{
    return zolt::ui::makeFont(8.5f, 3, 0.15f);
}

juce::Colour white(int alpha)
{
    return juce::Colours::white.withAlpha(static_cast<juce::uint8>(alpha));
}

} // namespace

const juce::String& SessionMap::rowHelpText()
{
    // Built once on first use and shared by every row as its tooltip; collectTexts also reports
    // it.
    static const juce::String text(
        "Drag a point: frequency and gain (Shift: fine, Alt: one axis). Wheel on a point: Q, or the slope of a cut; "
        "Ctrl + wheel: gain. Up / Down: gain of the point under the mouse, Delete removes it. Alt-click: band on or "
        "off. Double-click: add a band; on a point: edit this instance here. Elsewhere, Ctrl + wheel zooms and "
        "Shift + wheel moves along the frequencies.");
    return text;
}

SessionMap::SessionMap(InstanceController& shownInstance, int windowId)
    : controller(shownInstance), hub(shownInstance.hub()), windowInstanceId(windowId)
{
    // paint fills every pixel with a solid colour, so marking the map opaque lets JUCE skip
    // whatever lies behind it.
    setOpaque(true);
    // false: the viewport does not own content, which is a member of the map.
    viewport.setViewedComponent(&content, false);
    // No bars, but the wheel still scrolls; drags belong to the rows, which edit with them.
    viewport.setScrollBarsShown(false, false, true, false);
    viewport.setScrollOnDragMode(juce::Viewport::ScrollOnDragMode::never);
    addAndMakeVisible(viewport);

    // Without a hub no notifications arrive, and the list changes only when a row's refresh fails
    // in the timer.
    if (hub != nullptr)
        hub->addListener(this);
    rebuildRows();
    startTimer(250);
}

// The timer and hub listener go first, so no callback reaches rows while they are destroyed.
// Clearing rows runs each Row's destructor, which ends its open gestures, before any member of the
// map is destroyed.
SessionMap::~SessionMap()
{
    stopTimer();
    if (hub != nullptr)
        hub->removeListener(this);
    rows.clear();
}

void SessionMap::rebuildRows()
{
    // Destroying the old rows discards their per-row state, such as range animation, hover and
    // drag.
    rows.clear();

    struct Entry
    {
        InstanceController* instance;
        bool named;
        // The name is taken once per entry, so the sort does not ask each instance again.
        juce::String name;
    };
    std::vector<Entry> entries;
    for (auto* instance : controller.instances())
        if (instance != nullptr)
            entries.push_back({instance, instance->hasName(), instance->displayName()});

    // Named instances come first, then natural, case-insensitive name order, so "Bass 2" sorts
    // before "Bass 10". Being stable, equal entries keep the controller's order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b)
                     {
                         if (a.named != b.named)
                             return a.named;
                         return a.name.compareNatural(b.name, false) < 0;
                     });

    for (const auto& entry : entries)
    {
        // A row keeps only the instance id and looks the instance up whenever it needs it.
        auto row = std::make_unique<Row>(*this, entry.instance->instanceId());
        content.addAndMakeVisible(*row);
        rows.push_back(std::move(row));
    }

    // Cleared before layout, so a notification arriving afterwards marks the list dirty again.
    rowsDirty = false;
    layoutRows();
    repaint();
}

void SessionMap::layoutRows()
{
    // std::max keeps the viewport height at zero or more when the map is shorter than its header.
    viewport.setBounds(0, headerHeight, getWidth(), std::max(0, getHeight() - headerHeight));

    const int n = static_cast<int>(rows.size());
    const int available = viewport.getHeight();
    // Rows share the height, capped at 150 px. For example, 300 px with 3 rows gives 100 each, and
    // with 2 rows gives 150. With 5 rows the share is 60, below 76, so rows are 76 px and the 380
    // px content scrolls. With no rows, the content height is 0.
    const int shared = n > 0 ? available / n : 0;
    const int rowHeight = shared >= minimumRowHeight ? std::min(shared, maximumRowHeight) : minimumRowHeight;

    // The content is as wide as the viewport, so there is never anything to scroll sideways.
    content.setSize(viewport.getWidth(), n * rowHeight);
    for (int i = 0; i < n; ++i)
        rows[static_cast<std::size_t>(i)]->setBounds(0, i * rowHeight, content.getWidth(), rowHeight);
}

void SessionMap::resized()
{
    layoutRows();
}

void SessionMap::setViewRange(double minHz, double maxHz, double analyzerRangeDb)
{
    // Rows are touched only when a value really changed. Bumping viewVersion makes each row redraw
    // its cached curve layer.
    if (minHz == viewMin && maxHz == viewMax && analyzerRangeDb == analyzerRange)
        return;
    viewMin = minHz;
    viewMax = maxHz;
    analyzerRange = analyzerRangeDb;
    for (auto& row : rows)
    {
        ++row->viewVersion;
        row->repaint();
    }
}

void SessionMap::displayFrame(double minHz, double maxHz, double analyzerRangeDb, double seconds)
{
    // The range is set first, so rows ticked in this frame already use the new view.
    setViewRange(minHz, maxHz, analyzerRangeDb);
    tickRows(seconds);
}

void SessionMap::tickRows(double seconds)
{
    // The view area is in content coordinates, the same space as the row bounds. Rows scrolled out
    // of sight are not ticked, so their spectrum, curve sync and range animation pause.
    const auto visible = viewport.getViewArea();
    for (auto& row : rows)
        if (row->getBounds().intersects(visible))
            row->tick(seconds);
}

void SessionMap::timerCallback()
{
    // A rebuild makes fresh rows that refresh in their constructors, so nothing more is needed on
    // this tick.
    if (rowsDirty)
    {
        rebuildRows();
        return;
    }
    for (auto& row : rows)
        if (!row->refresh())
        {
            rebuildRows();
            return;
        }
}

void SessionMap::instancesChanged()
{
    // Only flags the list; the next timer call rebuilds it, so a burst of notifications costs a
    // single rebuild.
    rowsDirty = true;
}

void SessionMap::instanceRemoved(int id)
{
    // The instance is about to be destroyed: a drag on its row must not leave a gesture open on it.
    for (auto& row : rows)
        if (row->instanceId == id)
        {
            // With hover and drag cleared, hoveredRow skips this row, and key edits cannot reach
            // the instance before the rebuild removes the row.
            row->endGestures();
            row->hoverBand = -1;
            row->dragBand = -1;
        }
    rowsDirty = true;
}

SessionMap::Row* SessionMap::hoveredRow() const
{
    // Returns the first row in display order, which is the sorted order from rebuildRows.
    for (const auto& row : rows)
        if (row->hoverBand >= 0)
            return row.get();
    return nullptr;
}

bool SessionMap::keyPressed(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();
    const bool ctrl = mods.isCommandDown();
    const bool shift = mods.isShiftDown();
    // Upper-cased so that the letter tests below match with or without Shift or Caps Lock.
    const auto letter = static_cast<int>(juce::CharacterFunctions::toUpperCase(static_cast<juce::juce_wchar>(code)));

    if (code == juce::KeyPress::escapeKey)
    {
        // Escape is always consumed, even when no onClose is set.
        if (onClose)
            onClose();
        return true;
    }

    if (ctrl && (letter == 'Z' || letter == 'Y'))
    {
        // Ctrl+Z undoes, while Ctrl+Shift+Z and Ctrl+Y redo. With no last-edited instance, or one
        // that is gone, false lets the key travel up to the parent.
        auto* instance = lastEditedId > 0 ? controller.find(lastEditedId) : nullptr;
        if (instance == nullptr)
            return false;
        if (letter == 'Z' && !shift)
            instance->history().undo();
        else
            instance->history().redo();
        return true;
    }

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        // 0.5 dB per press, 0.1 dB with Shift. The key is consumed even when no band is hovered.
        const double step = shift ? 0.1 : 0.5;
        nudgeHoveredGain(code == juce::KeyPress::upKey ? step : -step);
        return true;
    }

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        deleteHoveredBand();
        return true;
    }

    // Tab and the left and right arrows are swallowed with no action.
    if (code == juce::KeyPress::tabKey || code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
        return true;

    // Kept from the display underneath, which would act on its own bands while the map covers them.
    if (ctrl)
        return letter == 'A' || letter == 'C' || letter == 'D' || letter == 'V';

    // Without Ctrl only B is held back; every other key returns false and travels up to the
    // parent.
    return letter == 'B';
}

void SessionMap::nudgeHoveredGain(double stepDb)
{
    auto* row = hoveredRow();
    if (row == nullptr)
        return;
    auto* instance = row->findInstance();
    // No key edit while this row is dragging a band, so the two edits do not fight.
    if (instance == nullptr || row->dragBand >= 0)
        return;

    // Syncs first, because the snapshot may be stale: rows outside the view are not ticked.
    row->syncFromInstance(*instance);
    const auto& band = row->snapshot.bands[static_cast<std::size_t>(row->hoverBand)];
    if (!band.used || !shapeHasGain(band.shape))
        return;
    // Stepping is clamped to ±30 dB; for example, 29.8 dB plus an Up press gives 30.
    row->setBandParameter(*instance, row->hoverBand, "gain", std::clamp(band.gain + stepDb, -30.0, 30.0));
    row->commitEdit(*instance);
}

void SessionMap::deleteHoveredBand()
{
    auto* row = hoveredRow();
    if (row == nullptr)
        return;
    auto* instance = row->findInstance();
    if (instance == nullptr || row->dragBand >= 0)
        return;

    // The band no longer exists, so hover is cleared, and the readout is updated so it stops
    // describing the removed band.
    row->resetBand(*instance, row->hoverBand);
    row->setHoverBand(-1);
    row->commitEdit(*instance);
    row->updateReadout();
}

void SessionMap::mouseDown(const juce::MouseEvent&)
{
    // Taking focus on a click lets keyPressed receive the keys that follow.
    grabKeyboardFocus();
}

void SessionMap::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    // Swallowed: the display underneath must not zoom or edit while the map covers it.
}

void SessionMap::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff050607));

    const auto font = titleFont();
    g.setFont(font);
    constexpr int baseline = 15;

    g.setColour(white(0xF2));
    g.drawSingleLineText("SESSION MAP", 8, baseline);

    const int n = static_cast<int>(rows.size());
    // The instance count starts 26 px after the measured width of the title.
    const int titleWidth = juce::roundToInt(zolt::ui::textWidth(font, "SESSION MAP"));
    g.setColour(white(0x9E));
    g.drawSingleLineText(juce::String(n) + (n == 1 ? " INSTANCE" : " INSTANCES") + " OF ZOLT IN THIS SESSION",
                         titleWidth + 26, baseline);

    g.setColour(white(0x80));
    // With right justification, x marks where the text ends, 8 px from the right edge.
    g.drawSingleLineText("DRAG A POINT TO ADJUST IT   CLICK A NAME TO RENAME IT", getWidth() - 8, baseline,
                         juce::Justification::right);

    // listEnd is the bottom of the rows in map coordinates. The hint shows only when more than 40
    // px stay free below them; an overflowing list makes this negative.
    const int listEnd = content.getHeight() + headerHeight;
    if (getHeight() - listEnd > 40)
        g.drawText("EACH ZOLT OPENED ON ANOTHER TRACK APPEARS HERE", 0, listEnd, getWidth(), getHeight() - listEnd,
                   juce::Justification::centred, false);
}

void SessionMap::paintOverChildren(juce::Graphics& g)
{
    const int contentHeight = content.getHeight();
    const int viewHeight = viewport.getHeight();
    // A thumb is drawn only when the content is taller than the viewport.
    if (contentHeight <= viewHeight || contentHeight <= 0 || viewHeight <= 0)
        return;

    // Thumb position and size are proportional. For example, with content 600, view 300 and scroll
    // 150, the thumb starts 75 px below the viewport top and is 300 × 300 / 600 = 150 px tall.
    const float top = static_cast<float>(viewport.getY()) + static_cast<float>(viewport.getViewPositionY()) /
                                                                static_cast<float>(contentHeight) *
                                                                static_cast<float>(viewHeight);
    const float height =
        static_cast<float>(viewHeight) * static_cast<float>(viewHeight) / static_cast<float>(contentHeight);
    g.setColour(white(0x59));
    g.fillRoundedRectangle(static_cast<float>(getWidth() - 3), top, 2.0f, height, 1.0f);
}

void SessionMap::collectTexts(juce::StringArray& out)
{
    // Every fixed string the map and its rows may draw, including singular and plural forms and
    // the status words. collectTexts gathers them together with each row's current texts.
    out.addArray({"SESSION MAP", "INSTANCE", "INSTANCES", "OF ZOLT IN THIS SESSION",
                  "DRAG A POINT TO ADJUST IT   CLICK A NAME TO RENAME IT",
                  "EACH ZOLT OPENED ON ANOTHER TRACK APPEARS HERE", "THIS WINDOW", "EDITING", "BYPASSED",
                  "ZERO LATENCY", "ANALOG PHASE", "LINEAR PHASE", "BAND", "BANDS", "OFF"});
    out.add(rowHelpText());
    for (auto& row : rows)
        row->collectTexts(out);
}

} // namespace zolt

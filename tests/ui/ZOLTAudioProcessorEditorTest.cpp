// The editor: size and scale from the "UI" tree, the host's resizing, the size menu, key forwarding, editing
// another instance, and the window name read from the host window title.
#include "ui/ZOLTAudioProcessorEditor.h"
#include "core/ZOLTAudioProcessor.h"
#include "support/DispatchMessages.h"
#include "ui/FullScreenWindow.h"
#include "ui/MainView.h"
#include "ui/OnScreen.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <new>

namespace
{

// Takes ownership of the editor that createEditor returns and casts it down to the concrete
// editor, so tests can reach members the base class lacks; this relies on createEditor building a
// ZOLTAudioProcessorEditor.
std::unique_ptr<ZOLTAudioProcessorEditor> makeEditor(ZOLTAudioProcessor& p)
{
    return std::unique_ptr<ZOLTAudioProcessorEditor>(static_cast<ZOLTAudioProcessorEditor*>(p.createEditor()));
}

// Counts the hub's instancesChanged calls, so a test can check how many times a change of window
// name was announced.
struct HubCounter : zolt::InstanceHub::Listener
{
    int changes = 0;
    void instancesChanged() override { ++changes; }
};

} // namespace

// Each case clears the "UI" tree of the same processor, writes only the properties it gives and
// builds a fresh editor. The expected size is the chosen entry's base size times the scale. For
// example, Large 1320 x 780 at 1.5 gives 1980 x 1170, and size 7 with scale 5 clamps to Large at
// 2, giving 2640 x 1560.
TEST(ZOLTAudioProcessorEditor, SizeFollowsTheStoredSizeAndScale)
{
    struct Case
    {
        const char* why;
        juce::var size, scale;
        int width, height;
    };
    // A void var marks a property the case leaves out of the tree, unlike one stored with a value.
    const juce::var absent;
    const Case cases[] = {
        {"nothing stored: medium at scale 1", absent, absent, 1100, 660},
        {"small", 0, 1.0, 1000, 600},
        {"large", 2, 1.0, 1320, 780},
        {"large at scale 1.5", 2, 1.5, 1980, 1170},
        {"a size above the list is large, a scale above 2 is 2", 7, 5.0, 2640, 1560},
        {"a size below the list is small, a scale below 0.85 is 0.85", -3, 0.1, 850, 510},
        {"a scale that is not a number counts as absent", 1, std::numeric_limits<double>::quiet_NaN(), 1100, 660},
        {"an infinite scale counts as absent", 0, std::numeric_limits<double>::infinity(), 1000, 600},
    };

    ZOLTAudioProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // Clearing first stops the previous case's properties, and anything the previous editor
        // stored, from reaching this one.
        p.controller().uiState().removeAllProperties(nullptr);
        if (!c.size.isVoid())
            p.controller().uiState().setProperty("size", c.size, nullptr);
        if (!c.scale.isVoid())
            p.controller().uiState().setProperty("scale", c.scale, nullptr);
        const std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());
        EXPECT_EQ(editor->getWidth(), c.width);
        EXPECT_EQ(editor->getHeight(), c.height);
    }
}

// Listener counts are compared with those of the processor without an editor, both on the own view
// and while another instance is edited, since editing adds a view with listeners of its own.
TEST(ZOLTAudioProcessorEditor, ListensToTheHubOnlyWhileItLives)
{
    ZOLTAudioProcessor p, other;
    const int withoutEditor = p.controller().hub()->getNumListeners();
    for (const bool editing : {false, true})
    {
        SCOPED_TRACE(editing ? "while editing another instance" : "showing its own instance");
        {
            // The editor lives only in this block, so it is destroyed before the count is checked
            // again.
            const auto editor = makeEditor(p);
            if (editing)
                editor->editInstance(other.controller().instanceId());
            EXPECT_EQ(editor->getEditedView() != nullptr, editing);
            EXPECT_GT(p.controller().hub()->getNumListeners(), withoutEditor);
            // Notifying while the editor lives makes its listeners run at least once before they
            // must be gone.
            p.controller().hub()->notifyChanged();
        }
        EXPECT_EQ(p.controller().hub()->getNumListeners(), withoutEditor)
            << "every listener of the editor and its views is gone";
    }
}

// Only a title that starts with the exact, case-sensitive "ZOLT/" gives a name, which is the rest
// trimmed; any other title gives an empty name.
TEST(ZOLTAudioProcessorEditor, WindowNameFromHostTitle)
{
    struct Case
    {
        const char* title;
        const char* name;
    };
    const Case cases[] = {
        {"ZOLT/Lead Vocal", "Lead Vocal"}, {"ZOLT/  Bass  ", "Bass"}, {"ZOLT/", ""}, {"zolt/Lower Case", ""},
        {"Host - ZOLT/Not At Start", ""},  {"ZOLT - Insert 1", ""},   {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZOLTAudioProcessorEditor::windowNameFromTitle(c.title), c.name) << c.title;

    // Fifty characters follow the prefix; cutting to 40 leaves "abcd " eight times, and trimming
    // drops the last space, leaving 39.
    const auto long50 = "ZOLT/" + juce::String::repeatedString("abcd ", 10);
    EXPECT_EQ(ZOLTAudioProcessorEditor::windowNameFromTitle(long50), juce::String::repeatedString("abcd ", 8).trim())
        << "cut to 40 characters, then trimmed";
}

// The limits are the stored entry's base size at scales 0.85 and 2. For example, Small 1000 x 600
// gives 850 x 510 and 2000 x 1200, and the aspect ratio is fixed to base width over base height.
TEST(ZOLTAudioProcessorEditor, ConstructionStoresSizeAndScaleAndSetsTheLimits)
{
    struct Case
    {
        int size;
        int minW, minH, maxW, maxH;
        double ratio;
    };
    const Case cases[] = {
        {0, 850, 510, 2000, 1200, 1000.0 / 600.0},
        {1, 935, 561, 2200, 1320, 1100.0 / 660.0},
        {2, 1122, 663, 2640, 1560, 1320.0 / 780.0},
    };
    ZOLTAudioProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        p.controller().uiState().removeAllProperties(nullptr);
        p.controller().uiState().setProperty("size", c.size, nullptr);
        const auto editor = makeEditor(p);
        // Building the editor writes back the size it used, and a scale of 1.0 when none was
        // stored.
        EXPECT_EQ(p.controller().uiState().getProperty("size"), juce::var(c.size));
        EXPECT_EQ(static_cast<double>(p.controller().uiState().getProperty("scale")), 1.0);
        auto* constrainer = editor->getConstrainer();
        ASSERT_NE(constrainer, nullptr);
        EXPECT_EQ(constrainer->getMinimumWidth(), c.minW);
        EXPECT_EQ(constrainer->getMinimumHeight(), c.minH);
        EXPECT_EQ(constrainer->getMaximumWidth(), c.maxW);
        EXPECT_EQ(constrainer->getMaximumHeight(), c.maxH);
        EXPECT_DOUBLE_EQ(constrainer->getFixedAspectRatio(), c.ratio);
        EXPECT_TRUE(editor->isResizable());
        EXPECT_EQ(editor->getMainView().sizeKey.getText(), "100%");
    }
}

// Resizing Medium to 1500 x 900 gives a scale of 1500 / 1100, about 1.364, shown as 136%. The view
// keeps its unscaled 1100 x 660 bounds and is enlarged by its transform, whose vertical factor 900
// / 660 is the same number.
TEST(ZOLTAudioProcessorEditor, HostResizeSetsTheScaleFromTheWidth)
{
    ZOLTAudioProcessor p;
    const auto editor = makeEditor(p);
    editor->setSize(1500, 900);

    EXPECT_NEAR(editor->getScaleFactor(), 1500.0f / 1100.0f, 1e-6);
    EXPECT_NEAR(static_cast<double>(p.controller().uiState().getProperty("scale")), 1500.0 / 1100.0, 1e-6);
    auto& view = editor->getMainView();
    EXPECT_EQ(view.sizeKey.getText(), "136%");
    EXPECT_EQ(view.getBounds(), juce::Rectangle<int>(0, 0, 1100, 660));
    EXPECT_NEAR(view.getTransform().mat00, 1500.0f / 1100.0f, 1e-6);
    EXPECT_NEAR(view.getTransform().mat11, 900.0f / 660.0f, 1e-6);

    // Ids 185 to 300 are the scale entries; none of them is 136%, so none may be ticked.
    auto menu = editor->buildSizeMenu();
    juce::PopupMenu::MenuItemIterator items(menu);
    while (items.next())
        if (items.getItem().itemID >= 185 && items.getItem().itemID <= 300)
            EXPECT_FALSE(items.getItem().isTicked) << items.getItem().text;

    // 3000 / 1100 is about 2.73, which is above the largest scale.
    editor->setSize(3000, 1800);
    EXPECT_FLOAT_EQ(editor->getScaleFactor(), 2.0f) << "clamped";
}

// Rows are checked in order. Headers and the separator have id 0, sizes have ids 1 to 3, scales
// have 100 plus the percentage, and full screen has 500. Only the current Medium size and the 100%
// scale are ticked.
TEST(ZOLTAudioProcessorEditor, SizeMenuListsSizesScalesAndFullScreen)
{
    ZOLTAudioProcessor p;
    const auto editor = makeEditor(p);
    auto menu = editor->buildSizeMenu();

    struct Row
    {
        int id;
        const char* text;
        bool ticked;
    };
    const Row expected[] = {{0, "Size", false},         {1, "Small", false},   {2, "Medium", true},
                            {3, "Large", false},        {0, "Scale", false},   {185, "85 %", false},
                            {200, "100 %", true},       {225, "125 %", false}, {250, "150 %", false},
                            {275, "175 %", false},      {300, "200 %", false}, {0, "", false},
                            {500, "Full Screen", false}};
    juce::PopupMenu::MenuItemIterator items(menu);
    for (const auto& row : expected)
    {
        ASSERT_TRUE(items.next()) << row.text;
        const auto& item = items.getItem();
        EXPECT_EQ(item.itemID, row.id) << row.text;
        EXPECT_EQ(item.text, row.text);
        EXPECT_EQ(item.isTicked, row.ticked) << row.text;
        if (row.id != 0)
            EXPECT_TRUE(item.isEnabled) << row.text;
    }
    // No item may follow Full Screen.
    EXPECT_FALSE(items.next());
}

// A scale result keeps the size and a size result keeps the scale. 225 gives 1.25 and a width of
// 1100 x 1.25 = 1375; then Large at 1.25 gives 1320 x 1.25 = 1650 by 780 x 1.25 = 975.
TEST(ZOLTAudioProcessorEditor, SizeMenuResultsKeepTheScaleOrTheSize)
{
    ZOLTAudioProcessor p;
    const auto editor = makeEditor(p);

    editor->sizeMenuResult(225);
    // The scale is exactly 1.25, which an integer division by 100 would lose.
    EXPECT_EQ(editor->getScaleFactor(), 1.25f) << "a real division";
    EXPECT_EQ(editor->getWidth(), 1375);

    editor->sizeMenuResult(3);
    EXPECT_EQ(editor->getSizeIndex(), 2);
    EXPECT_EQ(editor->getWidth(), 1650) << "Large keeps the scale";
    EXPECT_EQ(editor->getHeight(), 975);
    EXPECT_EQ(editor->getMainView().getBounds(), juce::Rectangle<int>(0, 0, 1320, 780));
    EXPECT_EQ(editor->getMainView().sizeKey.getText(), "125%");

    // Zero is what a menu closed without a choice returns.
    editor->sizeMenuResult(0);
    EXPECT_EQ(editor->getWidth(), 1650) << "a dismissed menu changes nothing";

    // A scale id minus 100 is the percentage, so 185 is 0.85, and the size stays Large at index 2.
    editor->sizeMenuResult(185);
    EXPECT_EQ(editor->getScaleFactor(), 0.85f);
    EXPECT_EQ(editor->getSizeIndex(), 2);
}

// With no valid "UI" tree the editor still opens at Medium and scale 1, and a host resize to 1210
// x 726 must neither create nor fill a tree.
TEST(ZOLTAudioProcessorEditor, InvalidUiTreeGivesDefaultsAndTakesNoWrites)
{
    ZOLTAudioProcessor p;
    p.controller().uiState() = juce::ValueTree();
    const auto editor = makeEditor(p);
    EXPECT_EQ(editor->getWidth(), 1100);
    editor->setSize(1210, 726);
    EXPECT_FALSE(p.controller().uiState().isValid());
}

TEST(ZOLTAudioProcessorEditor, EditsAnotherInstanceAndComesBack)
{
    ZOLTAudioProcessor own, other;
    other.setInstanceName("Bass");
    const auto editor = makeEditor(own);

    // requestEdit posts the switch to the message loop, so the edited view exists only after
    // messages are dispatched.
    editor->requestEdit(other.controller().instanceId());
    EXPECT_EQ(editor->getEditedView(), nullptr) << "posted, not run at once";
    zolt::test::dispatchMessages(20);

    auto* edited = editor->getEditedView();
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(&edited->controller, &other.controller());
    EXPECT_TRUE(edited->isVisible());
    EXPECT_FALSE(editor->getMainView().isVisible());
    // The back key holds the edited instance's name, then the own instance's display name, both in
    // upper case.
    EXPECT_EQ(edited->backKey.getText(), "BASS   BACK TO " + own.getDisplayName().toUpperCase())
        << "at Medium both names, without the word EDITING";
    EXPECT_EQ(edited->sizeKey.getText(), "100%");
    EXPECT_EQ(&editor->shownView(), edited);

    // Asking to edit the instance already shown keeps the same view rather than building a new
    // one.
    editor->editInstance(other.controller().instanceId());
    EXPECT_EQ(editor->getEditedView(), edited) << "already shown";

    // The back key also goes through a posted switch, so messages are dispatched before the own
    // view is checked.
    edited->backKey.onClick();
    zolt::test::dispatchMessages(20);
    EXPECT_EQ(editor->getEditedView(), nullptr);
    EXPECT_EQ(editor->getEditedInstanceId(), -1);
    EXPECT_TRUE(editor->getMainView().isVisible());

    // Both calls leave the editor on its own view with no edited view.
    editor->editInstance(own.controller().instanceId());
    EXPECT_EQ(editor->getEditedView(), nullptr) << "the own id shows the own view";
    editor->editInstance(9999);
    EXPECT_EQ(editor->getEditedView(), nullptr) << "an unknown id shows the own view";
}

// Destroying the edited processor takes the editor back at once, with no messages dispatched in
// between.
TEST(ZOLTAudioProcessorEditor, RemovingTheEditedInstanceReturnsToTheOwnView)
{
    ZOLTAudioProcessor own;
    auto other = std::make_unique<ZOLTAudioProcessor>();
    const auto editor = makeEditor(own);
    editor->editInstance(other->controller().instanceId());
    ASSERT_NE(editor->getEditedView(), nullptr);

    other.reset();
    EXPECT_EQ(editor->getEditedView(), nullptr);
    EXPECT_TRUE(editor->getMainView().isVisible());
}

TEST(ZOLTAudioProcessorEditor, PostedEditIsDroppedWhenTheEditorIsGone)
{
    ZOLTAudioProcessor own, other;
    // The second editor is built where the first one was: an edit posted to the first one's address would reach it.
    alignas(ZOLTAudioProcessorEditor) std::byte place[sizeof(ZOLTAudioProcessorEditor)];
    // Placement new and explicit destructor calls give both editors one address, so the check
    // passes only if the posted edit is tied to the editor's lifetime rather than its address.
    auto* first = new (place) ZOLTAudioProcessorEditor(own);
    first->requestEdit(other.controller().instanceId());
    // The first editor is destroyed before any message runs, so its posted edit still waits in the
    // queue when the second editor is built.
    first->~ZOLTAudioProcessorEditor();
    auto* second = new (place) ZOLTAudioProcessorEditor(own);
    zolt::test::dispatchMessages(20);
    EXPECT_EQ(second->getEditedView(), nullptr) << "the edit posted by the first editor did not arrive";
    EXPECT_EQ(second->getEditedInstanceId(), -1);

    second->requestEdit(other.controller().instanceId());
    zolt::test::dispatchMessages(20);
    EXPECT_EQ(second->getEditedInstanceId(), other.controller().instanceId())
        << "an edit posted by the living editor arrives";
    // Built by placement new, the second editor has to be destroyed by hand; the stack storage
    // needs no release.
    second->~ZOLTAudioProcessorEditor();
}

// Key presses on the editor go to the display of whichever view is shown, and the result tells
// whether the key was used.
TEST(ZOLTAudioProcessorEditor, KeysGoToTheDisplayOfTheShownView)
{
    ZOLTAudioProcessor own, other;
    const auto editor = makeEditor(own);
    const juce::KeyPress ctrlZ('z', juce::ModifierKeys::commandModifier, 0);
    // Makes one undoable change to the depth parameter, wrapped in a gesture and committed to that
    // instance's history. It returns the parameter so its value can be checked after the undo.
    const auto edit = [](ZOLTAudioProcessor& p)
    {
        auto* depth = p.controller().parameters().getParameter("depth");
        depth->beginChangeGesture();
        depth->setValueNotifyingHost(0.9f);
        depth->endChangeGesture();
        p.controller().history().commit();
        return depth;
    };

    auto* ownDepth = edit(own);
    EXPECT_TRUE(editor->keyPressed(ctrlZ));
    EXPECT_NE(ownDepth->getValue(), 0.9f) << "Ctrl+Z undid the own instance's edit";

    auto* otherDepth = edit(other);
    // The view is switched after the edit, so the second Ctrl+Z must reach the other instance's
    // history and not the own one.
    editor->editInstance(other.controller().instanceId());
    EXPECT_TRUE(editor->keyPressed(ctrlZ));
    EXPECT_NE(otherDepth->getValue(), 0.9f) << "while editing, keys act on the edited instance";
    // The own history stays where the first undo left it.
    EXPECT_EQ(own.controller().history().getCurrentIndex(), 0);

    EXPECT_FALSE(editor->keyPressed(juce::KeyPress('q'))) << "unused keys travel on to the host";
}

// The title reader is replaced by a lambda over a local string, and the timer callback is called
// directly, so each poll reads a chosen title without waiting on a timer.
TEST(ZOLTAudioProcessorEditor, WindowNameComesFromTheHostTitleAndNotifiesOnlyOnChange)
{
    ZOLTAudioProcessor p;
    HubCounter counter;
    p.controller().hub()->addListener(&counter);
    {
        const auto editor = makeEditor(p);
        juce::String title = "ZOLT/  Drums  ";
        editor->readHostTitle = [&] { return title; };
        auto* timer = editor.get();

        // Counting starts after the editor is built, so only changes made by the polls are
        // counted.
        counter.changes = 0;
        timer->timerCallback();
        EXPECT_EQ(p.getWindowName(), "Drums");
        timer->timerCallback();
        EXPECT_EQ(counter.changes, 1) << "the same name again tells nobody";

        for (const char* ignored : {"ZOLT/", "zolt/Keys", "Keys"})
        {
            // None of these titles yields a name, and an empty result leaves the last name in
            // place.
            title = ignored;
            timer->timerCallback();
            EXPECT_EQ(p.getWindowName(), "Drums") << ignored;
        }
    }
    // The counter lives on the stack, so it is taken off the hub before it goes out of scope.
    p.controller().hub()->removeListener(&counter);
}

// The window goes onto the desktop, so the test needs a real display and is skipped without one.
TEST(ZOLTAudioProcessorEditor, FullScreenOpensOnTheEditorsDisplayAndClosesWithItsInstance)
{
    if (!zolt::test::openDisplay())
        GTEST_SKIP() << "no X display";

    ZOLTAudioProcessor own;
    auto other = std::make_unique<ZOLTAudioProcessor>();
    const auto editor = makeEditor(own);

    // The editor handles Ctrl+F11 by opening the window over the whole display that holds the
    // editor, showing the shown instance's view.
    EXPECT_TRUE(editor->keyPressed(juce::KeyPress(juce::KeyPress::F11Key, juce::ModifierKeys::ctrlModifier, 0)));
    auto* window = editor->getFullScreenWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isOnDesktop());
    EXPECT_EQ(&window->getView().controller, &own.controller());
    const auto* screen = juce::Desktop::getInstance().getDisplays().getDisplayForRect(editor->getScreenBounds());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(window->getBounds(), screen->totalArea);

    // The window's exit is posted, so the window is gone only once the message loop ran.
    window->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_NE(editor->getFullScreenWindow(), nullptr);
    zolt::test::dispatchMessages(20);
    EXPECT_EQ(editor->getFullScreenWindow(), nullptr);

    // Full screen on an edited instance closes when that instance goes.
    editor->editInstance(other->controller().instanceId());
    // While another instance is edited, the window shows that instance's view and is tied to it.
    editor->setFullScreen(true);
    ASSERT_NE(editor->getFullScreenWindow(), nullptr);
    EXPECT_EQ(&editor->getFullScreenWindow()->getView().controller, &other->controller());
    other.reset();
    // Removing the instance closes the window and the edited view together, with no messages
    // dispatched.
    EXPECT_EQ(editor->getFullScreenWindow(), nullptr);
    EXPECT_EQ(editor->getEditedView(), nullptr);
}

TEST(ZOLTAudioProcessorEditor, FullScreenStopsTheCoveredViewsTicksAndPaintsUntilItCloses)
{
    if (!zolt::test::openDisplay())
        GTEST_SKIP() << "no X display";

    ZOLTAudioProcessor own;
    const auto editor = makeEditor(own);
    // Putting the editor on the desktop and showing it makes its view tick and paint as it would
    // in a host.
    editor->addToDesktop(0);
    editor->setVisible(true);
    // The main view's display is the one the full-screen window covers, since both show the own
    // instance.
    auto& covered = editor->getMainView().display;
    // A view at rest ticks only a few times a second, and a loaded machine delays the first frames: the checks of
    // ticking wait for them up to a bound. Paints that a window's opening or closing asks for (its first picture,
    // a lost focus) come late on a loaded machine too, so the count of paints starts once they are done.
    const auto waitFor = [](const std::function<bool()>& done)
    {
        // waitFor dispatches up to 50 rounds of messages, stops as soon as the condition holds,
        // and returns whether it held at the end.
        for (int i = 0; i < 50 && !done(); ++i)
            zolt::test::dispatchMessages(100);
        return done();
    };
    // Dispatches rounds until one brings no new paint of the display, at most 30, so late paints
    // do not count against the checks that follow.
    const auto settlePaints = [](const zolt::EqDisplay& d)
    {
        for (int i = 0; i < 30; ++i)
        {
            const auto before = d.paintCount;
            zolt::test::dispatchMessages(300);
            if (d.paintCount == before)
                return;
        }
    };
    EXPECT_TRUE(waitFor([&] { return covered.tickCount > 5u; })) << "the editor's view ticks on its own";
    settlePaints(covered);

    editor->setFullScreen(true);
    ASSERT_NE(editor->getFullScreenWindow(), nullptr);
    auto& shown = editor->getFullScreenWindow()->getView().display;
    zolt::test::dispatchMessages(100);
    settlePaints(covered);
    // The counts are taken only after the window has opened and the paints have settled, so any
    // later increase comes from the covered view itself.
    const auto ticks = covered.tickCount, paints = covered.paintCount, shownTicks = shown.tickCount;
    zolt::test::dispatchMessages(800);
    EXPECT_EQ(covered.tickCount, ticks) << "covered by the same instance: no ticks";
    EXPECT_EQ(covered.paintCount, paints) << "and no paints";
    EXPECT_TRUE(waitFor([&] { return shown.tickCount > shownTicks + 5u; })) << "the full-screen view ticks";

    // Closing full screen must let the covered view tick again.
    editor->setFullScreen(false);
    EXPECT_TRUE(waitFor([&] { return covered.tickCount > ticks + 5u; }))
        << "back from full screen the view ticks again";
    // The editor was put on the desktop by hand, so it is taken off by hand.
    editor->removeFromDesktop();
}

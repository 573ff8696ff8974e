// A popup of ours that closes over the editor (a menu, a dialog, the file chooser) has the editor repaint what it
// covered at once, on an X server without a compositor, where the editor's own repaints do not cover it.
#include "ui/widgets/UncoverRepaint.h"

#include "core/BandParameterEdits.h"
#include "core/InstanceController.h"
#include "core/ZOLTAudioProcessor.h"
#include "support/DispatchMessages.h"
#include "support/TempDataFolder.h"
#include "tonematch/ApplyFittedBands.h"
#include "ui/MainView.h"
#include "ui/OnScreen.h"
#include "ui/ZOLTAudioProcessorEditor.h"
#include "ui/panels/ToneMatchPanel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace
{

// Laid over the whole editor, it sees every area the editor paints.
struct PaintProbe : juce::Component
{
    juce::RectangleList<int> painted;
    PaintProbe() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics& g) override { painted.add(g.getClipBounds()); }
};

// The program's topmost window other than the editor.
juce::Component* popupOver(const juce::Component& editor)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent(i); c != &editor && c->isVisible())
            return c;
    return nullptr;
}

// The share of an area of the window (in its own coordinates) where the screen does not show what the window
// paints there; 1 when the screen cannot be read.
double staleShare(juce::Component& window, const juce::RectangleList<int>& area)
{
    int stale = 0, all = 0;
    for (const auto& r : area)
    {
        const auto shown = zolt::test::screenPicture(window.localAreaToGlobal(r));
        if (!shown.isValid())
            return 1.0;
        const auto own = window.createComponentSnapshot(r, true, 1.0f);
        for (int y = 0; y < r.getHeight(); ++y)
            for (int x = 0; x < r.getWidth(); ++x)
            {
                const auto a = shown.getPixelAt(x, y), b = own.getPixelAt(x, y);
                const int difference = std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
                                       std::abs(a.getBlue() - b.getBlue());
                stale += difference > 48 ? 1 : 0;
            }
        all += r.getWidth() * r.getHeight();
    }
    return all > 0 ? double(stale) / double(all) : 0.0;
}

// Windows on an X server come and go in their own time.
void waitFor(const std::function<bool()>& done)
{
    for (int waited = 0; waited < 3000 && !done(); waited += 20)
        zolt::test::dispatchMessages(20);
    zolt::test::dispatchMessages(200);
}

// The dialog in front, when one is open.
juce::AlertWindow* openDialog()
{
    return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
}

struct PopupCase
{
    const char* what;
    std::function<void(zolt::MainView& view)> open;
    std::function<void(juce::Component& popup)> close;
};

// Chooses a menu's item as a click on it would, found by its text.
bool chooseItem(juce::Component& menuWindow, const juce::String& text)
{
    for (auto* child : menuWindow.getChildren())
    {
        if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
            return handler->getActions().invoke(juce::AccessibilityActionType::press);
        if (chooseItem(*child, text))
            return true;
    }
    return false;
}

std::function<void(juce::Component&)> choose(const char* item)
{
    return [item](juce::Component& menuWindow) { EXPECT_TRUE(chooseItem(menuWindow, item)) << item; };
}

std::function<void(juce::Component&)> press(const char* button)
{
    return [button](juce::Component& popup) { EXPECT_TRUE(zolt::test::pressButton(popup, button)) << button; };
}

const auto dismissMenus = [](juce::Component&) { EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus()); };

TEST(UncoverRepaint, AClosingPopupHasTheEditorRepaintWhatItCovered)
{
    if (!zolt::test::openDisplay())
        GTEST_SKIP() << "no X display";

    const juce::TemporaryFile folder;
    const auto referenceFolder = folder.getFile();
    ASSERT_TRUE(referenceFolder.createDirectory());
    const auto reference = referenceFolder.getChildFile("reference.wav");
    ASSERT_TRUE(reference.replaceWithText("not audio"));
    const auto openChooser = [&](zolt::MainView& view, bool chooseTheReference)
    {
        view.display.showToneMatch(true);
        auto* panel = dynamic_cast<zolt::ToneMatchPanel*>(view.display.toneMatchPanel.get());
        ASSERT_NE(panel, nullptr);
        panel->chooseFile();
        if (chooseTheReference && panel->fileDialog != nullptr)
        {
            panel->fileDialog->getBrowser().setRoot(referenceFolder);
            panel->fileDialog->getBrowser().setFileName(reference.getFileName());
        }
    };

    const auto addBandAndShowShapes = [](zolt::MainView& view)
    {
        zolt::setBandValue(view.controller.parameters(), 2, "used", 1.0f);
        view.display.selectBand(2, false);
        view.bandStrip.bindTo(2);
        view.bandStrip.shapeKey.onClick();
    };
    const PopupCase cases[] = {
        {"the preset menu, choosing Save As", [](zolt::MainView& view) { view.showPresetMenu(); },
         choose("Save As...")},
        {"the preset menu, dismissed", [](zolt::MainView& view) { view.showPresetMenu(); }, dismissMenus},
        {"the strip's shape menu, dismissed", addBandAndShowShapes, dismissMenus},
        {"the name dialog", [](zolt::MainView& view) { view.savePreset(); }, press("Cancel")},
        {"a warning box",
         [](zolt::MainView& view)
         {
             // Saving under no name is refused with a warning.
             view.savePreset();
             auto* nameDialog = openDialog();
             ASSERT_NE(nameDialog, nullptr);
             ASSERT_TRUE(zolt::test::pressButton(*nameDialog, "Save"));
             waitFor([&] { return openDialog() != nullptr && openDialog() != nameDialog; });
             ASSERT_NE(openDialog(), nullptr);
             EXPECT_EQ(openDialog()->getAlertType(), juce::MessageBoxIconType::WarningIcon);
         },
         press("OK")},
        {"the reference file chooser, cancelled", [&](zolt::MainView& view) { openChooser(view, false); },
         press("Cancel")},
        {"the reference file chooser, opening a file", [&](zolt::MainView& view) { openChooser(view, true); },
         press("Open")},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        zolt::test::TempDataFolder data;
        ZOLTAudioProcessor processor;
        std::unique_ptr<ZOLTAudioProcessorEditor> editor(
            static_cast<ZOLTAudioProcessorEditor*>(processor.createEditor()));
        // Over the middle of the screen, where a dialog without an owner opens.
        editor->centreWithSize(editor->getWidth(), editor->getHeight());
        editor->addToDesktop(0);
        editor->setVisible(true);
        PaintProbe probe;
        editor->addAndMakeVisible(probe);
        probe.setBounds(editor->getLocalBounds());
        // Nothing of the view's own asks for repaints while the popup closes.
        auto& view = editor->getMainView();
        view.setRefreshPaused(true);
        ASSERT_TRUE(zolt::test::activate(*editor));

        c.open(view);
        waitFor([&] { return popupOver(*editor) != nullptr; });
        juce::Component::SafePointer<juce::Component> popup(popupOver(*editor));
        ASSERT_NE(popup, nullptr);
        const auto covered =
            editor->getLocalArea(nullptr, popup->getScreenBounds()).getIntersection(editor->getLocalBounds());
        ASSERT_FALSE(covered.isEmpty());

        probe.painted.clear();
        c.close(*popup);
        waitFor([&] { return popup == nullptr || !popup->isVisible(); });
        EXPECT_TRUE(popup == nullptr || !popup->isVisible());
        EXPECT_TRUE(probe.painted.containsRectangle(covered))
            << "covered " << covered.toString() << ", repainted " << probe.painted.getBounds().toString();

        // And the screen shows the editor there, where no other window (one the choice opened) lies over it.
        juce::RectangleList<int> uncovered(covered);
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* other = desktop.getComponent(i); other != editor.get() && other->isVisible())
                uncovered.subtract(editor->getLocalArea(nullptr, other->getScreenBounds()));
        double stale = 1.0;
        for (int waited = 0; waited < 1000 && (stale = staleShare(*editor, uncovered)) > 0.001; waited += 50)
            zolt::test::dispatchMessages(50);
        EXPECT_LE(stale, 0.001) << "the popup's picture stays on " << stale * 100.0 << " % of "
                                << uncovered.getBounds().toString();

        // What the choice opened goes before the next case.
        juce::PopupMenu::dismissAllActiveMenus();
        for (int i = 0; i < 10 && juce::Component::getCurrentlyModalComponent() != nullptr; ++i)
            juce::Component::getCurrentlyModalComponent()->exitModalState(0);
        waitFor([&] { return popupOver(*editor) == nullptr; });
        editor->removeFromDesktop();
    }
}

} // namespace

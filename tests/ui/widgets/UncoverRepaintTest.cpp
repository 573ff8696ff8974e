// A popup of ours that closes over the editor (a menu, a dialog, the file chooser) has the editor repaint what it
// covered at once, on an X server without a compositor, where the editor's own repaints do not cover it.
#include "ui/widgets/UncoverRepaint.h"

#include "core/ZOLTAudioProcessor.h"
#include "support/DispatchMessages.h"
#include "support/TempDataFolder.h"
#include "tonematch/ApplyFittedBands.h"
#include "ui/MainView.h"
#include "ui/OnScreen.h"
#include "ui/ZOLTAudioProcessorEditor.h"
#include "ui/panels/ToneMatchPanel.h"

#include <gtest/gtest.h>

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

// The topmost window of the program's other than the editor.
juce::Component* popupOver(const juce::Component& editor)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent(i); c != &editor && c->isVisible())
            return c;
    return nullptr;
}

// Windows on an X server come and go in their own time.
juce::Component* waitForPopup(const juce::Component& editor, bool shown)
{
    for (int waited = 0; waited < 3000 && (popupOver(editor) != nullptr) != shown; waited += 20)
        zolt::test::dispatchMessages(20);
    zolt::test::dispatchMessages(200);
    return popupOver(editor);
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

const auto closeMenus = [](juce::Component&) { juce::PopupMenu::dismissAllActiveMenus(); };

std::function<void(juce::Component&)> press(const char* button)
{
    return [button](juce::Component& popup) { EXPECT_TRUE(zolt::test::pressButton(popup, button)) << button; };
}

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
        auto* panel = view.display.toneMatchPanel.get();
        ASSERT_NE(panel, nullptr);
        panel->chooseFile();
        if (chooseTheReference && panel->fileDialog != nullptr)
        {
            panel->fileDialog->getBrowser().setRoot(referenceFolder);
            panel->fileDialog->getBrowser().setFileName(reference.getFileName());
        }
    };

    const PopupCase cases[] = {
        {"the preset menu", [](zolt::MainView& view) { view.showPresetMenu(); }, closeMenus},
        {"the strip's shape menu",
         [](zolt::MainView& view)
         {
             zolt::setBandValue(view.audioProcessor.parameters, 2, "used", 1.0f);
             view.display.selectBand(2, false);
             view.bandStrip.bindTo(2);
             view.bandStrip.shapeKey.onClick();
         },
         closeMenus},
        {"the name dialog", [](zolt::MainView& view) { view.savePreset(); }, press("Cancel")},
        {"a warning box",
         [](zolt::MainView& view)
         {
             // Saving under no name is refused with a warning.
             view.savePreset();
             auto* nameDialog = openDialog();
             ASSERT_NE(nameDialog, nullptr);
             ASSERT_TRUE(zolt::test::pressButton(*nameDialog, "Save"));
             for (int waited = 0; waited < 1000 && openDialog() == nameDialog; waited += 20)
                 zolt::test::dispatchMessages(20);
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
        auto* popup = waitForPopup(*editor, true);
        ASSERT_NE(popup, nullptr);
        const auto covered =
            editor->getLocalArea(nullptr, popup->getScreenBounds()).getIntersection(editor->getLocalBounds());
        ASSERT_FALSE(covered.isEmpty());

        probe.painted.clear();
        c.close(*popup);
        EXPECT_EQ(waitForPopup(*editor, false), nullptr);
        EXPECT_TRUE(probe.painted.containsRectangle(covered))
            << "covered " << covered.toString() << ", repainted " << probe.painted.getBounds().toString();
        editor->removeFromDesktop();
    }
}

} // namespace

// A popup of ours that closes over the editor (a menu, a dialog) has the editor repaint what it covered at once,
// on an X server without a compositor, where the editor's own repaints do not cover it.
#include "ui/widgets/UncoverRepaint.h"

#include "core/ZOLTAudioProcessor.h"
#include "support/DispatchMessages.h"
#include "ui/MainView.h"
#include "ui/ZOLTAudioProcessorEditor.h"
#include "ui/widgets/DialogLook.h"
#include "ui/widgets/MenuLook.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <functional>

namespace
{

void ignoreXErrors()
{
    if (void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
    {
        using ErrorHandler = int (*)(void*, void*);
        using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
        if (auto setHandler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler")))
            setHandler([](void*, void*) { return 0; });
    }
}

// Laid over the whole editor, it sees every area the editor paints.
struct PaintProbe : juce::Component
{
    juce::RectangleList<int> painted;
    PaintProbe() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics& g) override { painted.add(g.getClipBounds()); }
};

juce::Component* popupOver(const juce::Component& editor)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent(i); c != &editor && c->isVisible())
            return c;
    return nullptr;
}

struct PopupCase
{
    const char* what;
    std::function<void(juce::Component& editor)> open;
    std::function<void(juce::Component& popup)> close;
};

TEST(UncoverRepaint, AClosingPopupHasTheEditorRepaintWhatItCovered)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no X display";
    ignoreXErrors();

    zolt::ui::MenuLook menuLook;
    const PopupCase cases[] = {
        {"a menu",
         [&](juce::Component& editor)
         {
             juce::PopupMenu menu;
             menu.setLookAndFeel(&menuLook);
             for (const char* item : {"Bell", "Low Shelf", "Low Cut", "High Shelf", "High Cut"})
                 menu.addItem(item, [] {});
             menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea(
                 editor.getScreenBounds().withSizeKeepingCentre(10, 10)));
         },
         [](juce::Component&) { juce::PopupMenu::dismissAllActiveMenus(); }},
        {"a dialog",
         [](juce::Component& editor)
         {
             auto* dialog = new zolt::ui::Dialog("Warning", "The preset was not saved.",
                                                 juce::MessageBoxIconType::NoIcon, &editor);
             dialog->addButton("OK", 1);
             dialog->enterModalState(true, nullptr, true);
         },
         [](juce::Component& popup) { popup.exitModalState(0); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ZOLTAudioProcessor processor;
        std::unique_ptr<ZOLTAudioProcessorEditor> editor(
            static_cast<ZOLTAudioProcessorEditor*>(processor.createEditor()));
        editor->addToDesktop(0);
        editor->setVisible(true);
        PaintProbe probe;
        editor->addAndMakeVisible(probe);
        probe.setBounds(editor->getLocalBounds());
        // Nothing of the view's own asks for repaints while the popup closes.
        editor->getMainView().setRefreshPaused(true);
        zolt::test::dispatchMessages(400);

        c.open(*editor);
        zolt::test::dispatchMessages(400);
        auto* popup = popupOver(*editor);
        ASSERT_NE(popup, nullptr);
        const auto covered =
            editor->getLocalArea(nullptr, popup->getScreenBounds()).getIntersection(editor->getLocalBounds());
        ASSERT_FALSE(covered.isEmpty());

        probe.painted.clear();
        c.close(*popup);
        zolt::test::dispatchMessages(400);
        EXPECT_EQ(popupOver(*editor), nullptr);
        EXPECT_TRUE(probe.painted.containsRectangle(covered))
            << "covered " << covered.toString() << ", repainted " << probe.painted.getBounds().toString();
        editor->removeFromDesktop();
    }
}

} // namespace

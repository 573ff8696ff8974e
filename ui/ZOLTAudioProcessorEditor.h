// The editor of one processor: its main view at three sizes and any scale, the full-screen window, the editing of
// another instance, and a once-a-second read of the host window's title into the window name. Message thread only.
#pragma once

#include "core/InstanceHub.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/HoverTooltips.h"
#include "ui/widgets/MenuLook.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

class ZOLTAudioProcessor;

namespace zolt
{
class InstanceController;
class MainView;
class FullScreenWindow;
} // namespace zolt

class ZOLTAudioProcessorEditor : public juce::AudioProcessorEditor,
                                 public zolt::InstanceHub::Listener,
                                 public juce::Timer
{
public:
    // Design sizes of the view: Small, Medium, Large.
    static constexpr std::array<std::array<int, 2>, 3> baseSizes{{{1000, 600}, {1100, 660}, {1320, 780}}};
    static constexpr float minScale = 0.85f;
    static constexpr float maxScale = 2.0f;

    explicit ZOLTAudioProcessorEditor(ZOLTAudioProcessor& processor);
    ~ZOLTAudioProcessorEditor() override;

    void setSizeAndScale(int sizeIndex, float scale);
    // Base bounds, scale transform and size key text of one view.
    void layoutView(zolt::MainView& view);
    void showSizeMenu();
    juce::PopupMenu buildSizeMenu();
    void sizeMenuResult(int result);
    void setFullScreen(bool on);
    // Shows the instance with this id, or the own view for the own id or an id no longer in the hub.
    void editInstance(int id);
    // editInstance(id) later on the message thread, dropped when the editor is gone by then.
    void requestEdit(int id);

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void instanceRemoved(int id) override;
    // Once a second: the window name from the host window's title.
    void timerCallback() override;

    // The size index 0..2 and scale 0.85..2.0 stored in a "UI" tree, with their defaults when absent or unusable.
    static int storedSize(const juce::ValueTree& uiState);
    static double storedScale(const juce::ValueTree& uiState);
    // The instance's window name from a host window title: the text after "ZOLT/", else empty.
    static juce::String windowNameFromTitle(const juce::String& title);

    int getSizeIndex() const noexcept { return sizeIndex; }
    float getScaleFactor() const noexcept { return scaleFactor; }
    int getEditedInstanceId() const noexcept { return editedInstanceId; }
    zolt::MainView& getMainView() noexcept { return *mainView; }
    zolt::MainView* getEditedView() noexcept { return editedView.get(); }
    zolt::FullScreenWindow* getFullScreenWindow() noexcept { return fullScreenWindow.get(); }
    // The view the editor shows: the edited instance's while one is edited, else the own one.
    zolt::MainView& shownView() noexcept;

    // Where the title is read from; tests replace it.
    std::function<juce::String()> readHostTitle;

    // The instance this editor belongs to, as its views see it.
    zolt::InstanceController& controller;

private:
    void setViewCallbacks(zolt::MainView& view);
    void focusShownDisplay();

    std::shared_ptr<TavrinFonts::FontSet> fontSet;
    std::unique_ptr<zolt::MainView> mainView;
    std::unique_ptr<zolt::MainView> editedView;
    std::unique_ptr<zolt::FullScreenWindow> fullScreenWindow;
    int editedInstanceId = -1;
    // The processor shown full screen, while the window is open.
    int fullScreenInstanceId = -1;
    zolt::ui::MenuLook menuLook;
    zolt::ui::HoverTooltips tooltips{*this, 600, menuLook};
    int sizeIndex = 1;
    float scaleFactor = 1.0f;
    bool inSetSizeAndScale = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZOLTAudioProcessorEditor)
};

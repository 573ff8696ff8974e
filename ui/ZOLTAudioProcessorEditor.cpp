#include "ui/ZOLTAudioProcessorEditor.h"

#include "core/ZOLTAudioProcessor.h"
#include "platform/HostWindow.h"
#include "ui/FullScreenWindow.h"
#include "ui/MainView.h"
#include "ui/widgets/Palette.h"
#include "ui/widgets/UncoverRepaint.h"

#include <cmath>

namespace
{

constexpr int fullScreenItem = 500;
constexpr int scalePercents[] = {85, 100, 125, 150, 175, 200};

} // namespace

ZOLTAudioProcessorEditor::ZOLTAudioProcessorEditor(ZOLTAudioProcessor& p)
    : juce::AudioProcessorEditor(p), controller(p.controller()), fontSet(TavrinFonts::getFontSet())
{
    {
        // The host may restore the state on its own thread; the "UI" tree is shared under stateLock.
        const juce::ScopedLock lock(controller.stateLock());
        sizeIndex = storedSize(controller.uiState());
        scaleFactor = static_cast<float>(storedScale(controller.uiState()));
    }

    mainView = std::make_unique<zolt::MainView>(controller);
    setViewCallbacks(*mainView);
    addAndMakeVisible(*mainView);
    setOpaque(true);

    // Keys reach keyPressed from the focused children; the editor itself never takes the focus.
    setWantsKeyboardFocus(false);

    setSizeAndScale(sizeIndex, scaleFactor);

    readHostTitle = [this] { return zolt::platform::hostWindowTitle(*this); };
    controller.hub()->addListener(this);
    startTimer(1000);
}

ZOLTAudioProcessorEditor::~ZOLTAudioProcessorEditor()
{
    stopTimer();
    fullScreenWindow.reset();
    controller.hub()->removeListener(this);
    editedView.reset();
}

zolt::MainView& ZOLTAudioProcessorEditor::shownView() noexcept
{
    return editedView != nullptr ? *editedView : *mainView;
}

void ZOLTAudioProcessorEditor::setViewCallbacks(zolt::MainView& view)
{
    view.onSizeKey = [this] { showSizeMenu(); };
    view.onEditInstance = [this](int id) { requestEdit(id); };
}

void ZOLTAudioProcessorEditor::setSizeAndScale(int index, float scale)
{
    inSetSizeAndScale = true;
    sizeIndex = juce::jlimit(0, 2, index);
    scaleFactor = std::isfinite(scale) ? juce::jlimit(minScale, maxScale, scale) : 1.0f;

    const auto [bw, bh] = baseSizes[static_cast<std::size_t>(sizeIndex)];
    mainView->setBounds(0, 0, bw, bh);
    if (editedView != nullptr)
        editedView->setBounds(0, 0, bw, bh);

    setResizable(true, true);
    setResizeLimits(juce::roundToInt(static_cast<float>(bw) * minScale),
                    juce::roundToInt(static_cast<float>(bh) * minScale), 2 * bw, 2 * bh);
    getConstrainer()->setFixedAspectRatio(static_cast<double>(bw) / static_cast<double>(bh));
    setSize(juce::roundToInt(scaleFactor * static_cast<float>(bw)),
            juce::roundToInt(scaleFactor * static_cast<float>(bh)));

    inSetSizeAndScale = false;
    // The host may have given another width than asked for: the scale follows what it gave.
    resized();
}

void ZOLTAudioProcessorEditor::resized()
{
    if (mainView == nullptr)
        return;

    if (!inSetSizeAndScale)
    {
        const auto baseWidth = baseSizes[static_cast<std::size_t>(sizeIndex)][0];
        scaleFactor = juce::jlimit(minScale, maxScale, static_cast<float>(getWidth()) / static_cast<float>(baseWidth));
    }

    layoutView(*mainView);
    if (editedView != nullptr)
        layoutView(*editedView);

    // A tree restored without being valid takes no writes (and JUCE asserts on them).
    const juce::ScopedLock lock(controller.stateLock());
    if (controller.uiState().isValid())
    {
        controller.uiState().setProperty("size", sizeIndex, nullptr);
        controller.uiState().setProperty("scale", static_cast<double>(scaleFactor), nullptr);
    }
}

void ZOLTAudioProcessorEditor::layoutView(zolt::MainView& view)
{
    const auto [bw, bh] = baseSizes[static_cast<std::size_t>(sizeIndex)];
    view.setBounds(0, 0, bw, bh);
    // Before the editor has a size there is nothing to scale to, and a zero scale is no transform.
    if (getWidth() > 0 && getHeight() > 0)
        view.setTransform(juce::AffineTransform::scale(static_cast<float>(getWidth()) / static_cast<float>(bw),
                                                       static_cast<float>(getHeight()) / static_cast<float>(bh)));
    view.setSizeKeyText(juce::String(juce::roundToInt(scaleFactor * 100.0f)) + "%");
}

void ZOLTAudioProcessorEditor::paint(juce::Graphics& g)
{
    // The view paints all it covers; only a rounding sliver beside it is left to fill.
    g.excludeClipRegion(shownView().getBoundsInParent().reduced(1));
    g.fillAll(zolt::ui::palette[9]);
}

juce::PopupMenu ZOLTAudioProcessorEditor::buildSizeMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&menuLook);
    menu.addSectionHeader("Size");
    const char* sizeNames[] = {"Small", "Medium", "Large"};
    for (int i = 0; i < 3; ++i)
        menu.addItem(i + 1, sizeNames[i], true, sizeIndex == i);

    menu.addSectionHeader("Scale");
    const int percent = juce::roundToInt(scaleFactor * 100.0f);
    for (const int p : scalePercents)
        menu.addItem(p + 100, juce::String(p) + " %", true, percent == p);

    menu.addSeparator();
    menu.addItem(fullScreenItem, "Full Screen", true, fullScreenWindow != nullptr);
    return menu;
}

void ZOLTAudioProcessorEditor::showSizeMenu()
{
    // The size key as target gives the menu the view's scale, as the other header menus have; it still opens at
    // the pointer.
    buildSizeMenu().showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(&shownView().sizeKey).withMousePosition(),
        [safe = juce::Component::SafePointer<ZOLTAudioProcessorEditor>(this)](int result)
        {
            if (safe != nullptr)
                safe->sizeMenuResult(result);
        });
}

void ZOLTAudioProcessorEditor::sizeMenuResult(int result)
{
    if (result == 0)
        return;
    if (result == fullScreenItem)
        setFullScreen(fullScreenWindow == nullptr);
    else if (result >= 1 && result <= 3)
        setSizeAndScale(result - 1, scaleFactor);
    else
        setSizeAndScale(sizeIndex, static_cast<float>(result - 100) / 100.0f);
}

bool ZOLTAudioProcessorEditor::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::F11Key)
    {
        setFullScreen(fullScreenWindow == nullptr);
        return true;
    }
    return shownView().display.keyPressed(key);
}

void ZOLTAudioProcessorEditor::focusShownDisplay()
{
    if (isShowing())
        shownView().display.grabKeyboardFocus();
}

void ZOLTAudioProcessorEditor::setFullScreen(bool on)
{
    if (!on)
    {
        if (fullScreenWindow == nullptr)
            return;
        fullScreenWindow.reset();
        fullScreenInstanceId = -1;
        shownView().setRefreshPaused(false);
        focusShownDisplay();
        return;
    }
    if (fullScreenWindow != nullptr)
        return;

    auto& shown = shownView().controller;
    const juce::Component::SafePointer<ZOLTAudioProcessorEditor> safe(this);
    // Both callbacks come from inside the window, which must not be destroyed under them: they are posted.
    auto onExit = [safe]
    {
        juce::MessageManager::callAsync(
            [safe]
            {
                if (safe != nullptr)
                    safe->setFullScreen(false);
            });
    };
    auto onEdit = [safe](int id)
    {
        juce::MessageManager::callAsync(
            [safe, id]
            {
                if (safe == nullptr)
                    return;
                safe->setFullScreen(false);
                safe->editInstance(id);
            });
    };
    fullScreenWindow = std::make_unique<zolt::FullScreenWindow>(shown, baseSizes[static_cast<std::size_t>(sizeIndex)],
                                                                std::move(onExit), std::move(onEdit));
    fullScreenInstanceId = shown.instanceId();

    auto area = getScreenBounds();
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(area))
        area = display->totalArea;
    fullScreenWindow->setBounds(area);
    zolt::ui::UncoverRepaint::watch(*fullScreenWindow);
    // The pictures of the view in the editor, stretched, are the first frame; they are rendered sharp after it.
    fullScreenWindow->getView().adoptPictures(shownView());
    fullScreenWindow->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
    fullScreenWindow->setVisible(true);
    fullScreenWindow->toFront(true);
    fullScreenWindow->getView().display.grabKeyboardFocus();
    // The window covers the editor's display and shows the same instance: the view behind it has nothing to show.
    shownView().setRefreshPaused(true);
}

void ZOLTAudioProcessorEditor::editInstance(int id)
{
    auto* other = controller.find(id);
    if (other == nullptr || other == &controller)
    {
        editedView.reset();
        editedInstanceId = -1;
        mainView->setVisible(true);
        mainView->setRefreshPaused(fullScreenWindow != nullptr);
        return;
    }
    if (id == editedInstanceId)
        return;

    editedView.reset();
    editedView = std::make_unique<zolt::MainView>(*other);
    editedInstanceId = id;
    setViewCallbacks(*editedView);

    const int ownId = controller.instanceId();
    editedView->showEditingHeader(ownId, controller.displayName(), [this, ownId] { requestEdit(ownId); });

    addAndMakeVisible(*editedView);
    mainView->setVisible(false);
    // Hidden, the own view has nothing to tick for.
    mainView->setRefreshPaused(true);
    layoutView(*editedView);
}

void ZOLTAudioProcessorEditor::requestEdit(int id)
{
    juce::MessageManager::callAsync(
        [safe = juce::Component::SafePointer<ZOLTAudioProcessorEditor>(this), id]
        {
            if (safe != nullptr)
                safe->editInstance(id);
        });
}

void ZOLTAudioProcessorEditor::instanceRemoved(int id)
{
    if (fullScreenWindow != nullptr && fullScreenInstanceId == id)
        setFullScreen(false);
    if (id == editedInstanceId)
        editInstance(controller.instanceId());
}

int ZOLTAudioProcessorEditor::storedSize(const juce::ValueTree& uiState)
{
    const double size = uiState.getProperty("size", 1);
    if (!std::isfinite(size))
        return 1;
    return static_cast<int>(juce::jlimit(0.0, 2.0, std::trunc(size)));
}

double ZOLTAudioProcessorEditor::storedScale(const juce::ValueTree& uiState)
{
    // A stored scale that is not a number counts as absent; jlimit would pass it through.
    const double scale = uiState.getProperty("scale", 1.0);
    return std::isfinite(scale) ? juce::jlimit(0.85, 2.0, scale) : 1.0;
}

juce::String ZOLTAudioProcessorEditor::windowNameFromTitle(const juce::String& title)
{
    if (!title.startsWith("ZOLT/"))
        return {};
    return title.substring(5).trim().substring(0, 40).trim();
}

void ZOLTAudioProcessorEditor::timerCallback()
{
    // An empty name keeps the last one: hosts retitle their windows while switching views.
    const auto name = windowNameFromTitle(readHostTitle ? readHostTitle() : juce::String());
    if (name.isNotEmpty())
        controller.setWindowName(name);
}

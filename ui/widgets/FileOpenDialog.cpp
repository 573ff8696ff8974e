/*
 * A file-open dialog built from the framework's file browser inside a FileChooserDialogBox, with a
 * private look that carries the dialog colours and fonts into the browser's parts. The constructor
 * wires filter, browser and box; browser keeps a pointer to filter and the box shows browser, so
 * those members need to stay declared in that order. launch centres the box and runs it modally,
 * and the modal callback hides it and hands onResult the first selected file or an empty File. The
 * destructor ends the modal state and detaches the look before the members are destroyed.
 */
#include "ui/widgets/FileOpenDialog.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"
#include "ui/widgets/UncoverRepaint.h"

namespace zolt::ui
{
namespace
{
const juce::Colour paper(0xFFFBFBFCu);
// Size given to centreAroundComponent in launch.
constexpr int defaultWidth = 600;
constexpr int defaultHeight = 500;
} // namespace

// The dialog look with the colours and fonts of the file browser's parts, which the dialogs' look leaves to
// the framework's dark scheme.
class FileOpenDialog::Look : public DialogLook
{
public:
    Look()
    {
        // The window background gets the paper colour; the path box, filename box, list and combo
        // box backgrounds get white.
        for (const int id :
             std::initializer_list<int>{juce::ResizableWindow::backgroundColourId,
                                        juce::FileBrowserComponent::currentPathBoxBackgroundColourId,
                                        juce::FileBrowserComponent::filenameBoxBackgroundColourId,
                                        juce::ListBox::backgroundColourId, juce::ComboBox::backgroundColourId})
            setColour(id, id == juce::ResizableWindow::backgroundColourId ? paper : juce::Colours::white);
        for (const int id : std::initializer_list<int>{
                 juce::FileChooserDialogBox::titleTextColourId, juce::FileBrowserComponent::currentPathBoxTextColourId,
                 juce::FileBrowserComponent::currentPathBoxArrowColourId,
                 juce::FileBrowserComponent::filenameBoxTextColourId,
                 juce::DirectoryContentsDisplayComponent::textColourId, juce::ListBox::textColourId,
                 juce::ComboBox::textColourId, juce::ComboBox::arrowColourId, juce::Label::textColourId,
                 juce::DrawableButton::textColourId})
            setColour(id, ink);
        for (const int id :
             std::initializer_list<int>{juce::ListBox::outlineColourId, juce::ComboBox::outlineColourId,
                                        juce::ComboBox::buttonColourId, juce::ComboBox::focusedOutlineColourId})
            setColour(id, palette[10]);
        // Selected rows are ink with white text, the same pair drawFileBrowserRow uses below.
        setColour(juce::DirectoryContentsDisplayComponent::highlightColourId, ink);
        setColour(juce::DirectoryContentsDisplayComponent::highlightedTextColourId, juce::Colours::white);
        // A transparent track leaves only the thumb visible on the scroll bar.
        setColour(juce::ScrollBar::thumbColourId, palette[0]);
        setColour(juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
    }

    juce::AttributedString createFileChooserHeaderText(const juce::String& title,
                                                       const juce::String& instructions) override
    {
        juce::AttributedString text;
        text.setJustification(juce::Justification::topLeft);
        // The newline is added only when instructions follow, so a title alone leaves no empty
        // second line.
        text.append(title + (instructions.isEmpty() ? "" : "\n"), getAlertWindowTitleFont(), ink);
        text.append(instructions, getAlertWindowMessageFont(), ink);
        return text;
    }

    void drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File&, const juce::String& filename,
                            juce::Image* icon, const juce::String& fileSizeDescription,
                            const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected, int,
                            juce::DirectoryContentsDisplayComponent&) override
    {
        if (isItemSelected)
            g.fillAll(ink);

        // Text starts 30 px in; the icon gets the 18 px from x 6 to 24 and the row height less 3
        // px top and bottom.
        constexpr int textX = 30;
        const juce::Rectangle<float> iconArea(6.0f, 3.0f, textX - 12.0f, float(height) - 6.0f);
        const auto placement = juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize;
        // A valid icon from the browser is drawn as given; otherwise the look's default folder or
        // document image, dimmer when the row is not selected.
        if (icon != nullptr && icon->isValid())
            g.drawImageWithin(*icon, iconArea.toNearestInt().getX(), iconArea.toNearestInt().getY(),
                              iconArea.toNearestInt().getWidth(), iconArea.toNearestInt().getHeight(), placement);
        else if (auto* image = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
            image->drawWithin(g, iconArea, placement, isItemSelected ? 0.9f : 0.6f);

        const auto text = isItemSelected ? juce::Colours::white : ink;
        g.setColour(text);
        g.setFont(makeFont(12.0f, isDirectory ? 2 : 1, 0.0f));
        // Size and date columns appear only for files in rows wider than 450 px; otherwise the
        // name takes the whole width and the function returns after it. At 600 px the name ends at
        // 364, the size spans 372 to 448 and the date 456 to 592.
        const int detailsX = width > 450 && !isDirectory ? juce::roundToInt(float(width) * 0.62f) : width;
        g.drawFittedText(filename, textX, 0, detailsX - textX - 8, height, juce::Justification::centredLeft, 1);
        if (detailsX >= width)
            return;

        g.setColour(isItemSelected ? text.withAlpha(0.75f) : palette[3]);
        g.setFont(makeFont(11.0f, 1, 0.0f));
        const int dateX = juce::roundToInt(float(width) * 0.76f);
        g.drawFittedText(fileSizeDescription, detailsX, 0, dateX - detailsX - 8, height,
                         juce::Justification::centredRight, 1);
        g.drawFittedText(fileTimeDescription, dateX, 0, width - 8 - dateX, height, juce::Justification::centredRight,
                         1);
    }

    // The framework colours the arrow from its default look while the button has no parent yet.
    juce::Button* createFileBrowserGoUpButton() override
    {
        auto* button = new juce::DrawableButton("up", juce::DrawableButton::ImageOnButtonBackground);
        juce::Path arrow;
        // An upward arrow in a 100-unit box, from the bottom centre to the top.
        arrow.addArrow({50.0f, 100.0f, 50.0f, 0.0f}, 40.0f, 100.0f, 50.0f);
        juce::DrawablePath image;
        image.setFill(ink);
        image.setPath(arrow);
        button->setImages(&image);
        return button;
    }

    void drawResizableWindowBorder(juce::Graphics& g, int w, int h, const juce::BorderSize<int>&,
                                   juce::ResizableWindow&) override
    {
        // A 1 px outline in place of the framework's resizable border.
        g.setColour(palette[10]);
        g.drawRect(0, 0, w, h, 1);
    }

    juce::Font getComboBoxFont(juce::ComboBox&) override { return makeFont(12.0f, 1, 0.0f); }
    juce::Font getLabelFont(juce::Label&) override { return makeFont(12.0f, 1, 0.0f); }
};

FileOpenDialog::FileOpenDialog(const juce::String& title, const juce::File& start, const juce::String& patterns,
                               std::function<void(const juce::File&)> resultCallback)
    : onResult(std::move(resultCallback)), filter(patterns, {}, {}),
      browser(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, start, &filter,
              nullptr),
      dialogBox(title, {}, browser, false, paper, nullptr)
{
    // Set on the box rather than on this object, so the browser and the box's other children take
    // the look from it.
    dialogBox.setLookAndFeel(&look.get());
    UncoverRepaint::watch(dialogBox);
}

FileOpenDialog::~FileOpenDialog()
{
    // Ends the modal state in case this object goes while the box is still shown.
    dialogBox.exitModalState(0);
    // Detached here, before any member is destroyed, so the box holds no pointer to the look while
    // it is torn down.
    dialogBox.setLookAndFeel(nullptr);
}

void FileOpenDialog::launch(juce::Component* over)
{
    // Centred over the given component at 600 by 500.
    dialogBox.centreAroundComponent(over, defaultWidth, defaultHeight);
    // The manager calls back after the modal state has ended, possibly after this object is gone. Cancel hides
    // the window, but Open only ends the modal state: the window goes here, whichever answer closed it.
    dialogBox.enterModalState(true,
                              juce::ModalCallbackFunction::create(
                                  [this, safe = juce::Component::SafePointer<juce::Component>(&dialogBox)](int result)
                                  {
                                      // The SafePointer turns null once dialogBox is destroyed,
                                      // which happens only along with this object, so a late
                                      // callback returns before touching any member.
                                      if (safe == nullptr)
                                          return;
                                      dialogBox.setVisible(false);
                                      if (!onResult)
                                          return;
                                      // A result of 0, as Cancel gives, or Open with nothing
                                      // selected, hands onResult an empty File, which
                                      // ToneMatchPanel's handleChosenFile reads as a cancelled
                                      // chooser.
                                      const auto chosen = result != 0 && browser.getNumSelectedFiles() > 0
                                                              ? browser.getSelectedFile(0)
                                                              : juce::File();
                                      onResult(chosen);
                                  }),
                              false);
}
} // namespace zolt::ui

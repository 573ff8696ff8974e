// The Tone Match panel driving a real processor's matcher: status and caption texts, the controls, the source
// menu and its result, the reference-file result, and the card as the only part that takes the mouse.
#include "ui/panels/ToneMatchPanel.h"

#include "core/BandParameterEdits.h"
#include "core/ParameterIds.h"
#include "core/ZOLTAudioProcessor.h"
#include "support/DispatchMessages.h"
#include "tonematch/ApplyFittedBands.h"
#include "ui/OnScreen.h"
#include "ui/display/EqDisplay.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <random>

namespace
{

using zolt::ToneMatcher;
using zolt::ToneMatchPanel;

// The fixture prepares the processor at 48 kHz with 512-sample blocks. It puts the panel over the
// plot area of a 900x400 display built on the same controller.
class ToneMatchPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay(rate, blockSize);
        display = std::make_unique<zolt::EqDisplay>(processor.controller());
        display->setSize(900, 400);
        panel = std::make_unique<ToneMatchPanel>(processor.controller(), *display);
        panel->setBounds(display->plotArea.toNearestInt());
    }

    void TearDown() override
    {
        // The panel goes before the display it was built with, and the processor is released last.
        panel.reset();
        display.reset();
        processor.releaseResources();
    }

    // Plays noise through the processor, feeding the matcher as the processor's timer would.
    void play(double seconds)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        // The block count is truncated. For example, 2.5 s gives 120000 / 512 = 234 blocks, about
        // 2.496 s of noise.
        const int blocks = static_cast<int>(seconds * rate / blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample(c, i, noise(random));
            processor.processBlock(buffer, midi);
            // The matcher is updated after every eighth block, and once more at the end, so it
            // holds everything that was played.
            if (b % 8 == 7)
                processor.controller().toneMatcher().update();
        }
        processor.controller().toneMatcher().update();
    }

    juce::String status()
    {
        // Runs the panel's timer first, so the status text reflects the matcher as it is now.
        panel->timerCallback();
        return panel->statusText;
    }

    // Flattens a menu into lines of the form "id [disabled] [ticked] text", with submenu items
    // indented two spaces by recursion. Tests can then compare whole menus as string arrays.
    static juce::StringArray menuTexts(const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            const auto& item = it.getItem();
            texts.add(juce::String(item.itemID) + (item.isEnabled ? "" : " disabled") +
                      (item.isTicked ? " ticked" : "") + " " + item.text);
            if (item.subMenu != nullptr)
                for (const auto& sub : menuTexts(*item.subMenu))
                    texts.add("  " + sub);
        }
        return texts;
    }

    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;
    // A fixed seed makes the noise the same on every run.
    std::mt19937 random{7};
    std::uniform_real_distribution<float> noise{-0.3f, 0.3f};
    ZOLTAudioProcessor processor;
    std::unique_ptr<zolt::EqDisplay> display;
    std::unique_ptr<ToneMatchPanel> panel;
};

TEST(ToneMatchPanelTexts, SecondsAndCaptions)
{
    struct Seconds
    {
        double seconds;
        const char* text;
    };
    // One decimal always: the number keeps its length while it counts, so the line does not jitter.
    for (const auto c : {Seconds{0.0, "0.0"}, Seconds{2.5, "2.5"}, Seconds{9.96, "10.0"}, Seconds{10.0, "10.0"},
                         Seconds{10.069333, "10.1"}, Seconds{16.7253, "16.7"}, Seconds{125.04, "125.0"}})
        EXPECT_EQ(ToneMatchPanel::secondsText(c.seconds), c.text) << c.seconds;

    EXPECT_EQ(ToneMatchPanel::captionFor("Side Chain"), "SIDE CHAIN");
    EXPECT_EQ(ToneMatchPanel::captionFor("abcdefghijklmnopqrstuvwx"), "ABCDEFGHIJKLMNOPQRSTUVWX") << "24 fit";
    // Captions are in capitals and fit 24 characters. A longer caption keeps 23 and ends in "~".
    EXPECT_EQ(ToneMatchPanel::captionFor("abcdefghijklmnopqrstuvwxy"), "ABCDEFGHIJKLMNOPQRSTUVW~") << "25 do not";
}

TEST_F(ToneMatchPanelTest, FreshPanelListsItsTexts)
{
    juce::StringArray texts;
    panel->collectTexts(texts);
    // A fresh panel lists its card, controls and status, ending with the "No Reference" text.
    ASSERT_EQ(texts.size(), 27);
    EXPECT_EQ(texts[0], "SIDE CHAIN");
    EXPECT_EQ(texts[2], "LEARN");
    EXPECT_EQ(texts[10], "DETAIL 50 %");
    EXPECT_EQ(texts[12], "AMOUNT 100 %");
    EXPECT_EQ(texts[14], "TONE MATCH");
    EXPECT_EQ(texts[15], "PLAY, THEN LEARN");
    EXPECT_EQ(texts[26], "No Reference");
    EXPECT_FALSE(panel->applyKey.isEnabled());
    EXPECT_FALSE(panel->captureKey.isEnabled());
}

TEST_F(ToneMatchPanelTest, LearnCaptureAndApply)
{
    panel->learnKey.onClick();
    EXPECT_TRUE(processor.controller().toneMatcher().learning);
    EXPECT_TRUE(panel->learnKey.lit);
    // The status shows input seconds first and reference seconds second. Both are 0.0 at the
    // start.
    EXPECT_EQ(status(), "LEARNING  0.0 S / 0.0 S");

    play(2.5);
    const double learned = processor.controller().toneMatcher().inputSeconds();
    ASSERT_GE(learned, 1.0);
    // While learning from the side chain, the learned seconds are counted as input.
    EXPECT_EQ(status(), "LEARNING  " + ToneMatchPanel::secondsText(learned) + " S / 0.0 S");
    EXPECT_TRUE(panel->captureKey.isEnabled());
    EXPECT_FALSE(panel->applyKey.isEnabled());
    EXPECT_TRUE(panel->hasInput);

    panel->captureKey.onClick();
    EXPECT_EQ(processor.controller().toneMatcher().source, ToneMatcher::capturedInput);
    EXPECT_EQ(panel->sourceKey.getText(), "CAPTURED INPUT");
    // Capture turns what was learned into the reference, moving it to the second figure, and
    // restarts the input count at 0.0.
    EXPECT_EQ(panel->statusText, "LEARNING  0.0 S / " + ToneMatchPanel::secondsText(learned) + " S")
        << "the input analysis starts over";
    std::vector<int> ids;
    // The captured input is menu item 3, and it is now ticked.
    EXPECT_TRUE(menuTexts(panel->buildSourceMenu(ids)).contains("3 ticked Captured Input"));

    play(2.0);
    const double input = processor.controller().toneMatcher().inputSeconds();
    ASSERT_GE(input, 1.0);
    EXPECT_EQ(status(), "INPUT " + ToneMatchPanel::secondsText(input) + " S    REFERENCE " +
                            ToneMatchPanel::secondsText(learned) + " S");
    EXPECT_TRUE(panel->applyKey.isEnabled());
    EXPECT_TRUE(panel->hasReference);

    // Apply replaces the bands as one undo step, behind the display's back; the display is told.
    zolt::setBandValue(processor.controller().parameters(), 5, "used", 1.0f);
    const int entries = processor.controller().history().numEntries();
    panel->applyKey.onClick();
    EXPECT_EQ(processor.controller().history().numEntries(), entries + 1);
    zolt::ParameterSnapshot now;
    processor.controller().takeSnapshot(now);
    // Apply changes the bands directly, and the display's snapshot must still match the controller
    // afterwards.
    EXPECT_TRUE(display->snapshot == now) << "the display was synchronised after apply";

    juce::Image image(juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
    juce::Graphics g(image);
    // Painting the panel with both spectra present must not fail.
    panel->paint(g);

    panel->resetKey.onClick();
    EXPECT_EQ(processor.controller().toneMatcher().inputSeconds(), 0.0);
    EXPECT_FALSE(panel->applyKey.isEnabled());
}

TEST_F(ToneMatchPanelTest, CaptureBeforeOneSecondChangesNothing)
{
    panel->learnKey.onClick();
    play(0.3);
    panel->captureKey.onClick();
    // With only 0.3 s learned, capture changes neither the source nor the stored reference.
    EXPECT_EQ(processor.controller().toneMatcher().source, ToneMatcher::sideChain);
    EXPECT_FALSE(processor.controller().toneMatcher().storedReference.valid);
    const int entries = processor.controller().history().numEntries();
    panel->applyKey.onClick();
    EXPECT_EQ(processor.controller().history().numEntries(), entries) << "no curve: apply changes nothing";
}

TEST_F(ToneMatchPanelTest, DetailAndAmountWriteTheMatcher)
{
    // With notification, the values are written straight into the matcher.
    panel->detailValue.setValue(0.3, true);
    panel->amountValue.setValue(1.7, true);
    EXPECT_DOUBLE_EQ(processor.controller().toneMatcher().detail, 0.3);
    EXPECT_DOUBLE_EQ(processor.controller().toneMatcher().amount, 1.7);

    processor.controller().toneMatcher().detail = 0.25;
    processor.controller().toneMatcher().amount = 0.5;
    // A new panel reads detail and amount from the matcher, so 0.25 reads as "DETAIL 25 %".
    ToneMatchPanel reopened(processor.controller(), *display);
    EXPECT_EQ(reopened.detailValue.getDisplayText(), "DETAIL 25 %");
    EXPECT_EQ(reopened.amountValue.getDisplayText(), "AMOUNT 50 %");
}

TEST_F(ToneMatchPanelTest, SourceMenuListsTheOtherInstances)
{
    std::vector<int> ids;
    EXPECT_EQ(menuTexts(panel->buildSourceMenu(ids)),
              juce::StringArray("1 ticked Side Chain", "0 disabled Another Instance", "2 Audio File..."));
    EXPECT_TRUE(ids.empty());

    auto second = std::make_unique<ZOLTAudioProcessor>();
    ZOLTAudioProcessor third;
    third.setInstanceName("Vocals");
    // Each other instance becomes an entry numbered 100 plus its position in ids, named or shown
    // as "ZOLT" with its id. The panel's own processor is not listed.
    EXPECT_EQ(menuTexts(panel->buildSourceMenu(ids)),
              juce::StringArray("1 ticked Side Chain", "0 Another Instance",
                                "  100 ZOLT " + juce::String(second->controller().instanceId()), "  101 Vocals",
                                "2 Audio File..."));
    ASSERT_EQ(ids, (std::vector<int>{second->controller().instanceId(), third.controller().instanceId()}));

    auto& matcher = processor.controller().toneMatcher();
    // Result 101 is ids[1], which is the processor named "Vocals".
    panel->handleSourceMenuResult(101, ids);
    EXPECT_EQ(matcher.source, ToneMatcher::otherInstance);
    EXPECT_EQ(matcher.instanceId, third.controller().instanceId());
    EXPECT_EQ(panel->sourceKey.getText(), "VOCALS");
    EXPECT_TRUE(menuTexts(panel->buildSourceMenu(ids)).contains("  101 ticked Vocals"));

    // Choosing the reference it already has keeps what was learned of it.
    matcher.setLearning(true);
    matcher.update();
    ASSERT_EQ(matcher.referenceFifo, &third.controller().outputRing());
    panel->handleSourceMenuResult(101, ids);
    // Choosing the instance that is already the reference keeps the same FIFO, so what was learned
    // stays.
    EXPECT_EQ(matcher.referenceFifo, &third.controller().outputRing());

    // 0 is the disabled header, 3 is not in this menu, 102 lies past the end of ids, and 99 is
    // below 100. None of them changes the source.
    for (const int ignored : {0, 3, 102, 99})
    {
        panel->handleSourceMenuResult(ignored, ids);
        EXPECT_EQ(matcher.instanceId, third.controller().instanceId()) << ignored;
    }

    panel->handleSourceMenuResult(100, ids);
    EXPECT_EQ(matcher.instanceId, second->controller().instanceId());
    second.reset();
    panel->timerCallback();
    // Once that instance is destroyed, the next timer tick shows its caption as closed.
    EXPECT_EQ(panel->sourceKey.getText(), "CLOSED INSTANCE");

    panel->handleSourceMenuResult(1, ids);
    EXPECT_EQ(matcher.source, ToneMatcher::sideChain);
    EXPECT_EQ(panel->sourceKey.getText(), "SIDE CHAIN");
}

TEST_F(ToneMatchPanelTest, ChosenFileResults)
{
    const juce::TemporaryFile folder;
    const auto dir = folder.getFile();
    ASSERT_TRUE(dir.createDirectory());

    // An empty file stands for a cancelled chooser. None of these three starts a file job.
    panel->handleChosenFile({});
    panel->handleChosenFile(dir);
    panel->handleChosenFile(dir.getChildFile("missing.wav"));
    EXPECT_EQ(processor.controller().toneMatcher().fileJob, nullptr)
        << "cancelled, a folder, a missing file: nothing starts";

    // Polls for up to 1000 times 5 ms, about 5 s, until the job is done. Then it updates the
    // matcher so the result is picked up.
    const auto waitForJob = [this]
    {
        for (int i = 0; i < 1000 && processor.controller().toneMatcher().fileJob != nullptr &&
                        !processor.controller().toneMatcher().fileJob->done;
             ++i)
            juce::Thread::sleep(5);
        processor.controller().toneMatcher().update();
    };

    const auto broken = dir.getChildFile("broken.wav");
    ASSERT_TRUE(broken.replaceWithText("not audio"));
    panel->handleChosenFile(broken);
    EXPECT_EQ(panel->sourceKey.getText(), "ANALYZING FILE");
    waitForJob();
    EXPECT_EQ(status(), "THIS FILE CANNOT BE READ");

    const auto track = dir.getChildFile("Reference Track.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(track), rate, 1, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        juce::AudioBuffer<float> buffer(1, static_cast<int>(rate * 2));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(0, i, noise(random));
        writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
    }
    panel->handleChosenFile(track);
    waitForJob();
    EXPECT_EQ(processor.controller().toneMatcher().source, ToneMatcher::audioFile);
    // A file that reads clears the earlier unreadable state, and the caption becomes the file name
    // in capitals.
    EXPECT_EQ(status(), "PLAY, THEN LEARN") << "a readable file clears the unreadable state";
    EXPECT_EQ(panel->sourceKey.getText(), "REFERENCE TRACK.WAV");
}

TEST_F(ToneMatchPanelTest, AFileThatCannotBeReadIsForgottenOnceAnotherSourceIsChosen)
{
    struct Case
    {
        const char* why;
        std::function<void(ToneMatchPanel&)> act;
        const char* status;
    };
    const Case cases[] = {
        {"Side Chain chosen again", [](ToneMatchPanel& p) { p.handleSourceMenuResult(1, {}); }, "PLAY, THEN LEARN"},
        {"learning started", [](ToneMatchPanel& p) { p.learnKey.onClick(); }, "LEARNING  0.0 S / 0.0 S"},
    };
    for (const auto& c : cases)
    {
        // Switches learning off again after the case before, so each case starts from the same
        // state.
        processor.controller().toneMatcher().setLearning(false);
        processor.controller().toneMatcher().fileUnreadable = true;
        ASSERT_EQ(status(), "THIS FILE CANNOT BE READ");
        c.act(*panel);
        EXPECT_EQ(status(), c.status) << c.why;
    }
}

TEST_F(ToneMatchPanelTest, TheStatusLineStopsBeforeDetail)
{
    processor.controller().toneMatcher().setLearning(true);
    panel->setBounds(0, 0, 1200, 200);
    EXPECT_EQ(panel->statusShown, panel->statusText) << "whole where it fits";

    const auto font = zolt::ui::makeFont(8.5f, 3, 0.15f);
    // The room for the status runs from statusX to 14 px before the detail control.
    const int wideRoom = panel->detailValue.getX() - 14 - panel->statusX;
    for (const int room : {120, 90, 60, 30, 0})
    {
        SCOPED_TRACE(room);
        // Shrinks the panel so the room becomes 120, 90, 60, 30 and 0 px in turn.
        panel->setBounds(0, 0, 1200 - wideRoom + room, 200);
        ASSERT_EQ(panel->detailValue.getX() - 14 - panel->statusX, room);
        const auto shown = panel->statusShown;
        EXPECT_LE(zolt::ui::textWidth(font, shown), float(room)) << shown;
        // Forms are tried in list order. When a listed form is shown, every form before it must be
        // too wide for the room.
        if (panel->statusTexts.contains(shown))
            for (const auto& longer : panel->statusTexts)
            {
                if (longer == shown)
                    break;
                EXPECT_GT(zolt::ui::textWidth(font, longer), float(room)) << "a longer form that fits: " << longer;
            }
        else
            EXPECT_TRUE(shown.isEmpty() || panel->statusTexts.strings.getLast().startsWith(shown.dropLastCharacters(1)))
                << "no form fits: the shortest is cut";
    }
    // With no room at all, nothing is shown.
    EXPECT_EQ(ToneMatchPanel::fitStatus({"LEARNING"}, 0.0f), "");
}

TEST_F(ToneMatchPanelTest, AtTheSmallSizeTheStatusKeepsItsFiguresWhole)
{
    // The display's plot at the editor's small size, with the widest source caption the card allows.
    display->setSize(968, 438);
    panel->setBounds(display->plotArea.toNearestInt());
    // Twenty-four W's is the widest caption the card allows, which gives a 170 px source key.
    panel->sourceKey.setText(juce::String::repeatedString("W", 24));
    panel->resized();
    ASSERT_EQ(panel->sourceKey.getWidth(), 170);
    const auto room = float(panel->detailValue.getX() - 14 - panel->statusX);

    using State = ToneMatchPanel::StatusState;
    const State states[] = {
        {false, true, false, 2.5, 10.069333},  {false, true, true, 125.04, 600.0}, {false, false, true, 0.0, 0.0},
        {false, false, true, 599.95, 123.456}, {true, false, false, 0.0, 0.0},     {false, false, false, 0.0, 0.0},
    };
    for (const auto& state : states)
    {
        const auto forms = ToneMatchPanel::statusForms(state);
        const auto shown = ToneMatchPanel::fitStatus(forms, room);
        SCOPED_TRACE(forms[0]);
        EXPECT_TRUE(forms.contains(shown)) << shown << ": a whole form, nothing cut";
        // In learning and matching states, both seconds figures must survive in the chosen form.
        if (state.canMatch || state.learning)
        {
            EXPECT_TRUE(shown.contains(ToneMatchPanel::secondsText(state.inputSeconds))) << shown;
            EXPECT_TRUE(shown.contains(ToneMatchPanel::secondsText(state.referenceSeconds))) << shown;
        }
    }
}

TEST_F(ToneMatchPanelTest, OnlyTheCardTakesTheMouse)
{
    const int h = panel->getHeight();
    // The card is the bottom 26 px at full width. Only that strip takes hits, so h - 26 is inside
    // and h - 27 is not.
    EXPECT_EQ(panel->cardBounds, juce::Rectangle<int>(0, h - 26, panel->getWidth(), 26));
    EXPECT_TRUE(panel->hitTest(5, h - 1));
    EXPECT_TRUE(panel->hitTest(5, h - 26));
    EXPECT_FALSE(panel->hitTest(5, h - 27));
    EXPECT_FALSE(panel->hitTest(5, 5));
    EXPECT_EQ(panel->applyKey.getRight(), panel->getWidth() - 10);
    EXPECT_EQ(panel->learnKey.getX(), panel->sourceKey.getRight() + 14);
}

TEST_F(ToneMatchPanelTest, SpectraAboveTheGridTopStopAtItsLastBand)
{
    processor.releaseResources();
    processor.prepareToPlay(96000.0, blockSize);
    panel->learnKey.onClick();
    // play counts blocks at 48 kHz, so at 96 kHz the same blocks hold half as much time.
    play(3.0); // counted at 48 kHz: 1.5 s at the doubled rate
    panel->captureKey.onClick();
    play(2.0);
    panel->timerCallback();
    ASSERT_TRUE(panel->hasReference && panel->hasInput);
    // At 96 kHz the input spectrum reaches above the centre of band 239.
    EXPECT_GT(panel->inputTop, zolt::bandCentre(239));

    juce::Image image(juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
    juce::Graphics g(image);
    // Painting must handle spectra that run above the grid's top.
    panel->paint(g);
}

} // namespace

namespace
{
// The reference chooser as a window on an X display, where the system has no chooser of its own.
using ToneMatchPanelDialog = ToneMatchPanelTest;

TEST_F(ToneMatchPanelDialog, TheReferenceChooserWearsTheDialogLookAndGivesItsFile)
{
    // The test needs an X display, and it is skipped where the platform would show its own
    // chooser.
    if (!zolt::test::openDisplay())
        GTEST_SKIP() << "no X display";
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the system's own chooser would open";

    const juce::TemporaryFile folder;
    const auto dir = folder.getFile();
    ASSERT_TRUE(dir.createDirectory());
    const auto chosen = dir.getChildFile("chosen.wav");
    ASSERT_TRUE(chosen.replaceWithText("not audio"));

    // Cancel first, then Open, on the same panel.
    for (const bool confirm : {false, true})
    {
        SCOPED_TRACE(confirm ? "Open" : "Cancel");
        panel->chooseFile();
        ASSERT_NE(panel->fileDialog, nullptr);
        auto& box = panel->fileDialog->getDialogBox();
        auto& browser = panel->fileDialog->getBrowser();
        zolt::test::dispatchMessages(100);
        EXPECT_TRUE(box.isCurrentlyModal());

        // Light like the other dialogs: the stock dialog is dark all over.
        const auto picture = box.createComponentSnapshot(box.getLocalBounds(), true, 1.0f);
        double brightness = 0.0;
        for (int py = 0; py < picture.getHeight(); py += 4)
            for (int px = 0; px < picture.getWidth(); px += 4)
                brightness += picture.getPixelAt(px, py).getBrightness();
        // Pixels are sampled every 4th row and column, so the divisor is ceil(h/4) times
        // ceil(w/4). For example, a height of 401 gives 101 sampled rows.
        brightness /= double(((picture.getHeight() + 3) / 4) * ((picture.getWidth() + 3) / 4));
        EXPECT_GT(brightness, 0.8);
        EXPECT_EQ(browser.findColour(juce::DirectoryContentsDisplayComponent::textColourId), zolt::ui::ink);

        browser.setRoot(dir);
        browser.setFileName(chosen.getFileName());
        ASSERT_TRUE(zolt::test::pressButton(box, confirm ? "Open" : "Cancel"));
        zolt::test::dispatchMessages(100);
        EXPECT_FALSE(box.isVisible()) << "the answered chooser goes";
        // Open with the chosen file starts a job, or marks the file unreadable. Cancel does
        // neither.
        EXPECT_EQ(processor.controller().toneMatcher().fileJob != nullptr ||
                      processor.controller().toneMatcher().fileUnreadable,
                  confirm);
    }

    panel->chooseFile();
    // Destroys the panel while its chooser is still open. The messages that follow must not call
    // back into it.
    panel.reset();
    zolt::test::dispatchMessages(50); // a dialog closed with its panel calls nothing back
}
} // namespace

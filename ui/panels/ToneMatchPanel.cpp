/*
 * Drives one instance's tone matcher from a strip at the bottom of the host EQ display. Keys pick
 * the reference, toggle learning, capture the input, reset and apply, and two values set detail
 * and amount. A 200 ms timer, which every action also calls at once, reads the matcher under the
 * controller's state lock. It refreshes the key states, the source caption and a status line
 * fitted to the room left, and smooths the input and reference spectra. paint draws those spectra
 * and the match curve over the display's plot, in the display's scales, then the card. Only the
 * card takes mouse hits.
 */
#include "ui/panels/ToneMatchPanel.h"

#include "core/InstanceController.h"
#include "tonematch/ToneAnalyzer.h"
#include "tonematch/ToneMatcher.h"
#include "ui/display/EqDisplay.h"
#include "ui/widgets/Fonts.h"

#include <algorithm>
#include <cmath>

namespace zolt
{

namespace
{

// The card is the bottom 26 px; the rest of the panel only carries curves drawn over the display.
constexpr int cardHeight = 26;
constexpr int refreshMs = 200;
// Longer reference names are cut to fit the source key.
constexpr int maxCaptionLength = 24;

juce::Font cardFont()
{
    return zolt::ui::makeFont(8.5f, 3, 0.15f);
}

juce::Colour white(int alpha)
{
    return juce::Colours::white.withAlpha(static_cast<juce::uint8>(alpha));
}

// The display's analyser span; a stored value that is not a positive number would put the curves at infinity.
double usableAnalyzerRange(double range)
{
    return std::isfinite(range) && range > 0.0 ? range : 90.0;
}

} // namespace

ToneMatchPanel::ToneMatchPanel(InstanceController& instanceToDrive, EqDisplay& hostDisplay)
    : controller(instanceToDrive), display(hostDisplay), sourceKey("SIDE CHAIN", zolt::ui::TextKey::dropDown),
      learnKey("LEARN", zolt::ui::TextKey::led), captureKey("CAPTURE", zolt::ui::TextKey::plain),
      resetKey("RESET", zolt::ui::TextKey::plain), applyKey("APPLY", zolt::ui::TextKey::plain),
      detailValue("DETAIL", 0.5, 1.0), amountValue("AMOUNT", 1.0, 2.0)
{
    // All five keys are drawn for a dark background.
    for (auto* key : {&sourceKey, &learnKey, &captureKey, &resetKey, &applyKey})
    {
        key->onDark = true;
        addAndMakeVisible(*key);
    }
    addAndMakeVisible(detailValue);
    addAndMakeVisible(amountValue);

    sourceKey.setTooltip(
        "Reference: the side chain, another ZOLT of the session, an audio file, or your input captured earlier");
    learnKey.setTooltip("Learn: play your track (and the reference) while ZOLT averages their spectra");
    captureKey.setTooltip(
        "Capture: what ZOLT has learned of the input becomes the reference; learn another moment, then apply");
    resetKey.setTooltip("Forget what has been learned");
    applyKey.setTooltip(
        "Apply: the bands that bring your track closer to the reference replace the bands in place (one undo)");
    detailValue.setTooltip("Detail: from broad strokes (0 %) to fine resonances (100 %)");
    amountValue.setTooltip("Amount of the correction (100 %: all of it)");

    // The matcher's fields are read and written only under the controller's state lock, here as in
    // every handler below.
    auto& matcher = controller.toneMatcher();
    {
        const juce::ScopedLock lock(controller.stateLock());
        detailValue.setValue(matcher.detail, false);
        amountValue.setValue(matcher.amount, false);
    }

    // Values are clamped to the matcher's ranges (detail 0–1, amount 0–2) and then shown at once,
    // without waiting for the timer.
    detailValue.onChange = [this](double v)
    {
        {
            const juce::ScopedLock lock(controller.stateLock());
            controller.toneMatcher().detail = std::clamp(v, 0.0, 1.0);
        }
        timerCallback();
    };
    amountValue.onChange = [this](double v)
    {
        {
            const juce::ScopedLock lock(controller.stateLock());
            controller.toneMatcher().amount = std::clamp(v, 0.0, 2.0);
        }
        timerCallback();
    };
    sourceKey.onClick = [this] { showSourceMenu(); };
    learnKey.onClick = [this]
    {
        auto& tm = controller.toneMatcher();
        tm.setLearning(!tm.learning);
        timerCallback();
    };
    captureKey.onClick = [this]
    {
        controller.toneMatcher().captureInput();
        timerCallback();
    };
    resetKey.onClick = [this]
    {
        controller.toneMatcher().resetAnalysis();
        timerCallback();
    };
    applyKey.onClick = [this]
    {
        // A negative result from apply means nothing was applied. Otherwise the display resyncs to
        // show the replaced bands.
        if (controller.toneMatcher().apply() >= 0)
            display.syncFromProcessor();
        timerCallback();
    };

    timerCallback();
    startTimer(refreshMs);
}

ToneMatchPanel::~ToneMatchPanel()
{
    // The timer stops and the dialogs are released first. Their callbacks hold only a SafePointer
    // to the panel.
    stopTimer();
    fileDialog.reset();
    fileChooser.reset();
}

// Upper case, and past 24 characters it is cut to 23 plus "~". A 30-character name therefore shows
// its first 23 characters and the mark.
juce::String ToneMatchPanel::captionFor(const juce::String& referenceName)
{
    const juce::String caption = referenceName.toUpperCase();
    if (caption.length() > maxCaptionLength)
        return caption.substring(0, maxCaptionLength - 1) + "~";
    return caption;
}

juce::String ToneMatchPanel::secondsText(double seconds)
{
    // One decimal place: 12.34 becomes "12.3".
    return juce::String(seconds, 1);
}

// The states are checked in order: unreadable file, ready to match, not learning, learning. Each
// list runs from the longest form to the shortest.
juce::StringArray ToneMatchPanel::statusForms(const StatusState& state)
{
    const auto input = secondsText(state.inputSeconds);
    const auto reference = secondsText(state.referenceSeconds);
    // Shorter forms drop words and units, never a figure: the seconds are what the line is read for.
    if (state.fileUnreadable)
        return {"THIS FILE CANNOT BE READ", "FILE CANNOT BE READ", "CANNOT BE READ"};
    if (state.canMatch)
        return {"INPUT " + input + " S" + "    REFERENCE " + reference + " S",
                "INPUT " + input + " S    REF " + reference + " S", "IN " + input + " S  REF " + reference + " S",
                "IN " + input + "  REF " + reference};
    if (!state.learning)
        return {"PLAY, THEN LEARN"};
    return {"LEARNING  " + input + " S" + " / " + reference + " S", "LEARNING  " + input + " / " + reference + " S",
            input + " S / " + reference + " S", input + " / " + reference};
}

// The first form that fits wins. If none fits, the last one loses a character at a time (trailing
// spaces trimmed) until it fits with "~" added. If nothing fits at all, the result is empty.
juce::String ToneMatchPanel::fitStatus(const juce::StringArray& forms, float room)
{
    const auto font = cardFont();
    for (const auto& form : forms)
        if (zolt::ui::textWidth(font, form) <= room)
            return form;
    auto shown = forms.isEmpty() ? juce::String() : forms[forms.size() - 1];
    while (shown.isNotEmpty() && zolt::ui::textWidth(font, shown + "~") > room)
        shown = shown.dropLastCharacters(1).trimEnd();
    return shown.isEmpty() ? juce::String() : shown + "~";
}

// Result ids: 1 is the side chain, 2 a file, 3 the stored reference, and 100+k the k-th other
// instance. instanceIds is filled in the same order, so a result maps back to an id as of when the
// menu was built. The stored item is shown only for a file or captured reference that is valid and
// longer than zero. Choosing it changes no source.
juce::PopupMenu ToneMatchPanel::buildSourceMenu(std::vector<int>& instanceIds)
{
    auto& matcher = controller.toneMatcher();
    const juce::ScopedLock lock(controller.stateLock());
    const int source = matcher.source;
    const bool storedItem = (source == ToneMatcher::audioFile || source == ToneMatcher::capturedInput) &&
                            matcher.storedReference.valid && matcher.storedReference.seconds > 0.0;

    juce::PopupMenu others;
    instanceIds.clear();
    for (auto* other : controller.instances())
    {
        if (other == nullptr || other == &controller)
            continue;
        const int k = static_cast<int>(instanceIds.size());
        others.addItem(100 + k, other->displayName(), true,
                       source == ToneMatcher::otherInstance && other->instanceId() == matcher.instanceId);
        instanceIds.push_back(other->instanceId());
    }

    juce::PopupMenu menu;
    menu.setLookAndFeel(&menuLook);
    menu.addItem(1, "Side Chain", true, source == ToneMatcher::sideChain);
    menu.addSubMenu("Another Instance", others, others.getNumItems() > 0);
    menu.addItem(2, "Audio File...", true, false);
    if (storedItem)
        menu.addItem(3, matcher.referenceName(), true, true);
    return menu;
}

void ToneMatchPanel::showSourceMenu()
{
    std::vector<int> ids;
    // The ids are copied into the callback, and the SafePointer keeps a panel destroyed while the
    // menu is open from being touched.
    buildSourceMenu(ids).showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&sourceKey),
                                       [safe = juce::Component::SafePointer<ToneMatchPanel>(this), ids](int result)
                                       {
                                           if (safe != nullptr)
                                               safe->handleSourceMenuResult(result, ids);
                                       });
}

void ToneMatchPanel::handleSourceMenuResult(int result, const std::vector<int>& instanceIds)
{
    // 0 is a dismissed menu; an id past the list is ignored.
    if (result == 0)
        return;

    auto& matcher = controller.toneMatcher();
    if (result == 1)
        matcher.setSource(ToneMatcher::sideChain, 0);
    else if (result == 2)
        chooseFile();
    else if (result >= 100 && result - 100 < static_cast<int>(instanceIds.size()))
        matcher.setSource(ToneMatcher::otherInstance, instanceIds[static_cast<std::size_t>(result - 100)]);

    timerCallback();
}

void ToneMatchPanel::chooseFile()
{
    // The system may name a music folder that does not exist; then the chooser opens where it likes.
    juce::File start = juce::File::getSpecialLocation(juce::File::userMusicDirectory);
    if (!start.isDirectory())
        start = juce::File();

    const juce::String title("Choose a reference track");
    const juce::String patterns("*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3");
    // Both choosers end here, and the panel may be gone by then.
    const auto whenChosen = [safe = juce::Component::SafePointer<ToneMatchPanel>(this)](const juce::File& file)
    {
        if (safe != nullptr)
            safe->handleChosenFile(file);
    };

    // Where the system has no chooser of its own, the framework's stand-in would wear its dark default look:
    // the panel shows one in the look of its other dialogs instead.
    if (!juce::FileChooser::isPlatformDialogAvailable())
    {
        fileDialog = std::make_unique<zolt::ui::FileOpenDialog>(title, start, patterns, whenChosen);
        fileDialog->launch(getTopLevelComponent());
        return;
    }

    fileChooser = std::make_unique<juce::FileChooser>(title, start, patterns, true);
    fileChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             [whenChosen](const juce::FileChooser& c) { whenChosen(c.getResult()); });
}

// A cancelled, missing or directory result loads nothing, but the panel still refreshes.
void ToneMatchPanel::handleChosenFile(const juce::File& file)
{
    if (file != juce::File() && file.exists() && !file.isDirectory())
        controller.toneMatcher().loadReferenceFile(file);
    timerCallback();
}

void ToneMatchPanel::timerCallback()
{
    auto& matcher = controller.toneMatcher();
    const juce::ScopedLock lock(controller.stateLock());

    if (learnKey.lit != matcher.learning)
    {
        learnKey.lit = matcher.learning;
        learnKey.repaint();
    }

    // While a file is analysed, the caption says so instead of naming the reference. Layout is
    // redone only when the caption changes, because the source key's width follows its text.
    const juce::String caption =
        matcher.fileJob != nullptr ? juce::String("ANALYZING FILE") : captionFor(matcher.referenceName());
    if (caption != sourceKey.getText())
    {
        sourceKey.setText(caption);
        resized();
    }

    const double input = matcher.inputSeconds();
    const bool canMatch = matcher.canMatch();
    statusTexts = statusForms({matcher.fileUnreadable, canMatch, matcher.learning, input, matcher.referenceSeconds()});
    statusText = statusTexts[0];
    // The room runs from statusX to 14 px left of the detail value.
    statusShown = fitStatus(statusTexts, static_cast<float>(detailValue.getX() - 14 - statusX));

    applyKey.setEnabled(canMatch);
    captureKey.setEnabled(input >= 1.0);

    // Both spectra are smoothed with one width derived from detail, so they compare band for band.
    const double width = smoothingWidth(matcher.detail);

    double power[toneBandCount]{};
    hasReference = matcher.referenceSpectrum(power, referenceTop);
    if (hasReference)
        smoothSpectrum(referenceDb, power, width, referenceTop);

    // Cleared so the input read starts from zeros, as the reference read did.
    std::fill(std::begin(power), std::end(power), 0.0);
    hasInput = matcher.inputSpectrum(power, inputTop);
    if (hasInput)
        smoothSpectrum(inputDb, power, width, inputTop);

    matchCurve = matcher.matchCurve();
    repaint();
}

void ToneMatchPanel::resized()
{
    // The card is at most 26 px tall at the bottom. From the left come the title, the source key
    // (at most 170 px), then learn, capture and reset 14 px apart, with the status 18 px past
    // reset. From the right come apply, amount and detail. The status is refitted because its room
    // may have changed.
    const int h = std::min(getHeight(), cardHeight);
    cardBounds = {0, getHeight() - h, getWidth(), h};

    const int titleWidth = juce::roundToInt(zolt::ui::textWidth(cardFont(), "TONE MATCH"));
    const int y = cardBounds.getY() + 5;
    constexpr int keyHeight = 16;

    sourceKey.setBounds(cardBounds.getX() + titleWidth + 26, y, std::min(sourceKey.getPreferredWidth(), 170),
                        keyHeight);
    const juce::Component* previous = &sourceKey;
    for (auto* key : {&learnKey, &captureKey, &resetKey})
    {
        key->setBounds(previous->getRight() + 14, y, key->getPreferredWidth(), keyHeight);
        previous = key;
    }
    statusX = resetKey.getRight() + 18;

    const int applyWidth = applyKey.getPreferredWidth();
    applyKey.setBounds(cardBounds.getRight() - 10 - applyWidth, y, applyWidth, keyHeight);
    const int amountWidth = amountValue.getPreferredWidth();
    amountValue.setBounds(applyKey.getX() - 18 - amountWidth, y, amountWidth, keyHeight);
    const int detailWidth = detailValue.getPreferredWidth();
    detailValue.setBounds(amountValue.getX() - 14 - detailWidth, y, detailWidth, keyHeight);
    statusShown = fitStatus(statusTexts, static_cast<float>(detailValue.getX() - 14 - statusX));
}

bool ToneMatchPanel::hitTest(int x, int y)
{
    // Only the card is hit, so clicks above it reach the display beneath.
    return cardBounds.contains(x, y);
}

void ToneMatchPanel::paint(juce::Graphics& g)
{
    // The display's plot area, moved into this panel's coordinates.
    const auto plot = display.plotArea.translated(static_cast<float>(-getX()), static_cast<float>(-getY()));
    const double viewMin = display.viewMin;
    const double viewMax = display.viewMax;
    const double logSpan = std::log(viewMax / viewMin);
    const double analyzerRange = usableAnalyzerRange(display.analyzerRange);
    const auto xOf = [&](double hz)
    {
        // Log-frequency x in the display's view: viewMin lands on the left edge and viewMax on the
        // right. The clamp keeps the log finite.
        const double f = std::clamp(hz, 5.0, 60000.0);
        return plot.getX() + plot.getWidth() * static_cast<float>(std::log(f / viewMin) / logSpan);
    };

    const auto spectrumPath = [&](const double* levelsDb, double topHz)
    {
        juce::Path path;
        // The grid ends at band 239 even when the spectrum's top lies above its last centre.
        for (int i = 0; i < toneBandCount && bandCentre(i) <= topHz; ++i)
        {
            const float x = xOf(bandCentre(i));
            // 30 dB is the plot top, and each analyzerRange dB lower drops one plot height. At a
            // range of 90, -15 dB sits half a height down.
            const float y = plot.getY() - static_cast<float>((levelsDb[i] - 30.0) / analyzerRange) * plot.getHeight();
            if (i == 0)
                path.startNewSubPath(x, y);
            else
                path.lineTo(x, y);
        }
        return path;
    };

    {
        juce::Graphics::ScopedSaveState saved(g);
        // Curves are clipped to the area above the card.
        g.reduceClipRegion(0, 0, getWidth(), std::max(0, getHeight() - cardHeight));

        if (hasInput)
        {
            g.setColour(white(0x73));
            g.strokePath(spectrumPath(inputDb, inputTop),
                         juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }

        if (hasReference)
        {
            const float dashes[] = {4.0f, 3.0f};
            juce::Path dashed;
            juce::PathStrokeType(1.2f).createDashedStroke(dashed, spectrumPath(referenceDb, referenceTop), dashes, 2);
            g.setColour(white(0xBF));
            g.fillPath(dashed);
        }

        if (!matchCurve.freqs.empty())
        {
            const double shownRange = display.shownRange;
            juce::Path curve;
            for (std::size_t i = 0; i < matchCurve.freqs.size() && i < matchCurve.gainsDb.size(); ++i)
            {
                const float x = xOf(matchCurve.freqs[i]);
                // 0 dB is the plot centre and ±shownRange is 0.45 height away. +6 dB at a
                // shownRange of 12 sits 0.225 height above the centre.
                const float y = plot.getY() + plot.getHeight() / 2.0f -
                                static_cast<float>(matchCurve.gainsDb[i] / shownRange) * 0.45f * plot.getHeight();
                if (i == 0)
                    curve.startNewSubPath(x, y);
                else
                    curve.lineTo(x, y);
            }
            const float dashes[] = {7.0f, 4.0f};
            juce::Path dashed;
            juce::PathStrokeType(2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                .createDashedStroke(dashed, curve, dashes, 2);
            g.setColour(white(0xF2));
            g.fillPath(dashed);
        }
    }

    // The card is drawn over the curves, with a one-pixel line along its top.
    g.setColour(juce::Colour(0xe6050607));
    g.fillRect(cardBounds);
    g.setColour(white(0x29));
    g.fillRect(cardBounds.getX(), cardBounds.getY(), cardBounds.getWidth(), 1);

    g.setFont(cardFont());
    // The baseline sits 3 px below the card's middle.
    const int baseline = cardBounds.getY() + cardBounds.getHeight() / 2 + 3;
    g.setColour(white(0xF2));
    g.drawSingleLineText("TONE MATCH", cardBounds.getX() + 10, baseline);
    g.setColour(white(0x8C));
    g.drawSingleLineText(statusShown, statusX, baseline);
}

void ToneMatchPanel::collectTexts(juce::StringArray& out)
{
    // Gathers every text the panel can show, including menu entries and captions not on screen
    // now.
    for (auto* key : {&sourceKey, &learnKey, &captureKey, &resetKey, &applyKey})
        key->collectTexts(out);
    detailValue.collectTexts(out);
    amountValue.collectTexts(out);
    out.add("TONE MATCH");
    out.addArray(statusTexts);
    out.addArray({"Side Chain", "Another Instance", "Audio File...", "Choose a reference track",
                  "THIS FILE CANNOT BE READ", "PLAY, THEN LEARN", "LEARNING", "ANALYZING FILE", "Captured Input",
                  "Closed Instance", "No Reference"});
}

} // namespace zolt

// The band strip's drop-down menus (shape, slope, speakers, focus resolution) and the speakers caption.
#include "ui/panels/BandStrip.h"

#include "core/InstanceController.h"
#include "core/ParameterIds.h"
#include "engine/design/FilterSpec.h"
#include "engine/focus/FocusProcessor.h"
#include "ui/panels/ParameterEdits.h"

#include <cmath>

using zolt::ui::choiceIndex;
using zolt::ui::plainValue;
using zolt::ui::setAsGesture;

namespace
{

// Bit n of a speaker mask is speaker slot n (as 1 << slot below); these three groups share no
// bits, and bit 3 is in none of them.
constexpr int frontMask = 0x0007;
constexpr int surroundsMask = 0x03F0;
constexpr int heightsMask = 0xFC00;

// Menu ids start at 1 because a dismissed popup returns 0; single speakers take 100 + slot, so
// slot 5 is id 105.
constexpr int allSpeakersId = 1, frontId = 2, surroundsId = 3, heightsId = 4, firstSpeakerId = 100;
// Lies outside the dB/oct values used as slope ids, which run up to 96; applySlopeResult writes
// this id as the slope value.
constexpr int brickWallId = 99;

} // namespace

namespace zolt
{

// Indexed by slot, so the order must match the bit order of the speaker masks.
const juce::StringArray& BandStrip::speakerNames()
{
    static const juce::StringArray names{"Left",
                                         "Right",
                                         "Center",
                                         "LFE",
                                         "Left Surround",
                                         "Right Surround",
                                         "Left Rear",
                                         "Right Rear",
                                         "Left Wide",
                                         "Right Wide",
                                         "Top Front Left",
                                         "Top Front Right",
                                         "Top Middle Left",
                                         "Top Middle Right",
                                         "Top Rear Left",
                                         "Top Rear Right"};
    return names;
}

// Every menu shows asynchronously through here; the SafePointer drops a result that arrives after
// the strip is destroyed, and a dismissal (0) never reaches the handler.
void BandStrip::showMenu(juce::PopupMenu menu, juce::Component& target, std::function<void(int)> handler)
{
    menu.setLookAndFeel(&menuLook);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&target),
                       [safe = juce::Component::SafePointer<BandStrip>(this), handler = std::move(handler)](int result)
                       {
                           if (safe != nullptr && result != 0)
                               handler(result);
                       });
}

juce::PopupMenu BandStrip::makeShapeMenu() const
{
    juce::PopupMenu menu;
    const auto* shape = bandParameter("shape");
    if (shape == nullptr)
        return menu;

    // Item ids are choice index + 1, so index 0 does not collide with the dismissal result.
    const int current = choiceIndex(shape);
    const auto* mode = globalParameter("mode");
    // In linear-phase mode the all-pass entry is still listed, but disabled.
    const bool linear = mode != nullptr && choiceIndex(mode) == modeLinearPhase;
    const auto& names = zolt::shapeChoices();
    for (int i = 0; i < names.size(); ++i)
        menu.addItem(i + 1, names[i], !(linear && i == zolt::shapeAllPass), i == current);
    return menu;
}

void BandStrip::showShapeMenu()
{
    if (auto* shape = bandParameter("shape"))
        showMenu(makeShapeMenu(), shapeKey, [this, shape](int result) { applyShapeResult(*shape, result); });
}

void BandStrip::applyShapeResult(juce::RangedAudioParameter& shape, int result)
{
    if (result == 0)
        return;
    // Subtracts the +1 of the menu id to get the choice index back.
    setAsGesture(shape, static_cast<float>(result - 1));
    changed();
}

juce::PopupMenu BandStrip::makeSlopeMenu() const
{
    juce::PopupMenu menu;
    const auto* slope = bandParameter("slope");
    const auto* shape = bandParameter("shape");
    if (slope == nullptr || shape == nullptr)
        return menu;

    const int s = choiceIndex(shape);
    // The tick follows the slope the shape actually uses, which effectiveSlope derives from the
    // shape and the stored value.
    const auto e = static_cast<float>(zolt::effectiveSlope(s, static_cast<double>(plainValue(*slope))));
    for (const int v : {6, 12, 18, 24, 30, 36, 48, 60, 72, 96})
    {
        // Bell and notch list only multiples of 12 (12, 24, 36, 48, 60, 72, 96); band pass stops
        // at 48.
        if ((s == zolt::shapeBell || s == zolt::shapeNotch) && v % 12 != 0)
            continue;
        if (s == zolt::shapeBandPass && v > 48)
            continue;
        // Ids are the dB/oct values themselves. An effective slope of 97 or more ticks no fixed
        // value; otherwise the entry within 0.5 of it is ticked.
        menu.addItem(v, juce::String(v) + " dB/oct", true, e < 97.0f && std::abs(e - static_cast<float>(v)) < 0.5f);
    }
    // Only low and high cuts offer the brick wall.
    if (s == zolt::shapeLowCut || s == zolt::shapeHighCut)
        menu.addItem(brickWallId, "Brick Wall", true, e >= 97.0f);
    return menu;
}

void BandStrip::showSlopeMenu()
{
    auto* slope = bandParameter("slope");
    if (slope != nullptr && bandParameter("shape") != nullptr)
        showMenu(makeSlopeMenu(), slopeKey, [this, slope](int result) { applySlopeResult(*slope, result); });
}

void BandStrip::applySlopeResult(juce::RangedAudioParameter& slope, int result)
{
    if (result == 0)
        return;
    setAsGesture(slope, static_cast<float>(result));
    changed();
}

BandStrip::SpeakerMenuState BandStrip::speakerMenuState() const
{
    // The band is recorded so that a result arriving after the strip rebinds can be refused.
    SpeakerMenuState state;
    state.band = band;
    if (const auto* spk = bandParameter("spk"))
        state.mask = juce::roundToInt(plainValue(*spk));
    state.present = controller.speakerMask();
    state.front = state.present & frontMask;
    state.surrounds = state.present & surroundsMask;
    state.heights = state.present & heightsMask;
    return state;
}

juce::PopupMenu BandStrip::makeSpeakersMenu() const
{
    juce::PopupMenu menu;
    if (bandParameter("spk") == nullptr)
        return menu;

    const auto state = speakerMenuState();
    // Only slots present in the layout count, so a mask with extra bits for absent slots still
    // ticks "All Speakers" when it covers every present one.
    const int covered = state.present & state.mask;
    menu.addItem(allSpeakersId, "All Speakers", true, covered == state.present);
    // A group is disabled when the layout has none of its speakers, and ticked when exactly its
    // present speakers are covered.
    menu.addItem(frontId, "Front", state.front != 0, state.front == covered);
    menu.addItem(surroundsId, "Surrounds", state.surrounds != 0, state.surrounds == covered);
    menu.addItem(heightsId, "Heights", state.heights != 0, state.heights == covered);
    menu.addSeparator();
    for (int slot = 0; slot < zolt::numSpeakerSlots; ++slot)
        if ((state.present & (1 << slot)) != 0)
            menu.addItem(firstSpeakerId + slot, speakerNames()[slot], true, (state.mask & (1 << slot)) != 0);
    return menu;
}

void BandStrip::showSpeakersMenu()
{
    if (bandParameter("spk") != nullptr)
        showMenu(makeSpeakersMenu(), speakersKey,
                 [this, state = speakerMenuState()](int result) { applySpeakersResult(state, result); });
}

void BandStrip::applySpeakersResult(const SpeakerMenuState& state, int result)
{
    // The mask values belong to the band the menu was opened for: a strip rebound meanwhile writes nothing, so
    // that one band's speakers never overwrite another's.
    auto* spk = bandParameter("spk");
    if (result == 0 || spk == nullptr || state.band != band)
        return;

    int mask = 0;
    if (result == allSpeakersId)
        mask = zolt::allSpeakersMask;
    else if (result == frontId)
        mask = state.front;
    else if (result == surroundsId)
        mask = state.surrounds;
    else if (result == heightsId)
        mask = state.heights;
    else if (result >= firstSpeakerId && result < firstSpeakerId + zolt::numSpeakerSlots)
    {
        // When every present speaker is covered, the toggle starts from the present set so that
        // one click removes just that speaker: present 0x0007 with slot 1 clicked gives 0x0007 ^
        // 0x0002 = 0x0005. Otherwise the stored mask itself is flipped.
        const int covered = state.present & state.mask;
        const int base = covered == state.present ? state.present : state.mask;
        mask = base ^ (1 << (result - firstSpeakerId));
    }
    else
        return;

    // The new mask is limited to allSpeakersMask, and the band page is refreshed before listeners
    // are told.
    setAsGesture(*spk, static_cast<float>(mask & zolt::allSpeakersMask));
    refreshBandPage();
    changed();
}

juce::String BandStrip::speakersCaption() const
{
    const auto* spk = bandParameter("spk");
    if (spk == nullptr)
        return "ALL SPEAKERS";

    const int present = controller.speakerMask();
    // Bits for slots the layout lacks are ignored, so the caption names only speakers that exist.
    const int covered = present & juce::roundToInt(plainValue(*spk));
    if (covered == present)
        return "ALL SPEAKERS";
    // Checked before the groups, so when the layout has no speaker of a group, an empty selection
    // reads "NO SPEAKER" rather than that group's name.
    if (covered == 0)
        return "NO SPEAKER";
    if (covered == (present & frontMask))
        return "FRONT";
    if (covered == (present & surroundsMask))
        return "SURROUNDS";
    if (covered == (present & heightsMask))
        return "HEIGHTS";

    juce::StringArray names;
    for (int slot = 0; slot < zolt::numSpeakerSlots; ++slot)
        if ((covered & (1 << slot)) != 0)
            names.add(zolt::speakerShortName(slot));
    // Up to four short names are joined with spaces; five or more give a count such as "5
    // SPEAKERS".
    return names.size() <= 4 ? names.joinIntoString(" ") : juce::String(names.size()) + " SPEAKERS";
}

juce::PopupMenu BandStrip::makeFocusResolutionMenu() const
{
    juce::PopupMenu menu;
    const auto* focusResolution = dynamic_cast<juce::AudioParameterChoice*>(globalParameter("focusres"));
    if (focusResolution == nullptr)
        return menu;

    const double rate = controller.sampleRate();
    // Until the controller reports a rate (0 or less), the durations are shown for 48 kHz.
    const double fs = rate > 0.0 ? rate : 48000.0;
    const int current = focusResolution->getIndex();
    const auto& names = zolt::focusResolutionChoices();
    for (int i = 0; i < names.size(); ++i)
    {
        // Dividing focusSize by the rate gives seconds, so its value is taken as samples: 2048 at
        // 48000 Hz gives 42.7, shown as 43 ms.
        const int ms = juce::roundToInt(zolt::focusSize(i, fs) * 1000.0 / fs);
        menu.addItem(i + 1, names[i] + "  (" + juce::String(ms) + " ms)", true, i == current);
    }
    return menu;
}

void BandStrip::showFocusResolutionMenu()
{
    auto* focusResolution = dynamic_cast<juce::AudioParameterChoice*>(globalParameter("focusres"));
    if (focusResolution != nullptr)
        showMenu(makeFocusResolutionMenu(), resolutionKey,
                 [this, focusResolution](int result) { applyFocusResolutionResult(*focusResolution, result); });
}

void BandStrip::applyFocusResolutionResult(juce::RangedAudioParameter& focusResolution, int result)
{
    // Choosing the current resolution writes nothing, so no gesture or change notification is sent
    // for it.
    if (result == 0 || result - 1 == choiceIndex(&focusResolution))
        return;
    setAsGesture(focusResolution, static_cast<float>(result - 1));
    changed();
}

} // namespace zolt

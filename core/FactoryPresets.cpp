/*
 * Holds the built-in presets as one constant table. Each entry pairs a name with bands, written
 * positionally in the field order of FactoryPreset::Band, and with global settings given as a
 * parameter id and a plain value. The names below turn shape and placement choice indices into
 * readable table entries. The table is built on the first call and handed out by reference.
 */
#include "core/FactoryPresets.h"

namespace zolt
{

namespace
{

// Choice indices of the shapes and placements the table uses.
constexpr int bell = 0, lowShelf = 1, lowCut = 2, highShelf = 3, highCut = 4, tilt = 8;
// Only these two placements appear in the table, and side is used by Wide Highs alone.
constexpr int stereo = 0, side = 4;

} // namespace

// Each band entry reads in Band's order. For example, Smooth Sibilance's single entry is a bell at
// 6500 Hz, 0 dB gain, q 2, slope 12, stereo, range -8 dB, focus on and fwidth 40 percent. Default
// holds no bands and no globals. Master Polish lists "mode" before "character", and globals are
// applied in the order listed.
const std::vector<FactoryPreset>& factoryPresets()
{
    // Function-local static: built once by the first caller on any thread.
    static const std::vector<FactoryPreset> table{
        {"Default", {}, {}},
        {"Clean Low End",
         {{lowCut, 30.0f, 0.0f, 1.0f, 24.0f, stereo, 0.0f, false, 50.0f},
          {bell, 180.0f, -1.5f, 1.0f, 12.0f, stereo, 0.0f, false, 50.0f}},
         {}},
        {"Vocal Presence",
         {{lowCut, 90.0f, 0.0f, 1.0f, 18.0f, stereo, 0.0f, false, 50.0f},
          {bell, 280.0f, -2.0f, 1.2f, 12.0f, stereo, 0.0f, false, 50.0f},
          {bell, 3200.0f, 2.5f, 0.9f, 12.0f, stereo, 0.0f, false, 50.0f},
          {highShelf, 11000.0f, 2.0f, 1.0f, 12.0f, stereo, 0.0f, false, 50.0f}},
         {{"character", 1.0f}}},
        {"Smooth Sibilance", {{bell, 6500.0f, 0.0f, 2.0f, 12.0f, stereo, -8.0f, true, 40.0f}}, {}},
        {"Kick Punch",
         {{bell, 60.0f, 3.0f, 1.4f, 12.0f, stereo, 0.0f, false, 50.0f},
          {bell, 350.0f, -4.0f, 1.5f, 12.0f, stereo, 0.0f, false, 50.0f},
          {bell, 4000.0f, 2.5f, 1.2f, 12.0f, stereo, 0.0f, false, 50.0f}},
         {}},
        {"Bass Definition",
         {{lowCut, 35.0f, 0.0f, 1.0f, 24.0f, stereo, 0.0f, false, 50.0f},
          {bell, 220.0f, -3.0f, 1.0f, 12.0f, stereo, 0.0f, false, 50.0f},
          {bell, 900.0f, 2.0f, 1.5f, 12.0f, stereo, 0.0f, false, 50.0f},
          {highCut, 8000.0f, 0.0f, 1.0f, 12.0f, stereo, 0.0f, false, 50.0f}},
         {}},
        {"Air Lift", {{highShelf, 12000.0f, 3.0f, 1.0f, 12.0f, stereo, 0.0f, false, 50.0f}}, {{"character", 2.0f}}},
        {"Warm Tilt", {{tilt, 1000.0f, -2.0f, 1.0f, 12.0f, stereo, 0.0f, false, 50.0f}}, {}},
        {"Master Polish",
         {{lowCut, 20.0f, 0.0f, 1.0f, 12.0f, stereo, 0.0f, false, 50.0f},
          {lowShelf, 90.0f, 1.0f, 1.0f, 12.0f, stereo, 0.0f, false, 50.0f},
          {bell, 2500.0f, -0.8f, 0.7f, 12.0f, stereo, 0.0f, false, 50.0f},
          {highShelf, 14000.0f, 1.5f, 1.0f, 12.0f, stereo, 0.0f, false, 50.0f}},
         {{"mode", 1.0f}, {"character", 1.0f}}},
        {"Telephone",
         {{lowCut, 400.0f, 0.0f, 1.0f, 24.0f, stereo, 0.0f, false, 50.0f},
          {highCut, 3200.0f, 0.0f, 1.0f, 24.0f, stereo, 0.0f, false, 50.0f},
          {bell, 1500.0f, 4.0f, 1.0f, 12.0f, stereo, 0.0f, false, 50.0f}},
         {}},
        {"Resonance Tamer", {{bell, 2500.0f, 0.0f, 0.5f, 12.0f, stereo, -6.0f, true, 30.0f}}, {}},
        {"Mud Control",
         {{lowCut, 30.0f, 0.0f, 1.0f, 18.0f, stereo, 0.0f, false, 50.0f},
          {bell, 300.0f, 0.0f, 1.2f, 12.0f, stereo, -5.0f, false, 50.0f}},
         {}},
        {"Wide Highs",
         {{highShelf, 8000.0f, 3.0f, 1.0f, 12.0f, side, 0.0f, false, 50.0f},
          {lowCut, 120.0f, 0.0f, 1.0f, 12.0f, side, 0.0f, false, 50.0f}},
         {}},
        {"Linear Master",
         {{lowCut, 25.0f, 0.0f, 1.0f, 24.0f, stereo, 0.0f, false, 50.0f},
          {bell, 300.0f, -1.0f, 0.8f, 12.0f, stereo, 0.0f, false, 50.0f},
          {highShelf, 16000.0f, 1.0f, 1.0f, 12.0f, stereo, 0.0f, false, 50.0f}},
         {{"mode", 2.0f}, {"lpres", 2.0f}}},
    };
    // The returned reference stays valid for the rest of the program, since the table lives in a
    // function-local static that nothing changes.
    return table;
}

} // namespace zolt

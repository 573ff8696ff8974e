// The built-in presets: a constant table of names, bands and global settings.
// Any thread; the table is built once on first use.
#pragma once

#include <vector>

namespace zolt
{

struct FactoryPreset
{
    struct Band
    {
        int shape;  // index into the shape choices
        float freq; // Hz
        float gain; // dB
        float q;
        float slope; // dB per octave
        int place;   // index into the placement choices
        float range; // dB of dynamic range
        bool focus;
        float fwidth; // percent
    };

    struct Global
    {
        const char* parameterId;
        float value; // plain value; a choice index for choice parameters
    };

    const char* name;
    std::vector<Band> bands;     // band k becomes band number k + 1
    std::vector<Global> globals; // applied in order
};

const std::vector<FactoryPreset>& factoryPresets();

} // namespace zolt

/*
 * Looks up the live atomic value of every band and global parameter once, in the constructor, and
 * copies them into a ParameterSnapshot on demand. takeSnapshot reads each value with relaxed order
 * and converts it by kind. Toggles above 0.5 become true, choices are rounded and clamped into
 * their list, and speaker masks are rounded and kept non-negative. Plain numbers pass through
 * unchanged.
 */
#include "core/ParameterCache.h"

#include "core/ParameterIds.h"

#include <cmath>

namespace zolt
{

// The IDs must stay in the order of the GlobalValue enum below, which indexes globalValues.
const std::array<const char*, ParameterCache::numGlobalValues> ParameterCache::globalIds{
    "mode", "lpres", "focusres", "character", "depth", "autogain", "out", "pan", "panmode", "phase", "bypass"};

namespace
{

enum GlobalValue
{
    mode,
    lpres,
    focusres,
    character,
    depth,
    autogain,
    out,
    pan,
    panmode,
    phase,
    bypass
};

float load(const std::atomic<float>* value) noexcept
{
    return value->load(std::memory_order_relaxed);
}

bool switchOf(const std::atomic<float>* value) noexcept
{
    return load(value) > 0.5f;
}

int choiceOf(const std::atomic<float>* value, int count) noexcept
{
    const auto index = std::lroundf(load(value));
    // Clamped into 0..count-1: a stored 3.6 with count 3 rounds to 4 and becomes 2.
    return static_cast<int>(std::clamp(index, 0L, static_cast<long>(count - 1)));
}

double plainOf(const std::atomic<float>* value) noexcept
{
    return static_cast<double>(load(value));
}

} // namespace

ParameterCache::ParameterCache(juce::AudioProcessorValueTreeState& parameters)
{
    for (int band = 0; band < numBands; ++band)
        for (int v = 0; v < numBandValues; ++v)
            bandValues[static_cast<std::size_t>(band)][static_cast<std::size_t>(v)] =
                parameters.getRawParameterValue(bandParameterId(band, bandSuffixes[static_cast<std::size_t>(v)]));

    for (std::size_t g = 0; g < globalValues.size(); ++g)
        globalValues[g] = parameters.getRawParameterValue(globalIds[g]);
}

void ParameterCache::takeSnapshot(ParameterSnapshot& s) const noexcept
{
    for (std::size_t b = 0; b < s.bands.size(); ++b)
    {
        const auto& v = bandValues[b];
        auto& band = s.bands[b];
        for (std::size_t i = 0; i < bandParameters.size(); ++i)
        {
            const auto& p = bandParameters[i];
            switch (p.kind)
            {
            case BandValueKind::toggle:
                band.*p.toggleField = switchOf(v[i]);
                break;
            case BandValueKind::number:
                band.*p.numberField = plainOf(v[i]);
                break;
            case BandValueKind::choice:
                // p.end is the last index of the choice, so the list holds end+1 entries.
                band.*p.indexField = choiceOf(v[i], static_cast<int>(p.end) + 1);
                break;
            case BandValueKind::speakerMask:
                // A speaker mask has no upper limit here: bits above the last slot select nothing.
                band.*p.indexField = static_cast<int>(std::max(std::lroundf(load(v[i])), 0L));
                break;
            }
        }
    }

    const auto& g = globalValues;
    // The counts match the choice lists: three modes, five resolutions, three focus resolutions,
    // three characters and two pan modes.
    s.mode = choiceOf(g[mode], 3);
    s.lpres = choiceOf(g[lpres], 5);
    s.focusres = choiceOf(g[focusres], 3);
    s.character = choiceOf(g[character], 3);
    s.depth = plainOf(g[depth]);
    s.autogain = switchOf(g[autogain]);
    s.out = plainOf(g[out]);
    s.pan = plainOf(g[pan]);
    s.panmode = choiceOf(g[panmode], 2);
    s.phase = switchOf(g[phase]);
    s.bypass = switchOf(g[bypass]);
}

} // namespace zolt

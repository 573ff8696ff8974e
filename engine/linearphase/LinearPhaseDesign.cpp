/*
 * Turns the parameters that shape the kernels into a KernelSet of partitioned linear-phase
 * kernels. fromSnapshot copies the shaping parameters, targetResponses samples each active band's
 * analog magnitude on the FIR bin grid, and channelResponses multiplies those magnitudes per left,
 * right, mid and side. responseMatrix folds the four products into a 2x2 input-to-output matrix,
 * and designKernelSet turns each nonempty matrix element into a windowed zero-phase kernel,
 * partitions it and stores it in an entry. Dynamic bands add entries holding their change per unit
 * of gain factor, and a non-clean character adds an entry holding the gain shapes' response minus
 * the dry signal. The display curves come from windowed kernels of each channel's combined
 * response.
 */
#include "engine/linearphase/LinearPhaseDesign.h"

#include "core/ParameterChoices.h"
#include "engine/design/AnalogDesign.h"
#include "engine/design/FilterSpec.h"
#include "engine/linearphase/PartitionedConvolver.h"
#include "engine/linearphase/RealFft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zolt
{

LinearPhaseSettings::LinearPhaseSettings() noexcept
{
    resetBands(bands.data(), bands.size());
}

LinearPhaseSettings LinearPhaseSettings::fromSnapshot(const ParameterSnapshot& snapshot, int channelCount) noexcept
{
    LinearPhaseSettings s;
    s.depth = snapshot.depth;
    s.character = snapshot.character;
    // Out-of-range resolutions and channel counts are clamped rather than rejected; a channel
    // count of 0 becomes 1.
    s.lpres = std::clamp(snapshot.lpres, 0, numLinearPhaseResolutions - 1);
    s.channels = std::clamp(channelCount, 1, 2);
    for (std::size_t b = 0; b < s.bands.size(); ++b)
    {
        const BandParams& from = snapshot.bands[b];
        BandParams& to = s.bands[b];
        to.used = from.used;
        to.on = from.on;
        // An unused band keeps the constructor's defaults apart from used and on, so editing its
        // other parameters leaves the settings equal and posts nothing new.
        if (!from.used)
            continue;
        // Only what shapes the kernels; thresholds, times, trigger and focus detection are left at defaults.
        to.freq = from.freq;
        to.gain = from.gain;
        to.q = from.q;
        to.shape = from.shape;
        to.slope = from.slope;
        to.place = from.place;
        to.propq = from.propq;
        to.dyn = from.dyn;
        to.range = from.range;
        to.focus = from.focus;
    }
    return s;
}

std::vector<double> bandMagnitude(const FilterSpec& spec, const LinearPhaseSizes& sizes)
{
    const int n = sizes.firLength;
    const auto bins = static_cast<std::size_t>(n / 2 + 1);
    std::vector<double> magnitude(bins, 1.0);
    const AnalogDesign design = designAnalog(spec, sizes.sampleRate);
    // An empty design with unit gain is flat, so the loop is skipped and every bin stays 1.
    if (design.sectionCount == 0 && design.gain == 1.0)
        return magnitude;
    // The angular frequency of bin k is k times this step, evaluated directly on the analog
    // sections; at 48 kHz and N = 4096, bin 1 is about 73.6 rad/s, i.e. 11.7 Hz.
    const double step = 2.0 * std::numbers::pi * sizes.sampleRate / n;
    for (std::size_t k = 0; k < bins; ++k)
    {
        // The overall gain times every section's complex response; only the magnitude is kept,
        // because the kernel is made zero-phase later.
        Complex h = design.gain;
        for (int s = 0; s < design.sectionCount; ++s)
            h *= design.sections[static_cast<std::size_t>(s)].response(step * static_cast<double>(k));
        magnitude[k] = std::abs(h);
    }
    return magnitude;
}

std::vector<BandTarget> targetResponses(const LinearPhaseSettings& settings, const LinearPhaseSizes& sizes)
{
    std::vector<BandTarget> targets;
    int dynamicCount = 0;
    for (int b = 0; b < numBands; ++b)
    {
        const BandParams& band = settings.bands[static_cast<std::size_t>(b)];
        if (!band.used || !band.on || band.shape == shapeAllPass)
            continue;
        BandTarget target;
        target.band = b;
        target.placement = std::clamp(band.place, 0, 4);
        target.hasGain = shapeHasGain(band.shape);
        const FilterSpec spec = filterSpecFor(band, settings.depth);
        target.response = bandMagnitude(spec, sizes);

        // Range scaled by depth in percent: a range of -6 dB at depth 50 gives r = -3 dB.
        const double r = band.range * settings.depth / 100.0;
        // Only at resolutions up to resolutionHigh, and only for the first 8 qualifying bands in
        // band order, does a band get its own dynamic kernel: dynamics on, a non-negligible range,
        // a gain shape and no focus. Any band beyond that stays static at its set gain.
        if (settings.lpres <= resolutionHigh && dynamicCount < maxDynamicKernels && band.dyn && std::abs(r) > 1e-6 &&
            target.hasGain && !band.usesFocus())
        {
            ++dynamicCount;
            target.dynamic = true;
            FilterSpec full = spec;
            // The dynamic response is the band at gain + r, and dynamicScale is the factor change
            // at full range: r = -6 dB gives 10^(-0.3) - 1, about -0.499.
            full.gain += r;
            target.dynamicResponse = bandMagnitude(full, sizes);
            target.dynamicScale = std::pow(10.0, r / 20.0) - 1.0;
        }
        targets.push_back(std::move(target));
    }
    return targets;
}

namespace
{
void multiplyInto(std::vector<double>& into, const std::vector<double>& by)
{
    // Stops at the shorter vector, so with mismatched lengths the tail of into stays unchanged.
    for (std::size_t k = 0; k < into.size() && k < by.size(); ++k)
        into[k] *= by[k];
}

std::vector<double> product(const std::vector<double>& a, const std::vector<double>& b, double scale = 1.0)
{
    // Sized by a; b must be at least as long as a.
    std::vector<double> out(a.size());
    for (std::size_t k = 0; k < a.size(); ++k)
        out[k] = a[k] * b[k] * scale;
    return out;
}
} // namespace

ChannelResponses channelResponses(const std::vector<BandTarget>& targets, int channels, int bins, bool gainOnly)
{
    ChannelResponses m;
    const auto b = static_cast<std::size_t>(bins);
    // Every channel starts flat at 1 and multiplies in its bands. gainOnly keeps only bands whose
    // shape has gain, which is what the character difference uses.
    m.left.assign(b, 1.0);
    m.right.assign(b, 1.0);
    m.mid.assign(b, 1.0);
    m.side.assign(b, 1.0);
    for (const auto& t : targets)
    {
        if (gainOnly && !t.hasGain)
            continue;
        if (channels == 1)
        {
            // Side content does not exist in mono; every other placement acts on the one channel.
            if (t.placement != placeSide)
                multiplyInto(m.left, t.response);
            continue;
        }
        // default catches Side and any other clamped placement value.
        switch (t.placement)
        {
        case placeStereo:
            multiplyInto(m.left, t.response);
            multiplyInto(m.right, t.response);
            break;
        case placeLeft:
            multiplyInto(m.left, t.response);
            break;
        case placeRight:
            multiplyInto(m.right, t.response);
            break;
        case placeMid:
            multiplyInto(m.mid, t.response);
            // This flag makes responseMatrix build the cross terms between left and right.
            m.hasMidSide = true;
            break;
        default:
            multiplyInto(m.side, t.response);
            m.hasMidSide = true;
            break;
        }
    }
    return m;
}

ResponseMatrix responseMatrix(const ChannelResponses& m, int channels)
{
    ResponseMatrix matrix;
    // Elements left empty mean that no kernel is needed: mono uses only L<-L, and pure left/right
    // filtering uses only the diagonal.
    if (channels == 1)
    {
        matrix[0] = m.left;
        return matrix;
    }
    if (!m.hasMidSide)
    {
        matrix[0] = m.left;
        matrix[3] = m.right;
        return matrix;
    }
    // Left/right filtering first, then mid/side: out = M + S, M - S.
    std::vector<double> o(m.mid.size()), e(m.mid.size());
    // o and e fold the M/S conversion into the matrix: with M = (L+R)/2 and S = (L-R)/2, out L =
    // L(mid+side)/2 + R(mid-side)/2. For example, mid 1 and side 0 give o = e = 0.5, which sums
    // the channels to mono.
    for (std::size_t k = 0; k < o.size(); ++k)
    {
        o[k] = 0.5 * (m.mid[k] + m.side[k]);
        e[k] = 0.5 * (m.mid[k] - m.side[k]);
    }
    // The input's own left or right response is applied column by column, so left/right filtering
    // acts before the M/S stage.
    matrix[0] = product(o, m.left);
    matrix[1] = product(e, m.right);
    matrix[2] = product(e, m.left);
    matrix[3] = product(o, m.right);
    return matrix;
}

ResponseMatrix dynamicMatrix(const BandTarget& target, const ChannelResponses& m, const ResponseMatrix& matrix,
                             int channels)
{
    ResponseMatrix out;
    const std::size_t bins = target.response.size();
    // The band's relative change at full range, per unit of the factor 10^(g/20) - 1.
    std::vector<double> d(bins, 0.0);
    // d[k] times dynamicScale is dynamicResponse/response - 1, so matrix times dynamicScale times
    // d equals the difference between the two responses. For example, response 2 and
    // dynamicResponse 1 with scale -0.5 give d = 1. The 1e-300 floor avoids dividing by a zero
    // magnitude.
    if (target.dynamicScale != 0.0 && target.dynamicResponse.size() == bins)
        for (std::size_t k = 0; k < bins; ++k)
            d[k] = (target.dynamicResponse[k] / std::max(target.response[k], 1e-300) - 1.0) / target.dynamicScale;

    // Empty static elements stay empty, so no dynamic kernel is built where the static path has
    // none.
    auto scaled = [&](std::size_t k) { return matrix[k].empty() ? std::vector<double>{} : product(matrix[k], d); };
    if (channels == 1)
    {
        // A mono Side band leaves every element empty, and addEntry then drops the entry.
        if (target.placement != placeSide)
            out[0] = scaled(0);
        return out;
    }
    switch (target.placement)
    {
    case placeStereo:
        for (std::size_t k = 0; k < 4; ++k)
            out[k] = scaled(k);
        break;
    case placeLeft:
        // A left band appears only in the elements fed from the left input, 0 and 2.
        out[0] = scaled(0);
        out[2] = scaled(2);
        break;
    case placeRight:
        out[1] = scaled(1);
        out[3] = scaled(3);
        break;
    default:
    {
        // Mid enters both o and e with +1/2; side enters o with +1/2 and e with -1/2. The sign c
        // therefore applies only to the cross elements 1 and 2.
        const bool mid = target.placement == placeMid;
        const double c = mid ? 1.0 : -1.0;
        const auto& ms = mid ? m.mid : m.side;
        std::vector<double> g(bins);
        for (std::size_t k = 0; k < bins; ++k)
            g[k] = 0.5 * ms[k] * d[k];
        out[0] = product(g, m.left);
        out[1] = product(g, m.right, c);
        out[2] = product(g, m.left, c);
        out[3] = product(g, m.right);
        break;
    }
    }
    return out;
}

std::vector<double> linearPhaseKernel(const std::vector<double>& magnitude, RealFft& fftN)
{
    const int n = fftN.getSize();
    const auto size = static_cast<std::size_t>(n);
    const auto half = static_cast<std::size_t>(n / 2);
    std::vector<double> re(half + 1, 0.0), im(half + 1, 0.0), h(size);
    // A shorter magnitude is zero-padded and a longer one truncated to N/2 + 1 bins.
    std::copy_n(magnitude.begin(), std::min(magnitude.size(), half + 1), re.begin());
    // With zero imaginary parts, the inverse gives an impulse that is symmetric about sample 0.
    // Reading it from N/2 onward centres it on N/2.
    fftN.inverse(re.data(), im.data(), h.data());

    std::vector<double> kernel(size);
    for (std::size_t j = 0; j < size; ++j)
    {
        const double x = std::abs(static_cast<double>(j) - static_cast<double>(half)) / static_cast<double>(half);
        // The window is 1 for |j - N/2| <= N/4 and tapers as a raised cosine to 0 at the ends. At
        // N = 8, j = 0 gives x = 1 and w = 0.5(1 + cos π) = 0.
        const double w = x <= 0.5 ? 1.0 : 0.5 * (1.0 + std::cos(2.0 * std::numbers::pi * (x - 0.5)));
        kernel[j] = w * h[(half + j) % size];
    }
    return kernel;
}

std::vector<float> displayCurve(const std::vector<double>& kernel, const LinearPhaseSizes& sizes, RealFft& fftN)
{
    const int n = fftN.getSize();
    const int bins = n / 2 + 1;
    std::vector<double> re(static_cast<std::size_t>(bins)), im(static_cast<std::size_t>(bins));
    fftN.forward(kernel.data(), re.data(), im.data());
    std::vector<float> curve(displayCurvePoints);
    for (int i = 0; i < displayCurvePoints; ++i)
    {
        // Log spacing: i = 0 gives 5 Hz, and i = 511 gives 5 times 8000 = 40 kHz, clamped to half
        // the rate.
        const double f = std::min(sizes.sampleRate / 2.0, 5.0 * std::pow(8000.0, i / 511.0));
        const double d = f * n / sizes.sampleRate;
        // k is capped at bins - 2 so that k + 1 stays in range. At half the rate, d = N/2, so k =
        // N/2 - 1 and frac = 1, which picks the last bin.
        const int k = std::min(static_cast<int>(std::floor(d)), bins - 2);
        const double frac = d - k;
        const auto kk = static_cast<std::size_t>(k);
        const double magnitude = std::hypot(re[kk], im[kk]) * (1.0 - frac) + std::hypot(re[kk + 1], im[kk + 1]) * frac;
        curve[static_cast<std::size_t>(i)] = static_cast<float>(20.0 * std::log10(std::max(magnitude, 1e-12)));
    }
    return curve;
}

namespace
{
void addEntry(KernelSet& set, int index, const ResponseMatrix& matrix, RealFft& fftN, RealFft& fft2P)
{
    KernelEntry entry;
    entry.index = index;
    bool built = false;
    // Each nonempty matrix element becomes a kernel in the entry slot of the same index. An entry
    // with no kernel built is not stored.
    for (std::size_t k = 0; k < 4; ++k)
    {
        if (matrix[k].empty())
            continue;
        partitionKernel(linearPhaseKernel(matrix[k], fftN), set.sizes, fft2P, entry.re[k], entry.im[k]);
        built = true;
    }
    if (built)
        set.entries.push_back(std::move(entry));
}
} // namespace

KernelSet* designKernelSet(const LinearPhaseSettings& settings, const LinearPhaseSizes& sizes)
{
    // The caller takes ownership of the returned set.
    auto* set = new KernelSet(sizes);
    const int bins = sizes.firLength / 2 + 1;
    const auto targets = targetResponses(settings, sizes);
    RealFft fftN, fft2P;
    fftN.setup(sizes.firLength);
    fft2P.setup(2 * sizes.partitionSize);

    // Curves are made even when no band is active (flat 0 dB). They ignore the channel matrix:
    // each multiplies the targets minus one placement per channel and, in mono, minus Side bands.
    for (int c = 0; c < 2; ++c)
    {
        auto& curve = c == 0 ? set->curveLeft : set->curveRight;
        if (targets.empty())
        {
            curve.assign(displayCurvePoints, 0.0f);
            continue;
        }
        std::vector<double> response(static_cast<std::size_t>(bins), 1.0);
        for (const auto& t : targets)
        {
            if (t.placement == (c == 0 ? 2 : 1))
                continue;
            if (settings.channels == 1 && t.placement == placeSide)
                continue; // the audio of a mono engine ignores Side bands
            multiplyInto(response, t.response);
        }
        curve = displayCurve(linearPhaseKernel(response, fftN), sizes, fftN);
    }

    // An empty set carries no entries at all.
    set->empty = targets.empty();
    if (set->empty)
        return set;

    const int channels = std::clamp(settings.channels, 1, 2);
    const ChannelResponses m = channelResponses(targets, channels, bins, false);
    const ResponseMatrix matrix = responseMatrix(m, channels);
    // The static entry comes first; dynamic entries follow in band order, indexed by band number.
    addEntry(*set, KernelEntry::staticIndex, matrix, fftN, fft2P);

    for (const auto& t : targets)
        if (t.dynamic)
            addEntry(*set, t.band, dynamicMatrix(t, m, matrix, channels), fftN, fft2P);

    const bool anyGain = std::any_of(targets.begin(), targets.end(), [](const BandTarget& t) { return t.hasGain; });
    // The character entry exists only when some band has gain and the character is not clean.
    if (settings.character != characterClean && anyGain)
    {
        const ChannelResponses g = channelResponses(targets, channels, bins, true);
        ResponseMatrix d = responseMatrix(g, channels);
        // The change that the gain shapes make: their response minus the dry signal.
        for (std::size_t k : {std::size_t{0}, std::size_t{3}})
        {
            // Only the diagonal has 1 subtracted, since the dry signal has no cross terms; in mono
            // only L<-L exists.
            if (k == 3 && channels == 1)
                continue;
            // An empty diagonal element is treated as flat, so it becomes zeros rather than no
            // kernel.
            if (d[k].empty())
                d[k].assign(static_cast<std::size_t>(bins), 1.0);
            for (auto& v : d[k])
                v -= 1.0;
        }
        addEntry(*set, KernelEntry::characterIndex, d, fftN, fft2P);
    }
    return set;
}

} // namespace zolt

/*
 * Builds s-plane designs of each filter shape as a cascade of sections of up to two poles and two
 * zeros with a gain, and sets the digitising method and prewarp where a shape needs them.
 * designAnalog clamps frequency to 10..30000 Hz and q to 0.025..40, then picks the shape's
 * builder; notch, band-pass and all-pass run at no more than 0.49 and brick walls 0.45 of the
 * rate. Most builders start from Butterworth roots (butterworthQ, polePair) and reach band shapes
 * through the band transform solved by quadraticRoots. Fractional slopes come from prototypes,
 * falling back to the integer builders when none is found.
 */
#include "engine/design/AnalogDesign.h"

#include "engine/design/FractionalPrototypes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zolt
{

namespace
{

constexpr double pi = std::numbers::pi;

std::size_t idx(int i) noexcept
{
    return static_cast<std::size_t>(i);
}

Complex withPositiveImag(Complex z) noexcept
{
    return {z.real(), std::abs(z.imag())};
}

// The two roots of s^2 - b s + c, the second computed from the first so that neither loses precision when one
// is much smaller than the other; ordered by magnitude, imaginary parts taken as absolute values.
std::array<Complex, 2> quadraticRoots(Complex b, double c) noexcept
{
    const Complex root = std::sqrt(b * b - 4.0 * c);
    // Of b ± root, the sign whose direction agrees with b (non-negative dot product) avoids
    // cancellation; e.g. b 3, c 2: root 1, large 2, small 2/2 = 1, returned as {1, 2}.
    const double sign = (b.real() * root.real() + b.imag() * root.imag()) >= 0.0 ? 1.0 : -1.0;
    const Complex large = 0.5 * (b + sign * root);
    // large is 0 only when b and the root are both 0, which needs c = 0, so both roots are 0 and
    // the division is skipped.
    const Complex small = large == Complex{} ? Complex{} : divideComplex(Complex{c, 0.0}, large);
    return {withPositiveImag(small), withPositiveImag(large)};
}

// Roots from quadraticRoots of a real quadratic as a section holds them: a conjugate pair or two real values.
std::array<Complex, 2> asSectionRoots(const std::array<Complex, 2>& roots) noexcept
{
    // A non-zero (already non-negative) imaginary part on the first root means the pair case, and
    // the second root is rebuilt as its exact conjugate.
    if (roots[0].imag() != 0.0)
        return {roots[0], std::conj(roots[0])};
    return roots;
}

AnalogSection makeSection(const Complex* poles, int poleCount, const Complex* zeros, int zeroCount,
                          double gain) noexcept
{
    AnalogSection s;
    s.poleCount = poleCount;
    s.zeroCount = zeroCount;
    for (int i = 0; i < poleCount; ++i)
        s.poles[idx(i)] = poles[i];
    for (int i = 0; i < zeroCount; ++i)
        s.zeros[idx(i)] = zeros[i];
    s.gain = gain;
    return s;
}

AnalogSection conjugatePairSection(Complex pole, const Complex* zeros, int zeroCount, double gain) noexcept
{
    const Complex poles[2] = {pole, std::conj(pole)};
    return makeSection(poles, 2, zeros, zeroCount, gain);
}

// highPass selects the s → omega/s mapping in addScaledSection, otherwise s → s/omega.
struct PrototypeContext
{
    AnalogDesign& design;
    bool highPass;
    double omega;
};

void addScaledSection(const PrototypeContext& context, const Complex* poles, int poleCount, const Complex* zeros,
                      int zeroCount) noexcept
{
    const double w = context.omega;
    Complex p[2]{};
    Complex z[2]{};
    double gain = 1.0;
    int outZeros = zeroCount;
    // s → omega/s moves each root r to omega/r and turns the pole excess into zeros at the origin;
    // gain stays 1, the section's gain at high frequencies.
    if (context.highPass)
    {
        for (int i = 0; i < poleCount; ++i)
            p[i] = divideComplex(Complex{w, 0.0}, poles[i]);
        for (int i = 0; i < zeroCount; ++i)
            z[i] = divideComplex(Complex{w, 0.0}, zeros[i]);
        for (int i = zeroCount; i < poleCount; ++i)
            z[i] = Complex{};
        outZeros = std::max(zeroCount, poleCount);
    }
    else
    {
        // s → s/omega multiplies each root by omega, and gain omega^(poles-zeros)·Π|p|/Π|z| keeps
        // the section at 1 at DC: a real pole at -1 with omega 100 gives pole -100 and gain 100,
        // so 100/(s + 100).
        gain = std::pow(w, poleCount - zeroCount);
        for (int i = 0; i < poleCount; ++i)
        {
            p[i] = poles[i] * w;
            gain *= std::abs(poles[i]);
        }
        for (int i = 0; i < zeroCount; ++i)
        {
            z[i] = zeros[i] * w;
            gain /= std::abs(zeros[i]);
        }
    }
    // Rebuilds the second pole as the exact conjugate of the first so the section's coefficients
    // come out real.
    if (poleCount == 2 && poles[0].imag() > 0.0)
        p[1] = std::conj(p[0]);
    context.design.addSection(makeSection(p, poleCount, z, outZeros, gain));
}

// Each pole with positive imaginary part forms a conjugate-pair section with no zeros. The rest
// are paired two to a section, each taking as many prototype zeros, in order, as it has poles; an
// odd count leaves a last first-order section.
void addPrototypeSections(const PrototypeZpk& prototype, const PrototypeContext& context) noexcept
{
    Complex realPoles[PrototypeZpk::capacity]{};
    int realCount = 0;
    for (int i = 0; i < prototype.poleCount; ++i)
    {
        const Complex p = prototype.poles[idx(i)];
        if (p.imag() > 0.0)
        {
            const Complex pair[2] = {p, std::conj(p)};
            addScaledSection(context, pair, 2, nullptr, 0);
        }
        else
        {
            realPoles[realCount++] = p;
        }
    }
    int nextZero = 0;
    for (int i = 0; i < realCount; i += 2)
    {
        const int poles = std::min(2, realCount - i);
        const int zeros = std::min(poles, prototype.zeroCount - nextZero);
        addScaledSection(context, realPoles + i, poles, prototype.zeros.data() + nextZero, zeros);
        nextZero += zeros;
    }
}

} // namespace

// Scales by the ratio of the smaller to the larger denominator part so c² + d² is never formed and
// cannot overflow or underflow; e.g. 1/(2i): |c| < |d|, r 0, t 2, result (0, -0.5).
Complex divideComplex(Complex numerator, Complex denominator) noexcept
{
    const double a = numerator.real();
    const double b = numerator.imag();
    const double c = denominator.real();
    const double d = denominator.imag();
    if (std::abs(c) >= std::abs(d))
    {
        const double r = d / c;
        const double t = c + d * r;
        return {(a + b * r) / t, (b - a * r) / t};
    }
    const double r = c / d;
    const double t = c * r + d;
    return {(a * r + b) / t, (b * r - a) / t};
}

Complex AnalogSection::response(double omega) const noexcept
{
    // Evaluates gain·Π(jω − z)/Π(jω − p), omega in rad/s.
    const Complex s{0.0, omega};
    Complex numerator{gain, 0.0};
    for (int i = 0; i < zeroCount; ++i)
        numerator *= s - zeros[idx(i)];
    Complex denominator{1.0, 0.0};
    for (int i = 0; i < poleCount; ++i)
        denominator *= s - poles[idx(i)];
    return divideComplex(numerator, denominator);
}

void AnalogDesign::addSection(const AnalogSection& section) noexcept
{
    // Sections past maxSections are dropped without notice.
    if (sectionCount < maxSections)
        sections[idx(sectionCount++)] = section;
}

Complex AnalogDesign::response(double omega) const noexcept
{
    Complex h{gain, 0.0};
    for (int i = 0; i < sectionCount; ++i)
        h *= sections[idx(i)].response(omega);
    return h;
}

double butterworthQ(int n, int i) noexcept
{
    return 0.5 / std::sin((2.0 * i - 1.0) * pi / (2.0 * n));
}

// Roots of s² + (omega/q)s + omega². For q > 0.5 they are a complex pair, positive imaginary part
// first (omega 1, q 0.7071 gives -0.7071 ± 0.7071i); otherwise two reals.
std::array<Complex, 2> polePair(double omega, double q) noexcept
{
    const double b = omega / q;
    const double d = b * b - 4.0 * omega * omega;
    if (d < 0.0)
    {
        const double im = 0.5 * std::sqrt(-d);
        return {Complex{-0.5 * b, im}, Complex{-0.5 * b, -im}};
    }
    // The larger root first, the smaller from the product of the roots, so both keep full precision.
    const double large = -0.5 * (b + std::sqrt(d));
    // e.g. omega 1, q 0.25: large -3.732, small 1/-3.732 = -0.268.
    const double small = large != 0.0 ? omega * omega / large : 0.0;
    return {Complex{small, 0.0}, Complex{large, 0.0}};
}

void designBell(AnalogDesign& design, int n, double omega, double gainDb, double q) noexcept
{
    // Each prototype pair has zeros at radius e and poles at 1/e, a gain of e⁴ at the prototype
    // origin that the band transform moves to omega. So n/2 pairs and the odd section (e/f = e²)
    // give the full linear gain there; +12 dB at n 2 gives e = 3.981^(1/4) ≈ 1.413.
    const double e = std::pow(std::pow(10.0, gainDb / 20.0), 1.0 / (2.0 * n));
    const double f = 1.0 / e;
    const double bandwidth = omega / q;
    const double w2 = omega * omega;
    // The transform s → (s² + omega²)/(B·s) turns a prototype root r into the roots of s² − B·r·s
    // + omega². Each of the two becomes a conjugate-pair section, so one prototype pair yields two
    // sections.
    for (int i = 1; i <= n / 2; ++i)
    {
        const double qi = butterworthQ(n, i);
        const Complex zero = polePair(e, qi)[0];
        const Complex pole = polePair(f, qi)[0];
        const auto zeros = quadraticRoots(bandwidth * withPositiveImag(zero), w2);
        const auto poles = quadraticRoots(bandwidth * withPositiveImag(pole), w2);
        for (int k = 0; k < 2; ++k)
        {
            const Complex z[2] = {zeros[idx(k)], std::conj(zeros[idx(k)])};
            design.addSection(conjugatePairSection(poles[idx(k)], z, 2, 1.0));
        }
    }
    if (n % 2 == 1)
    {
        // The first-order prototype roots -f and -e map to s² + f·B·s + omega² and s² + e·B·s +
        // omega², as polePair divides omega by its q argument.
        const auto poles = polePair(omega, omega / (f * bandwidth));
        const auto zeros = polePair(omega, omega / (e * bandwidth));
        design.addSection(makeSection(poles.data(), 2, zeros.data(), 2, 1.0));
    }
}

void designShelf(AnalogDesign& design, bool high, int n, double omega, double gainDb, double q) noexcept
{
    const double g0 = std::pow(10.0, gainDb / 20.0);
    const double g = std::pow(g0, 1.0 / (2.0 * n));
    // Low shelf: zeros at omega·g over poles at omega/g give g^(2n) = g0 at DC, 1 at the top and
    // √g0 at omega. The high shelf swaps them and multiplies by g0, so DC is 1 and the top g0.
    const double omegaZ = high ? omega / g : omega * g;
    const double omegaP = high ? omega * g : omega / g;
    for (int i = 1; i <= n / 2; ++i)
    {
        // Only the highest-Q pair (i 1) takes the band's q, so q 1 keeps the Butterworth shape;
        // designCut and designAllPass do the same.
        const double qi = butterworthQ(n, i) * (i == 1 ? q : 1.0);
        const auto zeros = polePair(omegaZ, qi);
        const auto poles = polePair(omegaP, qi);
        design.addSection(makeSection(poles.data(), 2, zeros.data(), 2, 1.0));
    }
    if (n % 2 == 1)
    {
        const Complex pole{-omegaP, 0.0};
        const Complex zero{-omegaZ, 0.0};
        design.addSection(makeSection(&pole, 1, &zero, 1, 1.0));
    }
    if (high)
        design.gain *= g0;
}

void designCut(AnalogDesign& design, bool highPass, int n, double omega, double q) noexcept
{
    const Complex origin[2]{};
    // High-pass sections carry double zeros at the origin and gain 1, unity at the top. Low-pass
    // ones have no zeros and gain omega² (omega for the first-order one), the product of their
    // poles, so DC is 1.
    for (int i = 1; i <= n / 2; ++i)
    {
        const auto poles = polePair(omega, butterworthQ(n, i) * (i == 1 ? q : 1.0));
        if (highPass)
            design.addSection(makeSection(poles.data(), 2, origin, 2, 1.0));
        else
            design.addSection(makeSection(poles.data(), 2, nullptr, 0, omega * omega));
    }
    if (n % 2 == 1)
    {
        const Complex pole{-omega, 0.0};
        if (highPass)
            design.addSection(makeSection(&pole, 1, origin, 1, 1.0));
        else
            design.addSection(makeSection(&pole, 1, nullptr, 0, omega));
    }
}

void designBrickWall(AnalogDesign& design, bool highPass, double omegaC) noexcept
{
    constexpr int order = 16;
    const double inverseEpsilon = std::sqrt(std::pow(10.0, 100.0 / 10.0) - 1.0);
    const double mu = std::asinh(inverseEpsilon) / order;
    const double k = std::cosh(std::acosh(inverseEpsilon) / order);
    for (int i = 1; i <= order / 2; ++i)
    {
        const double theta = (2.0 * i - 1.0) * pi / (2.0 * order);
        const Complex p = k * divideComplex(Complex{1.0, 0.0},
                                            Complex{-std::sinh(mu) * std::sin(theta), std::cosh(mu) * std::cos(theta)});
        const Complex z = k * Complex{0.0, 1.0 / std::cos(theta)};
        Complex pole, zero;
        double gain = 1.0;
        if (highPass)
        {
            pole = divideComplex(Complex{omegaC, 0.0}, p);
            zero = divideComplex(Complex{omegaC, 0.0}, z);
        }
        else
        {
            pole = p * omegaC;
            zero = z * omegaC;
            // |pole|²/|zero|² brings each low-pass section to 1 at DC.
            gain = std::norm(pole) / std::norm(zero);
        }
        const Complex zeros[2] = {zero, std::conj(zero)};
        design.addSection(conjugatePairSection(pole, zeros, 2, gain));
    }
    // Digitised by the bilinear transform prewarped at the cutoff.
    design.method = DigitiseMethod::Bilinear;
    design.prewarp = omegaC;
}

void designBandPass(AnalogDesign& design, int n, double omega, double q) noexcept
{
    // Every section is B·s over its poles, so the odd section B·s/(s² + B·s + omega²) is exactly 1
    // at omega, since polePair(omega, q) has s term omega/q = B.
    const double bandwidth = omega / q;
    const double w2 = omega * omega;
    const Complex origin{};
    for (int i = 1; i <= n / 2; ++i)
    {
        const Complex r = polePair(1.0, butterworthQ(n, i))[0];
        const auto poles = quadraticRoots(bandwidth * withPositiveImag(r), w2);
        for (int k = 0; k < 2; ++k)
            design.addSection(conjugatePairSection(poles[idx(k)], &origin, 1, bandwidth));
    }
    if (n % 2 == 1)
    {
        const auto poles = polePair(omega, q);
        design.addSection(makeSection(poles.data(), 2, &origin, 1, bandwidth));
    }
}

void designNotch(AnalogDesign& design, int n, double omega, double q) noexcept
{
    // The band-stop transform s → B·s/(s² + omega²) puts every section's zeros at ±j·omega and
    // maps a prototype root r through s² − (B/r)s + omega².
    const double bandwidth = omega / q;
    const double w2 = omega * omega;
    const Complex zeros[2] = {Complex{0.0, omega}, Complex{0.0, -omega}};
    for (int i = 1; i <= n / 2; ++i)
    {
        const Complex r = polePair(1.0, butterworthQ(n, i))[0];
        const auto poles = quadraticRoots(divideComplex(Complex{bandwidth, 0.0}, r), w2);
        for (int k = 0; k < 2; ++k)
            design.addSection(conjugatePairSection(poles[idx(k)], zeros, 2, 1.0));
    }
    if (n % 2 == 1)
    {
        const auto poles = polePair(omega, q);
        design.addSection(makeSection(poles.data(), 2, zeros, 2, 1.0));
    }
}

void designAllPass(AnalogDesign& design, int n, double omega, double q) noexcept
{
    for (int i = 1; i <= n / 2; ++i)
    {
        const auto poles = polePair(omega, butterworthQ(n, i) * (i == 1 ? q : 1.0));
        // Zeros mirror the poles across the imaginary axis, so every section has unit magnitude at
        // all frequencies.
        const Complex zeros[2] = {Complex{-poles[0].real(), poles[0].imag()},
                                  Complex{-poles[1].real(), poles[1].imag()}};
        design.addSection(makeSection(poles.data(), 2, zeros, 2, 1.0));
    }
    if (n % 2 == 1)
    {
        const Complex pole{-omega, 0.0};
        const Complex zero{omega, 0.0};
        // −(s − omega)/(s + omega) is +1 at DC and −1 at the top.
        design.addSection(makeSection(&pole, 1, &zero, 1, -1.0));
    }
    design.method = DigitiseMethod::AllPassMatched;
}

void designTilt(AnalogDesign& design, double omega, double gainDb) noexcept
{
    // alpha is the slope in 6.02 dB-per-octave units, with gainDb spread over log2 1000 ≈ 9.97
    // octaves. 12 dB gives about 1.2 dB per octave and alpha ≈ 0.2; below 1e-9 no section is
    // added.
    const double alpha = gainDb / std::log2(1000.0) / (20.0 * std::log10(2.0));
    if (std::abs(alpha) < 1e-9)
        return;
    constexpr int pairs = 23;
    // Each pole–zero pair is 2|alpha|/3 octaves apart, a 6.02·2|alpha|/3 dB step, once every 2/3
    // octave, averaging alpha·6.02 dB per octave; at alpha 0.2 the spacing is 2^0.133 ≈ 1.097.
    const double spacing = std::pow(2.0, 2.0 * std::abs(alpha) / 3.0);
    Complex poles[2]{};
    Complex zeros[2]{};
    int held = 0;
    for (int j = 0; j < pairs; ++j)
    {
        // Corners start at 5π rad/s (2.5 Hz) and rise 2/3 octave each, the last near 65 kHz. A
        // rising tilt puts each pole above its zero, a falling one the zero above the pole.
        const double h = 5.0 * pi * std::pow(2.0, 2.0 * j / 3.0);
        poles[held] = Complex{alpha > 0.0 ? -spacing * h : -h, 0.0};
        zeros[held] = Complex{alpha > 0.0 ? -h : -spacing * h, 0.0};
        // Two pairs fill a section; the 23rd alone makes a first-order one.
        if (++held == 2 || j == pairs - 1)
        {
            design.addSection(makeSection(poles, held, zeros, held, 1.0));
            held = 0;
        }
    }
    // Unit magnitude at omega makes omega the pivot of the tilt.
    design.gain = 1.0 / std::abs(design.response(omega));
}

bool designFractionalCut(AnalogDesign& design, bool highPass, int key, double omega, double q) noexcept
{
    PrototypeZpk prototype;
    prototype.clear();
    // With no prototype for key and q this fails, and designAnalog builds the integer-order cut
    // instead.
    if (!fractionalPrototype(key, q, prototype))
        return false;
    addPrototypeSections(prototype, PrototypeContext{design, highPass, omega});
    return true;
}

bool bandTransform(AnalogDesign& design, bool bandStop, int key, double omega, double q) noexcept
{
    PrototypeZpk prototype;
    prototype.clear();
    // Prototypes are taken at q 1; the band's q enters only through the bandwidth B = omega/q.
    if (!fractionalPrototype(key, 1.0, prototype))
        return false;
    const double bandwidth = omega / q;
    const double w2 = omega * omega;
    const Complex origin[1]{};
    const Complex axis[2] = {Complex{0.0, omega}, Complex{0.0, -omega}};
    const Complex* ownZeros = bandStop ? axis : origin;
    const int ownZeroCount = bandStop ? 2 : 1;
    // Band-pass maps a prototype root r to B·r and band-stop to B/r, the linear coefficient of the
    // quadratic solved for that root.
    auto mapped = [&](Complex r) { return bandStop ? divideComplex(Complex{bandwidth, 0.0}, r) : bandwidth * r; };

    int nextZero = 0;
    for (int i = 0; i < prototype.poleCount; ++i)
    {
        const Complex r = prototype.poles[idx(i)];
        const auto poles = quadraticRoots(mapped(r), w2);
        // A complex prototype root stands for its pair and gives two sections, each with the
        // shape's own zeros.
        if (r.imag() > 0.0)
        {
            for (int k = 0; k < 2; ++k)
                design.addSection(conjugatePairSection(poles[idx(k)], ownZeros, ownZeroCount, 1.0));
            continue;
        }
        // A real prototype root maps to a conjugate pair or to two real values.
        const auto sectionPoles = asSectionRoots(poles);
        // Prototype zeros are used one per real prototype root, in order, each mapped like a pole;
        // once they run out, the shape's own zeros fill in.
        if (nextZero < prototype.zeroCount)
        {
            const auto zeros = asSectionRoots(quadraticRoots(mapped(prototype.zeros[idx(nextZero++)]), w2));
            design.addSection(makeSection(sectionPoles.data(), 2, zeros.data(), 2, 1.0));
        }
        else
        {
            design.addSection(makeSection(sectionPoles.data(), 2, ownZeros, ownZeroCount, 1.0));
        }
    }
    // Scales to unit gain at omega for band-pass and at DC for band-stop; a zero or non-finite
    // response leaves the gain as it is.
    const double reference = std::abs(design.response(bandStop ? 0.0 : omega));
    if (reference > 0.0 && std::isfinite(reference))
        design.gain /= reference;
    return true;
}

AnalogDesign designAnalog(const FilterSpec& spec, double sampleRate) noexcept
{
    AnalogDesign design;
    // A flat spec returns the default design with no sections.
    if (spec.isFlat())
        return design;

    const SlopeOrder so = slopeOrder(spec.shape, spec.slope);
    const int n = so.order;
    const double f = std::clamp(spec.frequency, 10.0, 30000.0);
    const double q = std::clamp(spec.q, 0.025, 40.0);
    const double omega = 2.0 * pi * f;
    design.centre = omega;
    // A rate that is not positive leaves the frequencies unlimited rather than collapsing them to 0.
    const bool limited = sampleRate > 0.0 && std::isfinite(sampleRate);
    // e.g. at 48 kHz a 30 kHz notch runs at 23520 Hz and a 30 kHz brick wall at 21600 Hz; other
    // shapes keep f.
    const double omegaB = 2.0 * pi * (limited ? std::min(0.49 * sampleRate, f) : f);
    const double omegaC = 2.0 * pi * (limited ? std::min(0.45 * sampleRate, f) : f);

    switch (spec.shape)
    {
    case shapeBell:
        // Proportional Q narrows the bell by 2% per dB of gain either way: ×1.24 at ±12 dB.
        designBell(design, n, omega, spec.gain, spec.proportionalQ ? q * (1.0 + 0.02 * std::abs(spec.gain)) : q);
        design.checkError = true;
        break;
    case shapeLowShelf:
    case shapeHighShelf:
        designShelf(design, spec.shape == shapeHighShelf, n, omega, spec.gain, q);
        break;
    case shapeLowCut:
    case shapeHighCut:
    {
        const bool highPass = spec.shape == shapeLowCut;
        // A brick-wall slope takes precedence; a fractional key tries its prototype before the
        // integer cut.
        if (so.brickWall)
            designBrickWall(design, highPass, omegaC);
        else if (so.key == 0 || !designFractionalCut(design, highPass, so.key, omega, q))
            designCut(design, highPass, n, omega, q);
        break;
    }
    case shapeNotch:
        if (so.key == 0 || !bandTransform(design, true, so.key, omegaB, q))
            designNotch(design, n, omegaB, q);
        break;
    case shapeBandPass:
        if (so.key == 0 || !bandTransform(design, false, so.key, omegaB, q))
            designBandPass(design, n, omegaB, q);
        design.checkError = true;
        break;
    case shapeTiltShelf:
        designShelf(design, true, n, omega, spec.gain, q);
        // Taking half the gain back off centres the tilt shelf: −gain/2 dB low, +gain/2 high, 0 dB
        // at omega.
        design.gain *= std::pow(10.0, -spec.gain / 40.0);
        break;
    case shapeTilt:
        designTilt(design, omega, spec.gain);
        break;
    case shapeAllPass:
        designAllPass(design, n, omegaB, q);
        break;
    // Any other shape gives no sections.
    default:
        break;
    }
    return design;
}

} // namespace zolt

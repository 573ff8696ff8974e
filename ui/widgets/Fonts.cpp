/*
 * Builds fonts from five embedded Inter faces and makes a requested point height come out as an
 * exact em. getFontSet loads the faces as typefaces under a spin lock and caches the set only
 * weakly, so a new set is built once every holder has let the old one go. lineHeightsPerEm reads
 * each face's own head and hhea tables once to find the factor that makeFont multiplies the height
 * by. The face is picked by clamped weight. textWidth and drawShadowedText then measure and draw
 * with such fonts.
 */
#include "ui/widgets/Fonts.h"

#include "ZOLTFontData.h"

namespace
{
struct EmbeddedFace
{
    const char* data;
    int size;
};

// The order matches FontSet's weight order, because getFontSet and lineHeightsPerEm both use the
// same index i into this array.
const std::array<EmbeddedFace, 5>& embeddedFaces()
{
    static const std::array<EmbeddedFace, 5> faces{{
        {ZOLTFontData::InterLight_otf, ZOLTFontData::InterLight_otfSize},
        {ZOLTFontData::InterRegular_otf, ZOLTFontData::InterRegular_otfSize},
        {ZOLTFontData::InterSemiBold_otf, ZOLTFontData::InterSemiBold_otfSize},
        {ZOLTFontData::InterBold_otf, ZOLTFontData::InterBold_otfSize},
        {ZOLTFontData::InterExtraBold_otf, ZOLTFontData::InterExtraBold_otfSize},
    }};
    return faces;
}

// Reads two bytes, most significant first; isSigned reads them as two's complement, so 0xFF 0x38
// gives -200 signed but 65336 unsigned.
int readBigEndian16(const juce::uint8* p, bool isSigned)
{
    const auto raw = static_cast<juce::uint16>((p[0] << 8) | p[1]);
    return isSigned ? static_cast<juce::int16>(raw) : raw;
}

juce::uint32 readBigEndian32(const juce::uint8* p)
{
    return (juce::uint32(p[0]) << 24) | (juce::uint32(p[1]) << 16) | (juce::uint32(p[2]) << 8) | juce::uint32(p[3]);
}

// The font renderer scales glyphs by the line height (ascender - descender of the 'hhea' table), so a
// point height has to be converted into that unit to make the em exactly the requested size.
// Returns (ascender - descender) / unitsPerEm, or 0 when the tables cannot be read.
float lineHeightPerEm(const EmbeddedFace& face)
{
    const auto* bytes = reinterpret_cast<const juce::uint8*>(face.data);
    const auto size = static_cast<size_t>(face.size);
    // Twelve bytes is the table directory header; numTables sits at offset 4 and the 16-byte table
    // records follow it.
    if (size < 12)
        return 0.0f;

    const auto numTables = static_cast<size_t>(readBigEndian16(bytes + 4, false));
    int unitsPerEm = 0, ascender = 0, descender = 0;

    for (size_t i = 0; i < numTables; ++i)
    {
        const auto* record = bytes + 12 + 16 * i;
        // Stops at the first record that would run past the data, keeping whatever head or hhea
        // values were already found.
        if (record + 16 > bytes + size)
            break;

        const auto tag = juce::String(reinterpret_cast<const char*>(record), 4);
        const auto offset = static_cast<size_t>(readBigEndian32(record + 8));

        // Each table is read only when its field lies inside the data: unitsPerEm is at offset 18
        // of head, and ascender and descender are signed at 4 and 6 of hhea.
        if (tag == "head" && offset + 20 <= size)
            unitsPerEm = readBigEndian16(bytes + offset + 18, false);
        else if (tag == "hhea" && offset + 8 <= size)
        {
            ascender = readBigEndian16(bytes + offset + 4, true);
            descender = readBigEndian16(bytes + offset + 6, true);
        }
    }

    // Example: unitsPerEm 2048, ascender 1984, descender -494 gives 2478 / 2048 ≈ 1.21; a missing
    // table or a non-positive span gives 0.
    if (unitsPerEm <= 0 || ascender - descender <= 0)
        return 0.0f;
    return static_cast<float>(ascender - descender) / static_cast<float>(unitsPerEm);
}

const std::array<float, 5>& lineHeightsPerEm()
{
    // Computed once, on first use, for all five faces.
    static const std::array<float, 5> factors = []
    {
        std::array<float, 5> result{};
        for (size_t i = 0; i < result.size(); ++i)
            result[i] = lineHeightPerEm(embeddedFaces()[i]);
        return result;
    }();
    return factors;
}
} // namespace

namespace TavrinFonts
{
std::shared_ptr<FontSet> getFontSet()
{
    // The cache never keeps the set alive on its own: the editor holds it for its whole life and
    // everyone else only for the duration of a call.
    static juce::SpinLock lock;
    static std::weak_ptr<FontSet> cached;

    const juce::SpinLock::ScopedLockType scope(lock);

    // Reuses the set while anyone still holds it, so every caller shares the same typefaces.
    if (auto live = cached.lock())
        return live;

    // Building inside the lock means two threads arriving together cannot each create a set.
    auto set = std::make_shared<FontSet>();
    for (size_t i = 0; i < set->typefaces.size(); ++i)
    {
        const auto& face = embeddedFaces()[i];
        set->typefaces[i] = juce::Typeface::createSystemTypefaceFor(face.data, static_cast<size_t>(face.size));
    }

    cached = set;
    return set;
}
} // namespace TavrinFonts

namespace zolt::ui
{
juce::Font makeFont(float height, int weight, float extraKerning)
{
    // Weights outside 0..4 are clamped, so 7 gives ExtraBold and -1 gives Light.
    const auto index = static_cast<size_t>(juce::jlimit(0, 4, weight));
    const auto set = TavrinFonts::getFontSet();
    juce::Font font(set->typefaces[index]);

    const auto factor = lineHeightsPerEm()[index];
    // Example: a 10-point request with factor 1.21 sets a line height of 12.1; a factor of 0
    // (unreadable tables) uses the height unscaled.
    font.setHeight(factor > 0.0f ? height * factor : height);
    font.setExtraKerningFactor(extraKerning);
    return font;
}

float textWidth(const juce::Font& font, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    // The true argument keeps trailing and leading whitespace inside the measured box.
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}

void drawShadowedText(juce::Graphics& g, const juce::String& text, int x, int baselineY, juce::Colour colour,
                      juce::Justification justification)
{
    // The pale copy is translucent white drawn first, so the coloured text lands on top of it.
    g.setColour(juce::Colour(0xD9FFFFFFu));
    g.drawSingleLineText(text, x, baselineY + 1, justification);
    g.setColour(colour);
    g.drawSingleLineText(text, x, baselineY, justification);
}
} // namespace zolt::ui

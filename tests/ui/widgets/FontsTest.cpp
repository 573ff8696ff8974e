// The shared font set's lifetime, the em size of the fonts made from it, text measuring and the
// engraved text drawing.
#include "ui/widgets/Fonts.h"

#include "ZOLTFontData.h"

#include <gtest/gtest.h>

namespace
{
int read16(const char* data, size_t offset)
{
    const auto* p = reinterpret_cast<const juce::uint8*>(data) + offset;
    return static_cast<juce::int16>(static_cast<juce::uint16>((p[0] << 8) | p[1]));
}

size_t tableOffset(const char* data, const char* tag)
{
    const auto numTables = static_cast<size_t>(read16(data, 4));
    for (size_t i = 0; i < numTables; ++i)
        if (std::memcmp(data + 12 + 16 * i, tag, 4) == 0)
        {
            const auto* p = reinterpret_cast<const juce::uint8*>(data) + 12 + 16 * i + 8;
            return (size_t(p[0]) << 24) | (size_t(p[1]) << 16) | (size_t(p[2]) << 8) | size_t(p[3]);
        }
    return 0;
}

// The cap height of the face as a fraction of its em, from the font file's own metrics table.
float capHeightPerEm(const char* data)
{
    const auto unitsPerEm = static_cast<float>(static_cast<juce::uint16>(read16(data, tableOffset(data, "head") + 18)));
    const auto capHeight = static_cast<float>(read16(data, tableOffset(data, "OS/2") + 88));
    return capHeight / unitsPerEm;
}
} // namespace

TEST(Fonts, SetIsSharedWhileHeldAndRebuiltAfterwards)
{
    auto first = TavrinFonts::getFontSet();
    auto second = TavrinFonts::getFontSet();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);

    for (size_t i = 0; i < first->typefaces.size(); ++i)
    {
        ASSERT_NE(first->typefaces[i], nullptr);
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(first->typefaces[i], first->typefaces[j]);
    }

    // A font keeps its own face alive, but not the set.
    const auto font = zolt::ui::makeFont(10.0f, 2, 0.0f);
    std::weak_ptr<TavrinFonts::FontSet> watch = first;
    first.reset();
    second.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_NE(font.getTypefacePtr(), nullptr);

    const auto rebuilt = TavrinFonts::getFontSet();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt->typefaces[2], font.getTypefacePtr());
}

TEST(Fonts, PointHeightIsTheEmSizeForEveryWeight)
{
    // The cap height of the drawn "H" against the file's own cap height per em: the em must be the
    // requested size, whatever the renderer takes as its height unit.
    const char* files[] = {ZOLTFontData::InterLight_otf, ZOLTFontData::InterRegular_otf,
                           ZOLTFontData::InterSemiBold_otf, ZOLTFontData::InterBold_otf,
                           ZOLTFontData::InterExtraBold_otf};
    const auto set = TavrinFonts::getFontSet();
    for (int weight = 0; weight < 5; ++weight)
    {
        SCOPED_TRACE(weight);
        const auto font = zolt::ui::makeFont(100.0f, weight, 0.0f);
        EXPECT_EQ(font.getTypefacePtr(), set->typefaces[size_t(weight)]);

        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(font, "H", 0.0f, 0.0f);
        juce::Path outline;
        glyphs.createPath(outline);
        const auto expected = 100.0f * capHeightPerEm(files[weight]);
        EXPECT_NEAR(outline.getBounds().getHeight(), expected, expected * 0.005f);
    }
}

TEST(Fonts, TextWidthCountsWhitespaceAndKerning)
{
    const auto font = zolt::ui::makeFont(20.0f, 3, 0.0f);
    EXPECT_EQ(zolt::ui::textWidth(font, ""), 0.0f);

    const auto space = zolt::ui::textWidth(font, " ");
    EXPECT_GT(space, 0.0f);
    EXPECT_NEAR(zolt::ui::textWidth(font, "  "), 2.0f * space, 0.01f);

    const auto a = zolt::ui::textWidth(font, "A");
    const auto ab = zolt::ui::textWidth(font, "AB");
    EXPECT_GT(a, 0.0f);
    EXPECT_GT(ab, a);

    // Extra kerning widens every glyph's advance by the factor times the font's height.
    const auto kerned = zolt::ui::makeFont(20.0f, 3, 0.15f);
    EXPECT_NEAR(zolt::ui::textWidth(kerned, "AB") - ab, 2.0f * 0.15f * kerned.getHeight(), 0.05f);
}

TEST(Fonts, ShadowedTextHasAPaleCopyOnePixelLower)
{
    juce::Image image(juce::Image::ARGB, 60, 60, true);
    {
        juce::Graphics g(image);
        g.setFont(zolt::ui::makeFont(40.0f, 4, 0.0f));
        zolt::ui::drawShadowedText(g, "I", 10, 40, juce::Colour(0xFFFF0000u), juce::Justification::left);
    }

    // Find a column through the stem of the I.
    int stemX = -1;
    for (int x = 0; x < 60 && stemX < 0; ++x)
        if (image.getPixelAt(x, 30).getAlpha() == 255)
            stemX = x + 1;
    ASSERT_GE(stemX, 0);

    const auto inside = image.getPixelAt(stemX, 30);
    EXPECT_EQ(inside.getARGB(), 0xFFFF0000u);

    // The row just below the baseline is covered only by the shadow copy.
    const auto below = image.getPixelAt(stemX, 40);
    EXPECT_NEAR(below.getAlpha(), 0xD9, 2);
    EXPECT_EQ(below.getRed(), below.getBlue());
}

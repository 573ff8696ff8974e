// The background grain: deterministic, bounded to 5 %, alpha untouched, limited to the rows asked for.
#include "ui/widgets/Grain.h"

#include <gtest/gtest.h>

namespace
{
// Builds an opaque image whose columns cycle through the levels 0, 128 and 255, so every pixel's
// level is known.
juce::Image stripes(juce::Image::PixelFormat format, int width, int height)
{
    juce::Image image(format, width, height, false);
    const juce::uint8 levels[] = {0, 128, 255};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto level = levels[x % 3];
            image.setPixelAt(x, y, juce::Colour(level, level, level, juce::uint8(255)));
        }
    return image;
}

// Compares pixel by pixel over a's size, so it expects both images to be the same size.
bool samePixels(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}
} // namespace

TEST(Grain, SameInputGivesSameImage)
{
    auto first = stripes(juce::Image::RGB, 48, 12);
    auto second = stripes(juce::Image::RGB, 48, 12);
    zolt::ui::makeGrain(first, 12, 1.5f, 0.008f, 0.004f);
    zolt::ui::makeGrain(second, 12, 1.5f, 0.008f, 0.004f);
    EXPECT_TRUE(samePixels(first, second));
    // The grain must change at least one pixel compared with the untouched stripes.
    EXPECT_FALSE(samePixels(first, stripes(juce::Image::RGB, 48, 12)));
}

TEST(Grain, RowsOutsideTheImageAreClamped)
{
    const auto untouched = stripes(juce::Image::RGB, 16, 6);
    // A row count of zero or below leaves the image exactly as it was.
    for (const int rows : {0, -3})
    {
        auto image = stripes(juce::Image::RGB, 16, 6);
        zolt::ui::makeGrain(image, rows, 1.0f, 0.008f, 0.004f);
        EXPECT_TRUE(samePixels(image, untouched)) << rows;
    }

    auto all = stripes(juce::Image::RGB, 16, 6);
    auto beyond = stripes(juce::Image::RGB, 16, 6);
    zolt::ui::makeGrain(all, 6, 1.0f, 0.008f, 0.004f);
    // A count past the image height behaves like the full height of 6.
    zolt::ui::makeGrain(beyond, 100, 1.0f, 0.008f, 0.004f);
    EXPECT_TRUE(samePixels(all, beyond));

    // Rows past the ones asked for stay as they were.
    auto partial = stripes(juce::Image::RGB, 16, 6);
    zolt::ui::makeGrain(partial, 2, 1.0f, 0.008f, 0.004f);
    // Only 2 rows were asked for, so row 4 must equal the untouched stripes.
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(partial.getPixelAt(x, 4), untouched.getPixelAt(x, 4));
}

TEST(Grain, ChangesStayWithinFivePercentAndLeaveAlpha)
{
    // Large amounts drive every pixel to the clamp, so the bound itself is what is checked.
    for (const auto format : {juce::Image::RGB, juce::Image::ARGB})
    {
        const auto original = stripes(format, 30, 8);
        // A copied Image shares its pixels with the original, so it is duplicated before the grain
        // is applied, keeping original intact for comparison.
        auto image = original;
        image.duplicateIfShared();
        zolt::ui::makeGrain(image, 8, 1.0f, 0.5f, 0.5f);

        bool anyChanged = false;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 30; ++x)
            {
                const auto before = original.getPixelAt(x, y);
                const auto after = image.getPixelAt(x, y);
                EXPECT_EQ(after.getAlpha(), before.getAlpha());
                for (const auto [b, a] :
                     {std::pair{before.getRed(), after.getRed()}, std::pair{before.getGreen(), after.getGreen()},
                      std::pair{before.getBlue(), after.getBlue()}})
                {
                    // The bound scales with the level: 128 may fall between 122 and 134, and 255
                    // between 242 and 255. Since the bound is a scale, a level of 0 can only stay
                    // 0.
                    EXPECT_GE(a, std::round(b * 0.95f));
                    EXPECT_LE(a, std::min(255.0f, std::round(b * 1.05f)));
                    if (b == 0)
                        EXPECT_EQ(a, 0);
                    anyChanged = anyChanged || a != b;
                }
            }
        EXPECT_TRUE(anyChanged);
    }
}

// The main view's background: gradients, grain, header texts, the display well and the rules, rendered once
// per size and pixel scale into a cached image.
#include "ui/MainView.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Grain.h"
#include "ui/widgets/Palette.h"

#include <cmath>

namespace zolt
{

namespace
{

juce::Colour white(int alpha)
{
    return juce::Colours::white.withAlpha(static_cast<juce::uint8>(alpha));
}

juce::Colour black(int alpha)
{
    return juce::Colours::black.withAlpha(static_cast<juce::uint8>(alpha));
}

} // namespace

void MainView::paint(juce::Graphics& g)
{
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (!backgroundImage.isValid() || backgroundBounds != getLocalBounds())
        renderBackground(pixelScale);
    else if (std::abs(pixelScale - backgroundScale) > 0.01f)
    {
        // Each step of a live resize brings a new scale: the image in hand is stretched over it, and rendered
        // sharp once the steps stop.
        if (backgroundRescaleDue)
            renderBackground(pixelScale);
        else
            backgroundSettle.restart();
    }
    backgroundRescaleDue = false;

    // Nearest-pixel sampling: a copy when the picture matches the pixels, and a stretch of a whole window fast
    // enough for the first frame of a resize or of full screen, which is rendered sharp once the size settles.
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.setOpacity(1.0f);
    g.drawImage(backgroundImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void MainView::adoptPictures(const MainView& other)
{
    if (other.backgroundImage.isValid() && other.backgroundBounds == getLocalBounds())
    {
        backgroundImage = other.backgroundImage;
        backgroundScale = other.backgroundScale;
        backgroundBounds = other.backgroundBounds;
    }
    const auto& layers = other.display.layerImages;
    if (other.display.getBounds() == display.getBounds() && layers.grid.isValid() && layers.curve.isValid())
    {
        // The keys come along: a layer whose state differs here (another selection, say) is drawn again at the
        // first paint, the others are kept.
        display.layerImages.grid = layers.grid;
        display.layerImages.curve = layers.curve;
        display.layerImages.gridKey = layers.gridKey;
        display.layerImages.curveKey = layers.curveKey;
        display.layerScale = other.display.layerScale;
        display.backdropVersion = other.display.backdropVersion;
    }
}

void MainView::renderBackground(float pixelScale)
{
    ++backgroundRenders;
    const int w = getWidth();
    const int h = getHeight();
    const auto W = static_cast<float>(w);
    const auto H = static_cast<float>(h);
    const float c = pixelScale;

    backgroundImage = juce::Image(juce::Image::RGB, juce::jmax(1, juce::roundToInt(W * c)),
                                  juce::jmax(1, juce::roundToInt(H * c)), true, juce::NativeImageType());
    const auto area = juce::Rectangle<float>(0.0f, 0.0f, W, H);
    {
        juce::Graphics g(backgroundImage);
        g.addTransform(juce::AffineTransform::scale(c));
        g.setGradientFill(juce::ColourGradient(ui::palette[11], 0.0f, 0.0f, ui::palette[9], 0.0f, H, false));
        g.fillRect(area);
        g.setGradientFill(juce::ColourGradient(white(107), 0.0f, 0.0f, white(0), 0.58f * W, 0.8f * H, false));
        g.fillRect(area);
        g.setGradientFill(juce::ColourGradient(black(0), 0.0f, 0.55f * H, black(9), 0.0f, H, false));
        g.fillRect(area);
    }

    ui::makeGrain(backgroundImage, backgroundImage.getHeight(), c, 0.008f, 0.004f);

    juce::Graphics g(backgroundImage);
    g.addTransform(juce::AffineTransform::scale(c));

    g.setFont(ui::makeFont(12.5f, 4, 0.46f));
    ui::drawShadowedText(g, "ZOLT", 18, 27, ui::palette[1], juce::Justification::left);
    g.setFont(ui::makeFont(8.0f, 3, 0.26f));
    ui::drawShadowedText(g, "EQUALIZER", 100, 27, ui::palette[3], juce::Justification::left);
    g.setColour(ui::inkWash);
    g.fillRect(192.0f, 16.0f, 1.0f, 14.0f);
    g.setFont(ui::makeFont(7.5f, 4, 0.36f));
    ui::drawShadowedText(g, "PX7 AUDIO", w - 18, 26, ui::palette[3], juce::Justification::right);

    juce::Path well;
    well.addRoundedRectangle(16.0f, 44.0f, W - 32.0f, H - 162.0f, 12.0f);
    juce::DropShadow(black(46), 6, {0, 2}).drawForPath(g, well);
    g.setColour(ui::palette[4]);
    g.fillPath(well);
    g.setGradientFill(
        juce::ColourGradient(white(11), 16.0f, 44.0f, white(0), 16.0f, 44.0f + 0.45f * (H - 162.0f), false));
    g.fillPath(well);
    g.setColour(white(23));
    g.drawRoundedRectangle(16.5f, 44.5f, juce::jmax(0.0f, W - 33.0f), juce::jmax(0.0f, H - 163.0f), 12.0f, 1.0f);
    g.setColour(white(204));
    g.drawRoundedRectangle(15.5f, 44.3f, juce::jmax(0.0f, W - 31.0f), juce::jmax(0.0f, H - 161.0f), 12.5f, 0.8f);

    g.setColour(ui::inkWash);
    g.fillRect(W - 377.0f, H - 100.0f, 1.0f, 70.0f);
    g.setColour(white(204));
    g.fillRect(W - 376.0f, H - 100.0f, 1.0f, 70.0f);

    g.setColour(juce::Colours::white);
    g.fillRect(0.0f, 0.0f, W, 1.0f);
    g.setColour(white(89));
    g.fillRect(1.0f, 0.0f, 1.0f, H);
    g.fillRect(W - 2.0f, 0.0f, 1.0f, H);
    g.setColour(black(15));
    g.fillRect(0.0f, H - 2.0f, W, 1.0f);

    g.setColour(ui::palette[10].withAlpha(static_cast<juce::uint8>(204)));
    g.drawRect(area, 1.0f);

    backgroundScale = c;
    backgroundBounds = getLocalBounds();
    ++display.backdropVersion;
}

} // namespace zolt

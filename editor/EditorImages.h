#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ferrowind
{
// One embedded PNG, by the address and byte length of its data. The image cache keys decoded
// images by that address, so every control made from the same bytes shares one decoded image.
struct PngData
{
    const void* data = nullptr;
    int size = 0;
};

namespace editorImages
{
PngData background();
PngData levelStrip();
PngData driveStrip();
PngData toneStrip();
PngData footswitchStrip();
PngData ledStrip();
PngData stereoStrip();
PngData qualityStrip();
} // namespace editorImages

// Decodes through juce::ImageCache; undecodable data gives an empty image.
juce::Image loadImage (PngData png);
} // namespace ferrowind

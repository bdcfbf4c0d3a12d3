/*
 * Pairs the address of each embedded PNG with its byte length, and turns such a pair into an image
 * on request. The accessors decode nothing; that work waits for loadImage.
 */
#include "EditorImages.h"

#include "FerrowindImages.h"

namespace ferrowind
{
namespace editorImages
{
PngData background()      { return { FerrowindImages::background_png, FerrowindImages::background_pngSize }; }
PngData levelStrip()      { return { FerrowindImages::knob_level_png, FerrowindImages::knob_level_pngSize }; }
PngData driveStrip()      { return { FerrowindImages::knob_drive_png, FerrowindImages::knob_drive_pngSize }; }
PngData toneStrip()       { return { FerrowindImages::knob_tone_png, FerrowindImages::knob_tone_pngSize }; }
PngData footswitchStrip() { return { FerrowindImages::footswitch_png, FerrowindImages::footswitch_pngSize }; }
PngData ledStrip()        { return { FerrowindImages::led_png, FerrowindImages::led_pngSize }; }
PngData stereoStrip()     { return { FerrowindImages::stereo_toggle_png, FerrowindImages::stereo_toggle_pngSize }; }
PngData qualityStrip()    { return { FerrowindImages::quality_switch_png, FerrowindImages::quality_switch_pngSize }; }
} // namespace editorImages

juce::Image loadImage (PngData png)
{
    // The result is a reference-counted handle to the cached pixels, so drawing into it would
    // change the picture for its other holders too.
    return juce::ImageCache::getFromMemory (png.data, png.size);
}
} // namespace ferrowind

/*
 * Draws a linear slider as a flat bar with a thin line at its value, and builds the text box that
 * shows the value. Painting reads the slider's colours afresh on each call, whereas the box
 * receives its colours once, when it is created. The text editor methods take effect while a value
 * is being typed into that box.
 */
#include "SliderLF.h"

namespace ferrowind
{
SliderLF::SliderLabelComp::SliderLabelComp()
    : juce::Label ({}, {})
{
}

SliderLF::SliderLabelComp::~SliderLabelComp() = default;

// The inherited method would pass the event up to the parent component.
void SliderLF::SliderLabelComp::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
}

//==============================================================================
SliderLF::~SliderLF() = default;

void SliderLF::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    g.fillAll (editor.findColour (juce::TextEditor::backgroundColourId));
    // On every paint, so that the value box's text editor never offers its right-click menu.
    editor.setPopupMenuEnabled (false);
}

void SliderLF::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&)
{
}

void SliderLF::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                 float sliderPos, float minSliderPos, float maxSliderPos,
                                 juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Comes before the style test, so bar and non-bar styles both start from the same plain
    // background.
    g.fillAll (slider.findColour (juce::Slider::backgroundColourId));

    // Other styles are split into background and thumb; the thumb drawing is inherited, and a
    // subclass can replace either half.
    if (style != juce::Slider::LinearBar && style != juce::Slider::LinearBarVertical)
    {
        drawLinearSliderBackground (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const float fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    const bool vertical = style == juce::Slider::LinearBarVertical;

    juce::Path bar;

    // sliderPos is a pixel coordinate, not the slider's value. A vertical bar hangs from it down
    // to 1 + height: with height 100 and sliderPos 30 it spans 30 to 101. A horizontal bar runs
    // from x up to it.
    if (vertical)
        bar.addRectangle (fx, sliderPos, fw, 1.0f + fh - sliderPos);
    else
        bar.addRectangle (fx, fy, sliderPos - fx, fh);

    // Used for the value line only. Disabling the slider halves the saturation, and an opaque
    // thumb colour drops to 80 % alpha.
    const auto baseColour = slider.findColour (juce::Slider::thumbColourId)
                                .withMultipliedSaturation (slider.isEnabled() ? 1.0f : 0.5f)
                                .withMultipliedAlpha (0.8f);

    // No colour or gradient is set first: the bar takes the context's current fill, which when the
    // toolkit paints a component is its initial opaque black.
    g.fillPath (bar);

    // Must follow fillPath, because it replaces the fill that the bar is drawn with.
    g.setColour (baseColour.darker (0.2f));

    // The line is one pixel thick: the vertical one covers the bar's top row, the horizontal one
    // starts where the bar ends.
    if (vertical)
        g.fillRect (fx, sliderPos, fw, 1.0f);
    else
        g.fillRect (sliderPos, fy, 1.0f, fh);
}

void SliderLF::drawLinearSliderBackground (juce::Graphics&, int, int, int, int, float, float, float,
                                           juce::Slider::SliderStyle, juce::Slider&)
{
}

// The caller takes ownership of the returned label; the slider deletes it.
juce::Label* SliderLF::createSliderTextBox (juce::Slider& slider)
{
    auto* box = new SliderLabelComp();

    box->setJustificationType (juce::Justification::centred);
    box->setKeyboardType (juce::TextInputTarget::decimalKeyboard);

    // The label hands its explicitly set colours on to the text editor it opens for typing.
    box->setColour (juce::Label::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    // Zero alpha lets whatever is painted beneath the box, such as the bar, show behind the text.
    box->setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    box->setColour (juce::Label::outlineColourId, slider.findColour (juce::Slider::textBoxOutlineColourId));
    box->setColour (juce::TextEditor::textColourId, juce::Colour (editingTextColour));
    box->setColour (juce::TextEditor::outlineColourId, slider.findColour (juce::Slider::textBoxOutlineColourId));
    box->setColour (juce::TextEditor::highlightColourId, juce::Colour (editingHighlightColour));
    box->setColour (juce::CaretComponent::caretColourId, juce::Colour (editingCaretColour));

    return box;
}
} // namespace ferrowind

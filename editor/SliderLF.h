#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ferrowind
{
// Look of the input-gain bar. Against juce::LookAndFeel_V3 it fills the bar without a gradient
// (drawLinearSlider), draws no linear-slider background, gives the slider a value box of its own
// (createSliderTextBox) and lets the box's text editor draw no outline and offer no popup menu.
class SliderLF : public juce::LookAndFeel_V3
{
public:
    // The value box: a label that keeps wheel events to itself, so that the slider (a mouse
    // listener of its box) sees each wheel event over the box once.
    class SliderLabelComp : public juce::Label
    {
    public:
        SliderLabelComp();
        ~SliderLabelComp() override;

        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    };

    ~SliderLF() override;

    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;
    void drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height,
                                     float sliderPos, float minSliderPos, float maxSliderPos,
                                     juce::Slider::SliderStyle style, juce::Slider& slider) override;
    juce::Label* createSliderTextBox (juce::Slider& slider) override;

    // Fixed colours of the value box while a value is typed.
    static constexpr juce::uint32 editingTextColour = 0xff70ba72;
    static constexpr juce::uint32 editingHighlightColour = 0xff63a465;
    static constexpr juce::uint32 editingCaretColour = 0xff579159;
};
} // namespace ferrowind

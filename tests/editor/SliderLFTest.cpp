#include "EditorTestSupport.h"

#include "editor/SliderLF.h"

using namespace ferrowind;
using namespace ferrowind::testing;

namespace
{
const juce::Colour transparent (0x00000000);
const juce::Colour opaqueBlack (0xff000000);
const juce::Colour thumb (0xff515054);

// The value line: the thumb colour at 0.8 alpha, darkened by 0.2 (each of red, green and blue
// times 1 / 1.2, truncated).
const juce::Colour enabledLine = juce::Colour::fromRGBA (67, 66, 70, 204);

// A bar slider without a value box, so that nothing covers the bar: 102 x 12 leaves a bar area
// of (1, 1, 100, 10) inside the toolkit's one-pixel bar border, and the range 0..10 puts value v
// at x = 1 + 10 v.
struct BarSlider
{
    explicit BarSlider (juce::Slider::SliderStyle style, int width = 102, int height = 12)
    {
        slider.setSliderStyle (style);
        slider.setRange (0, 10, 0.1);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setColour (juce::Slider::backgroundColourId, transparent);
        slider.setColour (juce::Slider::thumbColourId, thumb);
        slider.setColour (juce::Slider::textBoxOutlineColourId, transparent);
        slider.setBounds (0, 0, width, height);
        slider.setLookAndFeel (&look);
    }

    ~BarSlider() { slider.setLookAndFeel (nullptr); }

    SliderLF look;
    juce::Slider slider;
};

// The input-gain bar as the editor configures it.
struct InputGainBar
{
    InputGainBar()
    {
        slider.setRange (0, 10, 0.1);
        slider.setSliderStyle (juce::Slider::LinearBar);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 30, 20);
        slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0x00000000));
        slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xff515054));
        slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff8c8b94));
        slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x7b292727));
        slider.setColour (juce::Slider::textBoxHighlightColourId, juce::Colour (0x00000000));
        slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff444246));
        slider.setLookAndFeel (&look);
        slider.setValue (3.3, juce::dontSendNotification);
        slider.setBounds (0, 0, 150, 14);
    }

    ~InputGainBar()
    {
        if (auto* box = valueBox())
            box->hideEditor (true);
        slider.setLookAndFeel (nullptr);
    }

    juce::Label* valueBox()
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }

    SliderLF look;
    juce::Slider slider { "input_gain" };
};
} // namespace

//==============================================================================
TEST (SliderLF, FillsTheBarOpaqueBlackUpToTheValueThenDrawsAOnePixelLine)
{
    struct Case { double value; int lineX; };
    for (const auto c : { Case { 2.5, 26 }, Case { 7.0, 71 }, Case { 0.0, 1 }, Case { 10.0, 101 } })
    {
        SCOPED_TRACE (c.value);
        BarSlider bar (juce::Slider::LinearBar);
        bar.slider.setValue (c.value, juce::dontSendNotification);
        const auto image = snapshot (bar.slider);

        // Opaque black everywhere up to the line, so no gradient; nothing at all right of it.
        EXPECT_TRUE (allPixelsAre (image, { 1, 1, c.lineX - 1, 10 }, opaqueBlack));
        EXPECT_TRUE (allPixelsAre (image, { c.lineX, 1, 1, 10 }, enabledLine, 1));
        EXPECT_TRUE (allPixelsAre (image, { c.lineX + 1, 1, 101 - c.lineX, 10 }, transparent));
    }
}

TEST (SliderLF, ADisabledBarDrawsItsLineAtHalfSaturationAndTheBarUnchanged)
{
    BarSlider bar (juce::Slider::LinearBar);
    bar.slider.setValue (2.5, juce::dontSendNotification);
    juce::Component parent;
    parent.addAndMakeVisible (bar.slider);
    parent.setEnabled (false); // a disabled parent disables the bar

    const auto expected = thumb.withMultipliedSaturation (0.5f).withMultipliedAlpha (0.8f).darker (0.2f);
    ASSERT_NE (expected.getARGB(), enabledLine.getARGB());
    const auto image = snapshot (bar.slider);

    EXPECT_TRUE (allPixelsAre (image, { 1, 1, 25, 10 }, opaqueBlack));
    EXPECT_TRUE (allPixelsAre (image, { 26, 1, 1, 10 }, expected, 1));
    parent.removeChildComponent (&bar.slider);
}

TEST (SliderLF, AVerticalBarFillsFromTheValueDownAndDrawsAHorizontalLine)
{
    // The vertical bar area is (1, 1, 10, 100); value v sits at y = 1 + 10 (10 - v).
    BarSlider bar (juce::Slider::LinearBarVertical, 12, 102);
    bar.slider.setValue (2.5, juce::dontSendNotification);
    const auto image = snapshot (bar.slider);

    EXPECT_TRUE (allPixelsAre (image, { 1, 1, 10, 75 }, transparent));
    // The bar's first row lies under the line.
    EXPECT_TRUE (allPixelsAre (image, { 1, 76, 10, 1 }, opaqueBlack.overlaidWith (enabledLine), 1));
    EXPECT_TRUE (allPixelsAre (image, { 1, 77, 10, 24 }, opaqueBlack));
}

TEST (SliderLF, OtherStylesShowOnlyTheAreaFillAndTheToolkitThumb)
{
    const juce::Colour fill (0xff203040);
    BarSlider bar (juce::Slider::LinearHorizontal, 200, 30);
    bar.slider.setColour (juce::Slider::backgroundColourId, fill);
    bar.slider.setValue (0.0, juce::dontSendNotification);
    const auto image = snapshot (bar.slider);

    // The thumb sits at the left end; where the toolkit would draw its track there is only fill.
    EXPECT_TRUE (allPixelsAre (image, { 60, 0, 140, 30 }, fill));
    EXPECT_FALSE (allPixelsAre (image, { 0, 0, 40, 30 }, fill)) << "the toolkit's thumb is drawn";
}

//==============================================================================
TEST (SliderLF, TheValueBoxIsItsOwnLabelWithTheSlidersColours)
{
    InputGainBar bar;
    auto* box = bar.valueBox();
    ASSERT_NE (box, nullptr);

    EXPECT_NE (dynamic_cast<SliderLF::SliderLabelComp*> (box), nullptr);
    EXPECT_EQ (box->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (box->findColour (juce::Label::textColourId), juce::Colour (0xff8c8b94));
    EXPECT_EQ (box->findColour (juce::Label::backgroundColourId), juce::Colour (0x00000000));
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId), juce::Colour (0xff444246));
    EXPECT_EQ (box->getText(), "3.3");
}

TEST (SliderLF, TypingAValueUsesTheFixedColoursNoOutlineAndNoPopupMenu)
{
    InputGainBar bar;
    auto* box = bar.valueBox();
    ASSERT_NE (box, nullptr);
    box->setBounds (0, 0, 150, 14);

    box->showEditor();
    auto* typing = box->getCurrentTextEditor();
    ASSERT_NE (typing, nullptr);

    EXPECT_EQ (typing->findColour (juce::TextEditor::textColourId), juce::Colour (0xff70ba72));
    EXPECT_EQ (typing->findColour (juce::TextEditor::highlightColourId), juce::Colour (0xff63a465));
    EXPECT_EQ (typing->findColour (juce::CaretComponent::caretColourId), juce::Colour (0xff579159));
    EXPECT_EQ (typing->findColour (juce::TextEditor::outlineColourId), juce::Colour (0xff444246));
    EXPECT_EQ (typing->getKeyboardType(), juce::TextInputTarget::decimalKeyboard);
    ASSERT_TRUE (typing->isPopupMenuEnabled()) << "until the look first paints it";

    typing->setBounds (0, 0, 150, 14);
    const auto image = snapshot (*typing);

    EXPECT_FALSE (typing->isPopupMenuEnabled());
    // No outline: the edge shows the editor's background like the rest of it. No background
    // colour is set on the box, so the editor has the one a label gives it when made.
    const auto background = typing->findColour (juce::TextEditor::backgroundColourId);
    EXPECT_TRUE (allPixelsAre (image, { 0, 0, 150, 1 }, background));
    EXPECT_TRUE (allPixelsAre (image, { 0, 13, 150, 1 }, background));
    EXPECT_TRUE (allPixelsAre (image, { 0, 0, 1, 14 }, background));
    EXPECT_TRUE (allPixelsAre (image, { 149, 0, 1, 14 }, background));
}

TEST (SliderLF, OneWheelTurnOverTheValueBoxMovesTheSliderOneStep)
{
    InputGainBar bar;
    auto* box = bar.valueBox();
    ASSERT_NE (box, nullptr);
    TestWindow window (bar.slider);

    // A small turn moves a bar slider by one interval.
    window.wheel (window.centreOf (*box), 0.01f);
    EXPECT_NEAR (bar.slider.getValue(), 3.4, 1e-9);
    window.wheel (window.centreOf (*box), -0.01f);
    window.wheel (window.centreOf (*box), -0.01f);
    EXPECT_NEAR (bar.slider.getValue(), 3.2, 1e-9);

    // The box itself hands nothing on to the slider it sits in; the slider hears the wheel as
    // the box's mouse listener only.
    juce::MouseWheelDetails turn { 0.0f, 0.01f, false, false, false };
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                  0.0f, 0.0f, box, box, juce::Time (1234), {}, juce::Time (1234), 1, false);
    box->mouseWheelMove (event, turn);
    EXPECT_NEAR (bar.slider.getValue(), 3.2, 1e-9);
}

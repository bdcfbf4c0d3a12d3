/*
 * Renders film-strip controls off screen and checks which frame they show by its flat colour, then
 * drives some of them with simulated mouse gestures. Each synthetic strip gives frame k the colour
 * frameColour (k), so a test sets a value or state, takes a snapshot and compares whole pixel
 * areas with the expected frame. Knobs, toggle looks, the two-position slider look and the
 * footswitch are covered in turn, each also with a strip that cannot be decoded, which must leave
 * the control transparent. Looks are lent to the controls by pointer, so a test detaches them
 * before they go out of scope.
 */
#include "EditorTestSupport.h"

#include "editor/FilmStrip.h"
#include "editor/FilmStripLooks.h"

using namespace ferrowind;
using namespace ferrowind::testing;

namespace
{
// A film-strip knob over a strip of our own, made the way the three pot knobs make theirs.
class StripKnob : public FilmStripKnob
{
public:
    // The strip is decoded in the initialiser list, so the image is ready when the body hands its
    // address to the base class.
    StripKnob (PngData png, int frames, bool horizontal)
        : stripImage (loadImage (png))
    {
        // The knob gets a pointer to this object's own member, so the image stays at one address
        // for as long as the knob can paint.
        setFilmStrip (&stripImage, frames, horizontal);
    }

private:
    juce::Image stripImage;
};

// Zero alpha is what a snapshot holds wherever the component painted nothing, so comparing with it
// proves that an area was left alone.
const juce::Colour transparent (0x00000000);

// Counts click notifications, so a test can tell a toggle that was announced from a gesture that
// had no effect.
struct CountingListener : juce::Button::Listener
{
    void buttonClicked (juce::Button*) override { ++clicks; }
    int clicks = 0;
};
} // namespace

//==============================================================================
TEST (FilmStripKnob, ShowsTheTruncatedFrameOfItsValueOverTheWholeComponent)
{
    // Static, so the strip is encoded once; 65 frames give the indices 0 to 64, one for each whole
    // step of a 0..64 range.
    static const PngData png = makeStripPng (70, 72, 65);

    // The expected frame is the value's share of the range times 64, cut to a whole number: 0.999
    // of 0..1 gives 63.936 and so frame 63, while 132 in 100..164 gives 32 / 64 and so frame 32.
    struct Case { double min, max, interval, value; int frame; };
    const Case cases[] = {
        { 0, 64, 1, 0, 0 },       { 0, 64, 1, 1, 1 },         { 0, 64, 1, 32, 32 },
        { 0, 64, 1, 63, 63 },     { 0, 64, 1, 64, 64 },
        { 100, 164, 1, 132, 32 }, // measured from the minimum
        { 0, 1, 0, 0.5, 32 },     { 0, 1, 0, 0.999, 63 },     // truncated, not rounded
        { -1, 1, 0, 1, 64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.min) + ".." + juce::String (c.max) + " at " + juce::String (c.value));
        StripKnob knob (png, 65, false);
        knob.setRange (c.min, c.max, c.interval);
        // The range has to be set before the value, because a slider clamps a value to the range
        // it has at that moment.
        knob.setValue (c.value, juce::dontSendNotification);
        knob.setBounds (0, 0, 70, 72);

        EXPECT_TRUE (allPixelsAre (snapshot (knob), knob.getLocalBounds(), frameColour (c.frame)));
    }
}

TEST (FilmStripKnob, StretchesOrShrinksTheFrameToItsBounds)
{
    static const PngData png = makeStripPng (70, 72, 65);

    // Double size, half size and a changed aspect ratio: 70 x 72 into 90 x 40 widens the frame
    // while flattening it, so the two axes must scale independently.
    for (const auto size : { juce::Rectangle<int> (140, 144), juce::Rectangle<int> (35, 36), juce::Rectangle<int> (90, 40) })
    {
        SCOPED_TRACE (size.toString());
        StripKnob knob (png, 65, false);
        knob.setRange (0, 64, 1);
        knob.setValue (17, juce::dontSendNotification);
        knob.setBounds (size);

        // The resampled edge blends with what lies outside; inside, the frame alone.
        EXPECT_TRUE (allPixelsAre (snapshot (knob), knob.getLocalBounds().reduced (1), frameColour (17), 1));
    }
}

TEST (FilmStripKnob, ReadsSideBySideFramesOfAHorizontalStrip)
{
    // The frames lie along x here: frame 64 starts at x = 64 * 20 = 1280 of a strip 1300 pixels
    // wide. Reading it as a vertical strip would mix colours or miss the image.
    static const PngData png = makeStripPng (20, 16, 65, true);
    StripKnob knob (png, 65, true);
    knob.setRange (0, 64, 1);
    knob.setBounds (0, 0, 20, 16);

    // First, middle and last frame on one knob, so each step also shows that a new value replaces
    // the picture drawn before.
    for (const int value : { 0, 32, 64 })
    {
        knob.setValue (value, juce::dontSendNotification);
        EXPECT_TRUE (allPixelsAre (snapshot (knob), knob.getLocalBounds(), frameColour (value))) << value;
    }
}

TEST (FilmStripKnob, WithAnUndecodableStripDrawsNothingButStillWorksAsASlider)
{
    // The frame count is still 65 although there is no image to cut, so painting has to cope with
    // an empty image and a non-zero count.
    StripKnob knob (undecodablePng(), 65, false);
    knob.setRange (0, 64, 1);
    knob.setBounds (0, 0, 70, 72);

    knob.setValue (40, juce::sendNotificationSync);

    EXPECT_EQ (knob.getValue(), 40.0);
    EXPECT_TRUE (allPixelsAre (snapshot (knob), knob.getLocalBounds(), transparent));
}

TEST (FilmStripKnob, DoubleClickOnTheKnobReturnsToItsValue)
{
    static const PngData png = makeStripPng (70, 72, 65);
    StripKnob knob (png, 65, false);
    knob.setRange (0, 64, 1);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The return value lies inside the range, which the slider requires before it acts on a double
    // click; starting from 5 makes the jump to 32 visible.
    knob.setDoubleClickReturnValue (true, 32.0);
    knob.setValue (5, juce::dontSendNotification);
    knob.setBounds (0, 0, 70, 72);
    // Declared after the knob, so the window is destroyed first, while the component it refers to
    // still exists.
    TestWindow window (knob);

    window.doubleClick (window.centreOf (knob));

    EXPECT_EQ (knob.getValue(), 32.0);
    EXPECT_TRUE (allPixelsAre (snapshot (knob), knob.getLocalBounds(), frameColour (32)));
}

//==============================================================================
// The two toggle looks behave alike: frame 1 exactly while on, at natural size, whatever the
// flags, the enablement or the button's size.
template <typename Look>
class ToggleLook : public ::testing::Test
{
};

using ToggleLooks = ::testing::Types<ToggleLF_stereo, ToggleLF_led>;
// Instantiates each TYPED_TEST below once per look, with TypeParam as the look's type; a static
// strip inside such a test therefore exists once per look.
TYPED_TEST_SUITE (ToggleLook, ToggleLooks);

TYPED_TEST (ToggleLook, ShowsFrameOneExactlyWhileOnEvenWhenDisabled)
{
    static const PngData png = makeStripPng (34, 22, 2);
    TypeParam look (png);
    juce::ToggleButton button ("t");
    button.setButtonText ("");
    button.setLookAndFeel (&look);
    button.setBounds (0, 0, 34, 22);

    // Off, on and off again checks the way back to frame 0 as well; the whole sequence is then
    // repeated with the button disabled.
    for (const bool enabled : { true, false })
        for (const bool on : { false, true, false })
        {
            button.setEnabled (enabled);
            button.setToggleState (on, juce::dontSendNotification);
            EXPECT_TRUE (allPixelsAre (snapshot (button), button.getLocalBounds(), frameColour (on ? 1 : 0)))
                << "enabled " << enabled << ", on " << on;
        }

    // A component does not own its look, and JUCE expects no component to be using a look when it
    // is destroyed, so the button lets go of it here.
    button.setLookAndFeel (nullptr);
}

// Calls the look's drawing method directly, since this allows flag combinations that the button's
// real state would not produce, such as down without hover.
TYPED_TEST (ToggleLook, IgnoresHoverAndButtonDownFlags)
{
    static const PngData png = makeStripPng (34, 22, 2);
    TypeParam look (png);
    juce::ToggleButton button ("t");
    button.setBounds (0, 0, 34, 22);

    for (const bool on : { false, true })
    {
        button.setToggleState (on, juce::dontSendNotification);

        for (const bool over : { false, true })
            for (const bool down : { false, true })
            {
                // A fresh, cleared image for every combination: a pixel the look fails to paint
                // stays transparent and fails the check instead of showing the previous drawing.
                juce::Image image (juce::Image::ARGB, 34, 22, true);
                juce::Graphics g (image);
                look.drawToggleButton (g, button, over, down);
                EXPECT_TRUE (allPixelsAre (image, image.getBounds(), frameColour (on ? 1 : 0)))
                    << "on " << on << ", over " << over << ", down " << down;
            }
    }
}

// The two transparent areas tile everything outside the frame: 16 x 40 to its right and 34 x 18
// below it, which with 34 x 22 make up the 50 x 40 button.
TYPED_TEST (ToggleLook, DrawsAtNaturalSizeInTheTopLeftCornerOfALargerButton)
{
    static const PngData png = makeStripPng (34, 22, 2);
    TypeParam look (png);
    juce::ToggleButton button ("t");
    button.setLookAndFeel (&look);
    button.setBounds (0, 0, 50, 40);
    button.setToggleState (true, juce::dontSendNotification);

    const auto image = snapshot (button);

    EXPECT_TRUE (allPixelsAre (image, { 0, 0, 34, 22 }, frameColour (1)));
    EXPECT_TRUE (allPixelsAre (image, { 34, 0, 16, 40 }, transparent));
    EXPECT_TRUE (allPixelsAre (image, { 0, 22, 34, 18 }, transparent));
    button.setLookAndFeel (nullptr);
}

TYPED_TEST (ToggleLook, WithAnUndecodableStripDrawsNothing)
{
    TypeParam look (undecodablePng());
    juce::ToggleButton button ("t");
    button.setLookAndFeel (&look);
    button.setBounds (0, 0, 34, 22);

    for (const bool on : { false, true })
    {
        button.setToggleState (on, juce::dontSendNotification);
        EXPECT_TRUE (allPixelsAre (snapshot (button), button.getLocalBounds(), transparent));
    }

    button.setLookAndFeel (nullptr);
}

//==============================================================================
TEST (KnobLF_quality_sw, ShowsTopFrameAtZeroAndBottomFrameAtOneScaledToTheSlider)
{
    static const PngData png = makeStripPng (44, 22, 2);
    // Created outside the loops and shared by all four sliders, so each slider must detach from it
    // before its own scope ends.
    KnobLF_quality_sw look (png);

    for (const auto size : { juce::Rectangle<int> (44, 22), juce::Rectangle<int> (88, 44) })
        for (const int value : { 0, 1 })
        {
            juce::Slider slider ("quality_sw");
            slider.setRange (0, 1, 1);
            slider.setSliderStyle (juce::Slider::LinearHorizontal);
            // Without a text box the slider's whole area belongs to the look, so the full bounds
            // can be compared with one frame colour.
            slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 80, 20);
            slider.setBounds (size);
            slider.setLookAndFeel (&look);
            slider.setValue (value, juce::dontSendNotification);

            // No track and no thumb of the toolkit's: the frame alone, over the whole slider
            // (whose resampled edge, when scaled, blends with what lies outside).
            const bool natural = size.getWidth() == 44;
            // At 44 x 22 nothing is resampled, so every pixel must match exactly; at 88 x 44 the
            // outermost pixel is left out and one step per channel is allowed.
            EXPECT_TRUE (allPixelsAre (snapshot (slider), slider.getLocalBounds().reduced (natural ? 0 : 1),
                                       frameColour (value), natural ? 0 : 1))
                << size.toString() << " at " << value;
            slider.setLookAndFeel (nullptr);
        }
}

TEST (KnobLF_quality_sw, WithAnUndecodableStripDrawsNothing)
{
    // The value is 1 in this test, so the second frame is the one asked for from an image that has
    // none.
    KnobLF_quality_sw look (undecodablePng());
    juce::Slider slider ("quality_sw");
    slider.setRange (0, 1, 1);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 80, 20);
    slider.setBounds (0, 0, 44, 22);
    slider.setLookAndFeel (&look);
    slider.setValue (1, juce::dontSendNotification);

    EXPECT_TRUE (allPixelsAre (snapshot (slider), slider.getLocalBounds(), transparent));
    slider.setLookAndFeel (nullptr);
}

//==============================================================================
class Footswitch : public ::testing::Test
{
protected:
    // Bounds equal the 70 x 67 frame, so shows() can demand one colour over the whole button;
    // tests that need other bounds set them themselves.
    Footswitch()
    {
        footswitch.setButtonText ("");
        footswitch.setBounds (0, 0, 70, 67);
        footswitch.addListener (&listener);
    }

    ::testing::AssertionResult shows (int frame) { return allPixelsAre (snapshot (footswitch), { 0, 0, 70, 67 }, frameColour (frame)); }

    // Static, so it can serve the member initialiser below; the local strip is encoded at the
    // first call and reused by every later fixture.
    static PngData strip()
    {
        static const PngData png = makeStripPng (70, 67, 2);
        return png;
    }

    KnobTSOnoff footswitch { "knob_toggle", strip() };
    CountingListener listener;
};

TEST_F (Footswitch, ShowsFrameOneWhileHeldWhetherOnOrOffAndTogglesOnRelease)
{
    TestWindow window (footswitch);
    const auto centre = window.centreOf (footswitch);

    // The second pass relies on the first one's release having switched the button on, which the
    // ASSERT confirms before going further.
    for (const bool wasOn : { false, true })
    {
        ASSERT_EQ (footswitch.getToggleState(), wasOn);
        EXPECT_TRUE (shows (0));

        window.press (centre);
        EXPECT_TRUE (shows (1)) << "held, stomp " << wasOn;
        EXPECT_EQ (footswitch.getToggleState(), wasOn) << "a press alone changes nothing";

        window.release (centre);
        EXPECT_TRUE (shows (0));
        EXPECT_EQ (footswitch.getToggleState(), ! wasOn);
    }

    // One click per press and release pair, so two passes give two; a notification on the press as
    // well would give four.
    EXPECT_EQ (listener.clicks, 2);
}

// The button is 70 x 67, so (40, 34) is still inside while (68, 200) lies below it; the frame
// follows the hold, the toggle depends on where the release happens.
TEST_F (Footswitch, DraggingWhileHeldKeepsTheFrameAndReleasingOutsideChangesNothing)
{
    TestWindow window (footswitch);

    window.press ({ 35, 30 });
    window.dragTo ({ 40, 34 });
    EXPECT_TRUE (shows (1));
    window.dragTo ({ 68, 200 });
    EXPECT_TRUE (shows (1)) << "still held, though outside";
    window.release ({ 68, 200 });

    EXPECT_TRUE (shows (0));
    EXPECT_FALSE (footswitch.getToggleState());
    EXPECT_EQ (listener.clicks, 0);
}

TEST_F (Footswitch, AToggleThatDoesNotComeFromThePressNeverShowsFrameOne)
{
    footswitch.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (shows (0));
    // A toggle set with notification reaches listeners through buttonClicked too, so one click is
    // counted although nothing was pressed.
    EXPECT_EQ (listener.clicks, 1);

    // Neither the toggle state nor the toolkit's own down state moves the picture.
    footswitch.setState (juce::Button::buttonDown);
    EXPECT_TRUE (shows (0));
    footswitch.setState (juce::Button::buttonOver);
    EXPECT_TRUE (shows (0));
}

// The transparent areas, 30 x 90 on the right and 70 x 23 below, cover all of the 100 x 90 button
// that the frame leaves free.
TEST_F (Footswitch, LargerBoundsDrawTheFrameAtNaturalSizeInTheTopLeftCorner)
{
    footswitch.setBounds (0, 0, 100, 90);
    const auto image = snapshot (footswitch);

    EXPECT_TRUE (allPixelsAre (image, { 0, 0, 70, 67 }, frameColour (0)));
    EXPECT_TRUE (allPixelsAre (image, { 70, 0, 30, 90 }, transparent));
    EXPECT_TRUE (allPixelsAre (image, { 0, 67, 70, 23 }, transparent));
}

// Compares the picture both while held and after the release, as the two moments ask for different
// frames of the missing strip.
TEST (FootswitchWithUndecodableStrip, IsInvisibleButStillToggles)
{
    KnobTSOnoff footswitch ("knob_toggle", undecodablePng());
    footswitch.setBounds (0, 0, 70, 67);
    TestWindow window (footswitch);

    window.press (window.centreOf (footswitch));
    EXPECT_TRUE (allPixelsAre (snapshot (footswitch), footswitch.getLocalBounds(), transparent));
    window.release (window.centreOf (footswitch));

    EXPECT_TRUE (footswitch.getToggleState());
    EXPECT_TRUE (allPixelsAre (snapshot (footswitch), footswitch.getLocalBounds(), transparent));
}

/*
 * Opens the plugin's editor on a live processor, changes parameters as a host would or sends mouse
 * events through a TestWindow, and compares the resulting parameter values, control states and
 * rendered pixels. The fixture owns the processor, so it outlives the editors that a test body
 * opens on it, and values set while no editor is open carry over to the next one. OpenEditor finds
 * the controls by type and name, and showsFrame compares a control's snapshot with one frame of
 * the image strip it draws from. Where a test uses a window too, it is declared after the editor
 * and so is destroyed first.
 */
#include "EditorTestSupport.h"

#include "editor/Editor.h"
#include "plugin/Processor.h"

#include <thread>

using namespace ferrowind;
using namespace ferrowind::testing;

namespace
{
// Returns the first direct child that casts to Control and, if a name is given, carries it. The
// cast also accepts derived classes: the knobs are sliders too, so a search for a plain
// juce::Slider needs a name. A missing control throws, which fails the test with that name instead
// of handing out a null reference.
template <typename Control>
Control& childOf (juce::Component& parent, const juce::String& name = {})
{
    for (auto* child : parent.getChildren())
        if (auto* control = dynamic_cast<Control*> (child))
            if (name.isEmpty() || child->getName() == name)
                return *control;

    throw std::runtime_error ("no such control: " + name.toStdString());
}

// The text box of a slider is a Label among its children. The result is null when the slider has
// none, so callers check it before use.
juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}

// An editor as the host binding holds one: made on the processor, deleted after telling it.
class OpenEditor
{
public:
    explicit OpenEditor (Processor& p) : processor (p), editor (std::make_unique<Editor> (p)) {}

    // The processor has to hear of the deletion while the editor still exists. JUCE's editor base
    // class asserts in its destructor that the processor no longer holds it as the active editor.
    ~OpenEditor()
    {
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    Editor& operator*() { return *editor; }
    Editor* operator->() { return editor.get(); }

    // These accessors search the children anew on each call, and the references they return are
    // valid only until the editor is closed. Controls of a stock JUCE class are told apart by
    // name; the three knobs have a class of their own, so the type is enough.
    juce::ToggleButton& stereoToggle() { return childOf<juce::ToggleButton> (*editor, "stereo_toggle"); }
    juce::Slider& inputGain()          { return childOf<juce::Slider> (*editor, "input_gain"); }
    juce::Slider& qualitySwitch()      { return childOf<juce::Slider> (*editor, "quality_sw"); }
    KnobTSLevel& levelKnob()           { return childOf<KnobTSLevel> (*editor); }
    KnobTSDrive& driveKnob()           { return childOf<KnobTSDrive> (*editor); }
    KnobTSTone& toneKnob()             { return childOf<KnobTSTone> (*editor); }
    juce::ToggleButton& led()          { return childOf<juce::ToggleButton> (*editor, "led_toggle"); }
    KnobTSOnoff& footswitch()          { return childOf<KnobTSOnoff> (*editor, "knob_toggle"); }

private:
    Processor& processor;
    std::unique_ptr<Editor> editor;
};

class EditorWindow : public ::testing::Test
{
protected:
    // Sets a parameter the way the host does, by its normalised value.
    void setParameter (const char* id, float value)
    {
        // Callers pass the value in the parameter's own units, and convertTo0to1 maps it to the 0
        // to 1 that the host interface takes. On the message thread the controls have followed by
        // the time this returns; from another thread they follow only when messages are
        // dispatched.
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Reads the value in the parameter's own units, the counterpart of what setParameter takes, so
    // the two can be compared directly.
    float valueOf (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); }

    std::map<std::string, float> allValues()
    {
        // Comparing the whole map before and after an action also catches a change to a parameter
        // the test did not mean to touch. A parameter missing from this list would change
        // unnoticed.
        std::map<std::string, float> values;
        for (const auto* id : { "global_in_level", "global_out_level", "stomp1_on", "stomp1_drive", "stomp1_tone",
                                "stomp1_level", "ovrsampling_type", "stereo_proc" })
            values[id] = valueOf (id);
        return values;
    }

    Processor processor;
};

// The real strips, as the controls load them.
struct Strips
{
    juce::Image level = loadImage (editorImages::levelStrip());
    juce::Image drive = loadImage (editorImages::driveStrip());
    juce::Image tone = loadImage (editorImages::toneStrip());
    juce::Image footswitch = loadImage (editorImages::footswitchStrip());
    juce::Image led = loadImage (editorImages::ledStrip());
    juce::Image stereo = loadImage (editorImages::stereoStrip());
    juce::Image quality = loadImage (editorImages::qualityStrip());
};

::testing::AssertionResult showsFrame (juce::Component& control, const juce::Image& strip, int frames, int index)
{
    // The frame must have exactly the control's size: regionEquals fails on a size mismatch before
    // it looks at any pixel.
    return regionEquals (snapshot (control), control.getLocalBounds(), frameOf (strip, frames, index));
}
} // namespace

//==============================================================================
TEST_F (EditorWindow, IsAFixedSizeWindowWithEveryControlAtItsBounds)
{
    OpenEditor editor (processor);

    EXPECT_EQ (editor->getWidth(), 370);
    EXPECT_EQ (editor->getHeight(), 476);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (editor->getNumChildComponents(), 8) << "the eight controls and no resize corner";

    const std::pair<juce::Component*, juce::Rectangle<int>> placed[] = {
        { &editor.stereoToggle(), { 50, 16, 34, 22 } },   { &editor.inputGain(), { 107, 20, 150, 14 } },
        { &editor.qualitySwitch(), { 280, 16, 44, 22 } }, { &editor.levelKnob(), { 91, 75, 70, 72 } },
        { &editor.driveKnob(), { 208, 75, 70, 72 } },     { &editor.toneKnob(), { 161, 165, 47, 47 } },
        { &editor.led(), { 162, 219, 44, 44 } },          { &editor.footswitch(), { 150, 336, 70, 67 } },
    };

    // The bounds stay where they are whatever size the window is given.
    for (const auto windowSize : { juce::Point<int> (370, 476), juce::Point<int> (500, 600), juce::Point<int> (100, 80) })
    {
        // At 100 x 80 most controls lie outside the window, for instance the quality switch at x =
        // 280, yet they must keep both bounds and visibility.
        editor->setSize (windowSize.x, windowSize.y);

        for (const auto& [control, bounds] : placed)
        {
            EXPECT_EQ (control->getBounds(), bounds) << control->getName() << " in " << windowSize.toString();
            EXPECT_TRUE (control->isVisible());
        }
    }

    // The LED is the one disabled control. It displays the stomp state and must not take clicks.
    for (const auto& [control, bounds] : placed)
        EXPECT_EQ (control->isEnabled(), control != &editor.led()) << control->getName();
}

TEST_F (EditorWindow, PaintsTheBackgroundImageOverItsFillColour)
{
    OpenEditor editor (processor);
    const auto background = loadImage (editorImages::background());
    // Equal sizes let the loop below compare window pixel (x, y) with image pixel (x, y) without
    // scaling.
    ASSERT_EQ (background.getBounds(), editor->getLocalBounds());

    // The controls would otherwise paint over the background that is being checked.
    for (auto* child : editor->getChildren())
        child->setVisible (false);

    const auto window = snapshot (*editor);
    const juce::Colour fill (0xff323e44);

    // Sampling every third pixel both ways checks 159 x 124 = 19716 points instead of 176120.
    for (int y = 0; y < 476; y += 3)
        for (int x = 0; x < 370; x += 3)
        {
            // Blends the image pixel over the fill, as painting does, so translucent parts of the
            // image are covered too. The tolerance of 1 allows for rounding in the blend.
            const auto expected = fill.overlaidWith (background.getPixelAt (x, y));
            ASSERT_TRUE (allPixelsAre (window, { x, y, 1, 1 }, expected, 1));
        }
}

TEST_F (EditorWindow, KnobsShowTheFrameOfTheirParameterValue)
{
    OpenEditor editor (processor);
    const Strips strips;

    struct Knob { const char* id; juce::Slider& knob; const juce::Image& strip; };
    // A knob strip has 65 frames, one for each whole value from 0 to 64, so the value is also the
    // frame index.
    const Knob knobs[] = { { "stomp1_level", editor.levelKnob(), strips.level },
                           { "stomp1_drive", editor.driveKnob(), strips.drive },
                           { "stomp1_tone", editor.toneKnob(), strips.tone } };

    for (const auto& k : knobs)
    {
        // The comparison tells frames apart only if the strip's frames differ.
        ASSERT_FALSE (regionEquals (frameOf (k.strip, 65, 0), k.knob.getLocalBounds(), frameOf (k.strip, 65, 32)));
        ASSERT_FALSE (regionEquals (frameOf (k.strip, 65, 32), k.knob.getLocalBounds(), frameOf (k.strip, 65, 64)));

        // Both ends and the middle: an index that is off by one or scaled wrongly shows in at
        // least one of them.
        for (const int value : { 0, 32, 64 })
        {
            setParameter (k.id, (float) value);
            EXPECT_TRUE (showsFrame (k.knob, k.strip, 65, value)) << k.id << " at " << value;
        }
    }
}

TEST_F (EditorWindow, SwitchesShowTheFrameOfTheirState)
{
    OpenEditor editor (processor);
    const Strips strips;

    struct Switch { const char* id; juce::Component& control; const juce::Image& strip; };
    const Switch switches[] = { { "ovrsampling_type", editor.qualitySwitch(), strips.quality },
                                { "stereo_proc", editor.stereoToggle(), strips.stereo },
                                { "stomp1_on", editor.led(), strips.led } }; // the disabled LED too

    for (const auto& s : switches)
    {
        ASSERT_FALSE (regionEquals (frameOf (s.strip, 2, 0), s.control.getLocalBounds(), frameOf (s.strip, 2, 1)));

        // Starting with 1 and then going to 0 and back forces a change in both directions,
        // whichever state the switch opens in.
        for (const int value : { 1, 0, 1 })
        {
            setParameter (s.id, (float) value);
            EXPECT_TRUE (showsFrame (s.control, s.strip, 2, value)) << s.id << " at " << value;
        }
    }
}

TEST_F (EditorWindow, TheInputGainBarIsBlackUpToItsValueAndItsBoxHasTheEditorsColours)
{
    OpenEditor editor (processor);
    auto& bar = editor.inputGain();
    setParameter ("global_in_level", 2.5f);
    const auto image = snapshot (bar);

    // The bar area is (1, 1, 148, 12); 2.5 of 10 puts the value line at x = 1 + 37.
    EXPECT_TRUE (allPixelsAre (image, { 2, 2, 34, 10 }, juce::Colour (0xff000000)));
    // Columns 36 to 39 around the value line at x = 38 are in neither check. The expected colour
    // has alpha 0, so only the alpha of the pixels is compared here.
    EXPECT_TRUE (allPixelsAre (image, { 40, 2, 20, 10 }, juce::Colour (0x00000000)));

    auto* box = valueBoxOf (bar);
    // The cast gives null for a missing box as well as for one of another class, so this also
    // guards the two lines below.
    ASSERT_NE (dynamic_cast<SliderLF::SliderLabelComp*> (box), nullptr);
    EXPECT_EQ (box->findColour (juce::Label::textColourId), juce::Colour (0xff8c8b94));
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId), juce::Colour (0xff444246));
}

TEST_F (EditorWindow, TheInputGainBoxShowsAndReadsTheGainItself)
{
    OpenEditor editor (processor);
    auto& bar = editor.inputGain();
    auto* box = valueBoxOf (bar);
    ASSERT_NE (box, nullptr);

    // Not the host's text of the parameter, which is its normalised value.
    EXPECT_EQ (box->getText(), "3.3");
    // No messages are pumped before the next check: a change made on the message thread reaches
    // the box at once.
    setParameter ("global_in_level", 2.5f);
    EXPECT_EQ (box->getText(), "2.5");

    box->showEditor();
    ASSERT_NE (box->getCurrentTextEditor(), nullptr);
    // The false means no change notification, so the text is not taken over until the box closes.
    box->getCurrentTextEditor()->setText ("7.2", false);
    // False keeps the typed text: the label commits it, the slider parses it, and its value goes
    // on to the parameter.
    box->hideEditor (false);
    // The value passes through the normalised range on its way, so the comparison leaves room for
    // float rounding.
    EXPECT_NEAR (valueOf ("global_in_level"), 7.2f, 1e-6);
}

//==============================================================================
TEST_F (EditorWindow, TheFootswitchShowsThePressAndTheLedShowsTheStomp)
{
    OpenEditor editor (processor);
    const Strips strips;
    TestWindow window (*editor);
    auto& footswitch = editor.footswitch();
    const auto centre = window.centreOf (footswitch);
    // The loop's first round relies on the stomp being on in a new processor.
    ASSERT_EQ (valueOf ("stomp1_on"), 1.0f);

    // The first round goes from 1 to 0, and the second starts from the 0 it left and returns to 1.
    // The order must therefore match the state each round leaves behind.
    for (const float before : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (before);
        window.press (centre);
        EXPECT_TRUE (showsFrame (footswitch, strips.footswitch, 2, 1)) << "held";
        EXPECT_EQ (valueOf ("stomp1_on"), before) << "a press alone changes nothing";

        // The stomp toggles on this release, with the pointer still over the switch.
        window.release (centre);
        const float after = 1.0f - before;
        EXPECT_EQ (valueOf ("stomp1_on"), after);
        EXPECT_EQ (editor.led().getToggleState(), after == 1.0f);
        EXPECT_TRUE (showsFrame (footswitch, strips.footswitch, 2, 0));
        EXPECT_TRUE (showsFrame (editor.led(), strips.led, 2, (int) after));
    }
}

TEST_F (EditorWindow, PressingTheFootswitchAndReleasingElsewhereChangesNothing)
{
    OpenEditor editor (processor);
    const Strips strips;
    TestWindow window (*editor);
    auto& footswitch = editor.footswitch();

    window.press (window.centreOf (footswitch));
    // The point is inside the 370 x 476 window but below the footswitch, whose bounds end at y =
    // 403.
    window.dragTo ({ 20, 450 });
    EXPECT_TRUE (showsFrame (footswitch, strips.footswitch, 2, 1)) << "held while dragged off";
    window.release ({ 20, 450 });

    EXPECT_TRUE (showsFrame (footswitch, strips.footswitch, 2, 0));
    EXPECT_EQ (valueOf ("stomp1_on"), 1.0f);
    EXPECT_TRUE (editor.led().getToggleState());
}

TEST_F (EditorWindow, HostChangesOfTheStompMoveFootswitchAndLedOnTheMessageThreadOnly)
{
    OpenEditor editor (processor);
    const Strips strips;
    auto& footswitch = editor.footswitch();

    // This runs on the message thread, so the controls must have moved without any pumping.
    setParameter ("stomp1_on", 0.0f);
    EXPECT_FALSE (footswitch.getToggleState());
    EXPECT_FALSE (editor.led().getToggleState());
    EXPECT_TRUE (showsFrame (footswitch, strips.footswitch, 2, 0));

    // A change made on another thread reaches the controls once the message loop runs.
    std::thread host ([this] { setParameter ("stomp1_on", 1.0f); });
    // Joining first makes sure the parameter has been written. The controls can still show the old
    // state because this thread has dispatched no messages since.
    host.join();
    EXPECT_FALSE (footswitch.getToggleState()) << "moved off the message thread";

    pumpMessages();
    EXPECT_TRUE (footswitch.getToggleState());
    EXPECT_TRUE (editor.led().getToggleState());
    EXPECT_TRUE (showsFrame (footswitch, strips.footswitch, 2, 0)) << "a host change is no press";
    EXPECT_TRUE (showsFrame (editor.led(), strips.led, 2, 1));
}

TEST_F (EditorWindow, OpeningLightsTheLedBeforeTheFirstPaintOnlyWhileTheStompIsOn)
{
    for (const float stomp : { 1.0f, 0.0f, 1.0f })
    {
        // Set before the editor exists, so no change notification can light the LED later: the
        // editor has to read the value while it is being built. Nothing is pumped before the
        // checks for the same reason.
        setParameter ("stomp1_on", stomp);
        OpenEditor editor (processor);

        EXPECT_EQ (editor.footswitch().getToggleState(), stomp == 1.0f);
        EXPECT_EQ (editor.led().getToggleState(), stomp == 1.0f);
    }
}

TEST_F (EditorWindow, ClickingTheStereoToggleChangesStereoProcAndNothingElse)
{
    OpenEditor editor (processor);
    TestWindow window (*editor);
    auto expected = allValues();

    for (const float stereo : { 1.0f, 0.0f })
    {
        window.click (window.centreOf (editor.stereoToggle()));
        // Only this entry changes, so comparing the whole map proves that the click left the other
        // parameters alone.
        expected["stereo_proc"] = stereo;
        EXPECT_EQ (allValues(), expected);
        EXPECT_EQ (editor.stereoToggle().getToggleState(), stereo == 1.0f);
        EXPECT_TRUE (editor.led().getToggleState());
        EXPECT_TRUE (editor.footswitch().getToggleState());
    }
}

TEST_F (EditorWindow, ClickingTheLedDoesNothing)
{
    OpenEditor editor (processor);
    TestWindow window (*editor);
    const auto before = allValues();

    window.click (window.centreOf (editor.led()));

    EXPECT_EQ (allValues(), before);
    EXPECT_TRUE (editor.led().getToggleState());
}

TEST_F (EditorWindow, DoubleClicksResetKnobsToTheMiddleAndTheQualitySwitchToItsDefault)
{
    OpenEditor editor (processor);
    TestWindow window (*editor);

    // A click on the quality switch's right end sets it to 1 by itself; only the reset brings
    // it back to 0. A click on a knob moves nothing.
    struct Case { const char* id; juce::Component& control; juce::Point<int> offset; float start, reset; };
    // Each start value differs from its reset value, so a double click that did nothing would
    // fail. The switch is 44 wide, and an offset of 18 from its centre at 22 lands at x = 40, near
    // the right end.
    const Case cases[] = { { "stomp1_drive", editor.driveKnob(), {}, 5, 32 },
                           { "stomp1_tone", editor.toneKnob(), {}, 60, 32 },
                           { "stomp1_level", editor.levelKnob(), {}, 64, 32 },
                           { "ovrsampling_type", editor.qualitySwitch(), { 18, 0 }, 1, 0 } };

    for (const auto& c : cases)
    {
        setParameter (c.id, c.start);
        window.doubleClick (window.centreOf (c.control) + c.offset);
        EXPECT_EQ (valueOf (c.id), c.reset) << c.id;
    }
}

TEST_F (EditorWindow, TheInputGainResetsToFive)
{
    OpenEditor editor (processor);
    TestWindow window (*editor);
    auto& bar = editor.inputGain();
    setParameter ("global_in_level", 8.0f);

    // The editable value box covers the whole bar and opens for typing on the first click, so
    // the toolkit's single-click form of the double-click (with Alt) is the way to reach it.
    window.holdKeys (juce::ModifierKeys (juce::ModifierKeys::altModifier));
    window.click (window.centreOf (bar));
    // Held keys apply to each later event of this window, so they are let go right after the
    // click.
    window.holdKeys ({});
    EXPECT_NEAR (valueOf ("global_in_level"), 5.0f, 1e-6);

    // True discards whatever an open text editor holds, so closing it cannot write a value back.
    if (auto* box = valueBoxOf (bar))
        box->hideEditor (true);
}

TEST_F (EditorWindow, TheOutputLevelChangesNothingOnScreen)
{
    OpenEditor editor (processor);
    const auto before = snapshot (*editor);

    setParameter ("global_out_level", 0.25f);
    // Gives a delayed repaint or queued update the chance to show before the second snapshot.
    pumpMessages();

    EXPECT_TRUE (regionEquals (snapshot (*editor), editor->getLocalBounds(), before));
}

TEST_F (EditorWindow, ReopeningShowsValuesChangedWhileClosed)
{
    {
        // Opened and closed at once, so the values below are set with no editor attached and the
        // second one can only get them from the parameters.
        OpenEditor first (processor);
    }

    setParameter ("global_in_level", 7.5f);
    setParameter ("stomp1_drive", 10.0f);
    setParameter ("stomp1_tone", 50.0f);
    setParameter ("stomp1_level", 3.0f);
    setParameter ("ovrsampling_type", 1.0f);
    setParameter ("stereo_proc", 1.0f);
    setParameter ("stomp1_on", 0.0f);

    OpenEditor editor (processor);
    // 7.5 is compared with a margin because it passes through the normalised float; the whole
    // numbers below are expected exactly.
    EXPECT_NEAR (editor.inputGain().getValue(), 7.5, 1e-6);
    EXPECT_EQ (editor.driveKnob().getValue(), 10.0);
    EXPECT_EQ (editor.toneKnob().getValue(), 50.0);
    EXPECT_EQ (editor.levelKnob().getValue(), 3.0);
    EXPECT_EQ (editor.qualitySwitch().getValue(), 1.0);
    EXPECT_TRUE (editor.stereoToggle().getToggleState());
    EXPECT_FALSE (editor.footswitch().getToggleState());
    EXPECT_FALSE (editor.led().getToggleState());
}

// Under AddressSanitizer this catches a control painting through a deleted look, or an
// attachment that outlives its control.
TEST_F (EditorWindow, CanBeOpenedAndClosedManyTimes)
{
    for (int i = 0; i < 25; ++i)
    {
        {
            OpenEditor editor (processor);
            // Destroyed before the editor at the end of the block. Its destructor detaches the
            // editor component, which must still exist then.
            TestWindow window (*editor);
            window.click (window.centreOf (editor.footswitch()));
            window.click (window.centreOf (editor.stereoToggle()));
            setParameter ("stomp1_drive", (float) (i % 65));
            snapshot (*editor);
            pumpMessages (5);
        }

        // Nothing is left attached to the parameters.
        setParameter ("stomp1_on", (float) (i % 2));
        // With i % 2 above, four successive rounds go through the four combinations of the two
        // switches: 0/0, 1/0, 0/1, 1/1.
        setParameter ("stereo_proc", (float) ((i / 2) % 2));
        setParameter ("global_in_level", 0.1f * (float) i);
        pumpMessages (5);
    }

    // The last round has i = 24, and 24 % 65 is 24. Closing the editors must not have altered it.
    EXPECT_EQ (valueOf ("stomp1_drive"), 24.0f);
}

/*
 * Lets the editor tests run without a display: it starts the toolkit, generates strip images,
 * compares pixels and feeds mouse events to a component. TestWindow hosts the component on a
 * HeadlessPeer, and its mouse methods go through send, which advances a simulated clock and hands
 * the event to the peer for the toolkit to dispatch. Painting does not go through the peer;
 * snapshot renders a component directly into an image. The comparison functions return an
 * assertion result that names the first pixel that differs.
 */
#include "EditorTestSupport.h"

#include <list>

namespace ferrowind::testing
{
namespace
{
// The toolkit's GUI side, once per test process; it needs no display.
class JuceGuiEnvironment : public ::testing::Environment
{
public:
    // The toolkit lives from the start of the test run to its end, so it is neither created during
    // static initialisation nor destroyed after main.
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

// The variable exists only so that the registration runs before main. GoogleTest takes ownership
// of the environment and deletes it.
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment (new JuceGuiEnvironment());

// PngData gets only a pointer and a size, so the bytes are held here until the process ends. A
// list does not move its elements as it grows, so earlier blocks stay where they are.
std::list<juce::MemoryBlock>& keptBytes()
{
    static std::list<juce::MemoryBlock> blocks;
    return blocks;
}

PngData keep (juce::MemoryBlock bytes)
{
    auto& block = keptBytes().emplace_back (std::move (bytes));
    return { block.getData(), (int) block.getSize() };
}

//==============================================================================
// A peer with no native window behind it: enough for the toolkit to hit-test and dispatch mouse
// events to the window's components. Nothing it is asked to show goes anywhere.
class HeadlessPeer : public juce::ComponentPeer
{
public:
    HeadlessPeer (juce::Component& c, int styleFlags) : juce::ComponentPeer (c, styleFlags) {}

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override
    {
        // Stored before the notification, because the toolkit reads getBounds() while handling it.
        bounds = newBounds;
        handleMovedOrResized();
    }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    // Global and local differ only by the peer's position: with the peer at (100, 100), local (5,
    // 5) is global (105, 105).
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    using juce::ComponentPeer::localToGlobal;
    using juce::ComponentPeer::globalToLocal;
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> localPos, bool) const override
    {
        // The position is relative to the peer, so it is tested against bounds moved to the
        // origin. The right and bottom edges are outside.
        return bounds.withZeroOrigin().contains (localPos);
    }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return true; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    // Repaint requests are dropped; the tests get their pixels from snapshot().
    void repaint (const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

private:
    juce::Rectangle<int> bounds;
};

// Each window starts 10 s after the previous one, so clicks of different tests never count as
// one multiple click.
juce::int64 nextWindowTime()
{
    static juce::int64 t = juce::Time::currentTimeMillis();
    // A window's clock moves gapMs per event, so it takes 250 events to use up the 10 s before the
    // next window's start.
    t += 10000;
    return t;
}

// Time between two events. A click is three events, so the second press of a double click comes
// 120 ms after the first, within the toolkit's double-click time.
constexpr int gapMs = 40;
} // namespace

//==============================================================================
juce::Colour frameColour (int k)
{
    // Frames 0 to 83 stay within the byte range without wrapping, and neighbours differ by 3 in
    // red and green. Frame 0 is (0, 250, 11) and frame 64 is (192, 58, 75).
    return juce::Colour::fromRGB ((juce::uint8) (3 * k), (juce::uint8) (250 - 3 * k), (juce::uint8) ((37 * k + 11) % 256));
}

juce::Image makeStripImage (int frameWidth, int frameHeight, int frames, bool horizontal)
{
    juce::Image strip (juce::Image::ARGB, horizontal ? frameWidth * frames : frameWidth,
                       horizontal ? frameHeight : frameHeight * frames, true);
    juce::Graphics g (strip);

    for (int k = 0; k < frames; ++k)
    {
        g.setColour (frameColour (k));
        g.fillRect (horizontal ? juce::Rectangle<int> (k * frameWidth, 0, frameWidth, frameHeight)
                               : juce::Rectangle<int> (0, k * frameHeight, frameWidth, frameHeight));
    }

    return strip;
}

PngData makeStripPng (int frameWidth, int frameHeight, int frames, bool horizontal)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (makeStripImage (frameWidth, frameHeight, frames, horizontal), out);
    // The stream and its buffer end with this function, so the bytes are handed to keep.
    return keep (out.getMemoryBlock());
}

PngData undecodablePng()
{
    // Not even a PNG signature: with the system libpng that Debian's toolkit links, a PNG that
    // fails inside libpng takes the process down instead of giving an empty image.
    const char text[] = "no image format reads these bytes";
    return keep (juce::MemoryBlock (text, sizeof (text)));
}

//==============================================================================
juce::Image snapshot (juce::Component& component)
{
    // Scale 1 makes one image pixel one component unit, so the tests can use component coordinates
    // on the result.
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

::testing::AssertionResult allPixelsAre (const juce::Image& image, juce::Rectangle<int> area,
                                         juce::Colour colour, int tolerance)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            const auto far = [tolerance] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) > tolerance; };

            // Alpha is compared first. When the expected colour is fully transparent, red, green
            // and blue are ignored, since they cannot be seen.
            if (far (p.getAlpha(), colour.getAlpha())
                || (colour.getAlpha() != 0 && (far (p.getRed(), colour.getRed()) || far (p.getGreen(), colour.getGreen())
                                               || far (p.getBlue(), colour.getBlue()))))
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << p.toDisplayString (true)
                                                     << ", expected " << colour.toDisplayString (true);
        }

    return ::testing::AssertionSuccess();
}

::testing::AssertionResult regionEquals (const juce::Image& rendered, juce::Rectangle<int> area,
                                         const juce::Image& expected)
{
    // Without this check, a smaller expected image would be read beyond its edge, where getPixelAt
    // returns transparent black, and might match by accident.
    if (expected.getWidth() != area.getWidth() || expected.getHeight() != area.getHeight())
        return ::testing::AssertionFailure() << "expected image is " << expected.getWidth() << " x "
                                             << expected.getHeight() << ", area " << area.toString();

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            // The values are premultiplied by alpha, so fully transparent pixels are equal
            // whatever colour they carry. Unlike allPixelsAre, this allows no tolerance.
            const auto a = rendered.getPixelAt (area.getX() + x, area.getY() + y).getPixelARGB();
            const auto b = expected.getPixelAt (x, y).getPixelARGB();

            if (a.getNativeARGB() != b.getNativeARGB())
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") of " << area.toString() << " differs";
        }

    return ::testing::AssertionSuccess();
}

juce::Image frameOf (const juce::Image& strip, int frames, int index)
{
    // Frames are stacked vertically. A strip 4680 high with 65 frames gives h = 72, so frame 32
    // starts at y = 2304. The clipped image shares the strip's pixels; the copy stands on its own.
    const int h = strip.getHeight() / frames;
    return strip.getClippedImage ({ 0, index * h, strip.getWidth(), h }).createCopy();
}

//==============================================================================
TestWindow::TestWindow (juce::Component& c)
    : content (c), time (nextWindowTime())
{
    // The window sits at (100, 100) on the desktop and the content at its origin, so a position in
    // the content is also a position in the window.
    setBounds (c.getLocalBounds().withPosition (100, 100));
    addAndMakeVisible (content);
    content.setTopLeftPosition (0, 0);
    setVisible (true);
    // Calls createNewPeer below; without a peer, send would drop its events.
    addToDesktop (0);
}

TestWindow::~TestWindow()
{
    // The content belongs to the caller and must still exist here. It is detached before the
    // window's peer goes.
    removeChildComponent (&content);
    removeFromDesktop();
}

juce::ComponentPeer* TestWindow::createNewPeer (int styleFlags, void*)
{
    // The toolkit owns the peer and deletes it when the window leaves the desktop.
    return new HeadlessPeer (*this, styleFlags);
}

void TestWindow::send (juce::Point<int> position, bool down)
{
    const auto mods = down ? heldKeys.withFlags (juce::ModifierKeys::leftButtonModifier) : heldKeys;
    // Toolkit code that asks for the current modifiers, instead of reading them from the event,
    // must see the same state.
    juce::ModifierKeys::currentModifiers = mods;
    time += gapMs;

    if (auto* peer = getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::pen, position.toFloat(), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                time);
}

// The first event moves the pointer over the position with the button up, so the component is
// entered before it is pressed. A drag is a further event with the button still down, and a
// release is one with it up.
void TestWindow::press (juce::Point<int> position)   { send (position, false); send (position, true); }
void TestWindow::dragTo (juce::Point<int> position)  { send (position, true); }
void TestWindow::release (juce::Point<int> position) { send (position, false); }

void TestWindow::click (juce::Point<int> position)
{
    press (position);
    release (position);
}

void TestWindow::doubleClick (juce::Point<int> position)
{
    click (position);
    click (position);
}

void TestWindow::wheel (juce::Point<int> position, float deltaY)
{
    juce::MouseWheelDetails details;
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    send (position, false); // the pointer comes over the position first
    time += gapMs;

    if (auto* peer = getPeer())
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::pen, position.toFloat(), time, details);
}

juce::Point<int> TestWindow::centreOf (const juce::Component& c) const
{
    // For the footswitch at (150, 336) with size 70 x 67 this gives (150 + 35, 336 + 33) = (185,
    // 369).
    return content.getLocalPoint (&c, c.getLocalBounds().getCentre());
}

void pumpMessages (int milliseconds)
{
    // Dispatches messages for the given time, which is when updates queued from other threads
    // reach the controls.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace ferrowind::testing

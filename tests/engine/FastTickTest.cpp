// The stages' per-sample steps carry sums from one sample to the next, keep their matrices in a
// layout of their own and read the tables through pieces of their own. Each is run here beside
// the step as its formulas read, on a state of its own and the stage's current matrices, tables
// and network, over a long phrase with reconfigurations and outside writes in the middle:
//
//   p = G x + H u;  i = port (p);  y = D x + E u + F i;  x <- A x + B u + C i
#include <engine/ClippingStage.h>
#include <engine/InputStage.h>
#include <engine/NamedResources.h>

#include <support/TestSignals.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

namespace ferrowind
{
namespace
{
struct PlainClippingStep
{
    ClippingStage::Vector<ClippingStage::nx> x = ClippingStage::Vector<ClippingStage::nx>::Zero();

    double tick (const ClippingStage& s, double u)
    {
        const double p = (s.G * x) (0) + s.H (0, 0) * u;
        const double i = s.tableCurrent (p);
        const double y = (s.D * x) (0) + s.E (0, 0) * u + s.F (0, 0) * i;
        x = (s.A * x + s.B * u + s.C * i).eval();
        return y;
    }
};

struct PlainInputStep
{
    InputStage::Vector<InputStage::nx> x = InputStage::Vector<InputStage::nx>::Zero();

    double tick (const InputStage& s, double signal)
    {
        InputStage::Vector<InputStage::nu> u = s.u;
        u (0) = signal;
        const InputStage::Ports i = s.portCurrents (s.G * x + s.H * u);
        const double y = (s.D * x + s.E * u + s.F * i) (0);
        x = (s.A * x + s.B * u + s.C * i).eval();
        return y;
    }
};

// What happens between two samples; every event ends by handing the stages' states to the plain
// steps, as an owner writing x would.
enum class Event
{
    potChange,    // value: the clipping stage's stompStateIndex
    rateChange,   // value: the model rate; the clipping stage is re-tabulated and zeroed
    loadRecord,   // record: weights and their operating point into the input stage
    reset,        // both states zeroed or at the operating point, as updateRouting does
    scaleStates,  // value: both x multiplied by it
    moveSources,  // value: the input stage's 4.5 V source voltage
    notANumber,   // the next input sample is NaN
};

struct Step
{
    int sample;
    Event event;
    double value;
    const char* record;
};

struct FastTickCase
{
    const char* name;
    double peak; // volts of the phrase; the input stage's clamps act on loud phrases
    std::uint32_t pots;
    std::vector<Step> steps;
};

void PrintTo (const FastTickCase& c, std::ostream* os) { *os << c.name; }

// Agreement to 1e-13 of the larger of the value and the peak the plain step has reached (at
// least 10 mV for outputs, a fraction of a quiet phrase): the two forms round differently, and the
// stages' feedback, above all the input stage's slow bias states, must not grow that into more.
// A constant folded from the 4.5 V and 9 V sources, rounded the same way every sample, drifted
// those states by some 1e-12 here.
void expectClose (double fast, double plain, double scale, const char* what, int n)
{
    if (std::isnan (plain))
    {
        EXPECT_TRUE (std::isnan (fast)) << what << " at sample " << n;
        return;
    }

    const double tolerance = 1e-13 * std::max (std::abs (plain), scale);
    ASSERT_NEAR (fast, plain, tolerance) << what << " at sample " << n;
}

class FastTick : public ::testing::TestWithParam<FastTickCase> {};

TEST_P (FastTick, EqualsThePlainStepsThroughReconfigurations)
{
    const FastTickCase& c = GetParam();
    const int length = 60000;
    const auto phrase = testing::guitarLikeSignal (176400.0, length, c.peak);

    auto input = std::make_unique<InputStage> (176400.0);
    input->loadNetWeights (findNamedResource ("ts_808_b0_dat_44100x4"));
    input->applyDefaultOperatingPoint();
    auto clipping = std::make_unique<ClippingStage> (176400.0);
    clipping->cDrive = 30e-12;
    clipping->setStompState (c.pots);
    clipping->tabulateNonlinearity();
    clipping->zeroSampleState();

    PlainInputStep plainInput;
    PlainClippingStep plainClipping;
    plainInput.x = input->x;
    double inputScale = 1e-2, clippingScale = 1e-2, inputStateScale = 1e-12, clippingStateScale = 1e-12;
    size_t next = 0;
    bool nanNext = false;

    for (int n = 0; n < length; ++n)
    {
        for (; next < c.steps.size() && c.steps[next].sample == n; ++next)
        {
            const Step& step = c.steps[next];
            switch (step.event)
            {
                case Event::potChange: clipping->setStompState ((std::uint32_t) step.value); break;
                case Event::rateChange: input->setModelRate (step.value, *clipping); break;
                case Event::loadRecord: input->loadNetWeights (findNamedResource (step.record)); break;
                case Event::reset:
                    clipping->zeroSampleState();
                    input->applyDefaultOperatingPoint();
                    break;
                case Event::scaleStates:
                    input->x *= step.value;
                    clipping->x *= step.value;
                    break;
                case Event::moveSources: input->u (1) = step.value; break;
                case Event::notANumber: nanNext = true; break;
            }

            plainInput.x = input->x;
            plainClipping.x = clipping->x;
        }

        const double signal = nanNext ? std::numeric_limits<double>::quiet_NaN() : (double) phrase[(size_t) n];
        nanNext = false;

        const double plainOut = plainInput.tick (*input, signal);
        const double fastOut = input->tick (signal);
        if (std::isfinite (plainOut))
            inputScale = std::max (inputScale, std::abs (plainOut));
        expectClose (fastOut, plainOut, inputScale, "input stage output", n);

        // Both clipping steps take the same input, so each stage is held to its own formulas.
        const double plainClipped = plainClipping.tick (*clipping, fastOut);
        const double fastClipped = clipping->tick (fastOut);
        if (std::isfinite (plainClipped))
            clippingScale = std::max (clippingScale, std::abs (plainClipped));
        expectClose (fastClipped, plainClipped, clippingScale, "clipping stage output", n);
        expectClose (clipping->y (0), plainClipped, clippingScale, "clipping stage field y", n);

        for (int k = 0; k < InputStage::nx; ++k)
        {
            if (std::isfinite (plainInput.x (k)))
                inputStateScale = std::max (inputStateScale, std::abs (plainInput.x (k)));
            expectClose (input->x (k), plainInput.x (k), inputStateScale, "input stage state", n);
        }

        for (int k = 0; k < ClippingStage::nx; ++k)
        {
            if (std::isfinite (plainClipping.x (k)))
                clippingStateScale = std::max (clippingStateScale, std::abs (plainClipping.x (k)));
            expectClose (clipping->x (k), plainClipping.x (k), clippingStateScale, "clipping stage state", n);
        }

        if (::testing::Test::HasFatalFailure())
            return;
    }

    EXPECT_EQ (next, c.steps.size()) << "every event ran";
}

constexpr std::uint32_t driveToneLevel (std::uint32_t drive, std::uint32_t tone, std::uint32_t level)
{
    return (drive * 65 + tone) * 65 + level;
}

// Each run crosses every path into and out of the carried sums: pot changes (new matrices, another
// drive table), a rate change with its re-tabulation and a new record, a reset, states written
// from outside, a moved source, and a NaN sample followed by the reset that clears it.
const std::vector<Step> reconfigurations = {
    { 9000, Event::potChange, driveToneLevel (64, 64, 64), nullptr },
    { 15000, Event::scaleStates, 0.5, nullptr },
    { 21000, Event::potChange, driveToneLevel (0, 0, 10), nullptr },
    { 27000, Event::rateChange, 88200.0, nullptr },
    { 27000, Event::loadRecord, 0.0, "ts_808_b0_dat_44100x2" },
    { 33000, Event::moveSources, 4.6, nullptr },
    { 38000, Event::reset, 0.0, nullptr },
    { 41000, Event::potChange, driveToneLevel (32, 20, 50), nullptr },
    { 44000, Event::scaleStates, -1.0, nullptr },
    { 50000, Event::notANumber, 0.0, nullptr },
    { 50100, Event::reset, 0.0, nullptr },
    { 56000, Event::rateChange, 176400.0, nullptr },
};

INSTANTIATE_TEST_SUITE_P (
    Phrases, FastTick,
    ::testing::Values (FastTickCase { "QuietPhraseDriveZero", 0.5, driveToneLevel (0, 16, 32), reconfigurations },
                       FastTickCase { "PhraseDriveForty", 1.0, driveToneLevel (40, 20, 50), reconfigurations },
                       FastTickCase { "LoudPhraseFullDrive", 10.0, driveToneLevel (64, 64, 64), reconfigurations }),
    [] (const ::testing::TestParamInfo<FastTickCase>& info) { return info.param.name; });
} // namespace
} // namespace ferrowind

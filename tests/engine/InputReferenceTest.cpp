// Sample-by-sample comparison of the input stage with a second, deliberately plain implementation
// written from the circuit description and the record layout: dynamic matrices, the netlist and its
// three sources stamped from a table of elements, the reduction and pair selections spelled out, the
// weight record read at its fixed byte offsets and its network evaluated as the record defines it
// (mean, whitening, shared hidden layer, output range), with no folding.
#include <engine/InputStage.h>
#include <engine/NamedResources.h>

#include <support/PlainNodal.h>
#include <support/TestSignals.h>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace ferrowind;
namespace plain = ferrowind::testing::plain;
using Eigen::MatrixXd;
using Eigen::VectorXd;

// The fields of a 544-byte record with two inputs, components, states and outputs, at their offsets.
struct ReferenceRecord
{
    explicit ReferenceRecord (const char* bytes) : bytes (bytes) {}

    double at (int offset) const
    {
        double v;
        std::memcpy (&v, bytes + offset, sizeof v);
        return v;
    }

    double inputMean (int c) const { return at (24 + 8 * c); }
    double whitening (int r, int c) const { return at (40 + 8 * (2 * r + c)); }
    double inputMin (int c) const { return at (104 + 8 * c); }
    double inputMax (int c) const { return at (120 + 8 * c); }
    double defaultState (int k) const { return at (156 + 8 * k); }
    double outputMin (int k) const { return at (192 + 8 * k); }
    double outputMax (int k) const { return at (208 + 8 * k); }

    // Output block k starts at 240 + 152 k; the hidden layer is read from block 0, as the loader does.
    double hiddenWeight (int unit, int component) const { return at (240 + 4 + 8 * (unit + 4 * component)); }
    double hiddenBias (int unit) const { return at (240 + 108 + 8 * unit); }
    double outputWeight (int k, int unit) const { return at (240 + 152 * k + 72 + 8 * unit); }
    double outputBias (int k) const { return at (240 + 152 * k + 144); }

    const char* bytes;
};

class ReferenceInputStage
{
public:
    ReferenceInputStage (double rate, const char* recordBytes) : fs (rate), record (recordBytes)
    {
        discretise();
        x = VectorXd (2);
        x << record.defaultState (0), record.defaultState (1);
    }

    void writeDefaultOperatingPoint()
    {
        const double scale = fs * 5.668934240362812e-6;
        x = VectorXd (2);
        x << scale * 0.0236506, scale * -1.04401;
    }

    double tick (double signal)
    {
        VectorXd u (3);
        u << signal, 4.5, 9.0;
        VectorXd p = G * x + H * u;

        for (int c = 0; c < 2; ++c)
        {
            if (! (p (c) > record.inputMin (c) && p (c) < record.inputMax (c)))
                ++clampedPredictions;
            if (! (p (c) > record.inputMin (c)))
                p (c) = record.inputMin (c);
            if (! (p (c) < record.inputMax (c)))
                p (c) = record.inputMax (c);
        }

        double z[2], h[4];
        for (int r = 0; r < 2; ++r)
            z[r] = record.whitening (r, 0) * (p (0) - record.inputMean (0)) + record.whitening (r, 1) * (p (1) - record.inputMean (1));

        for (int unit = 0; unit < 4; ++unit)
        {
            const double a = record.hiddenWeight (unit, 0) * z[0] + record.hiddenWeight (unit, 1) * z[1] + record.hiddenBias (unit);
            h[unit] = a / (1.0 + std::abs (a));
        }

        VectorXd i (2);
        for (int k = 0; k < 2; ++k)
        {
            double o = record.outputBias (k);
            for (int unit = 0; unit < 4; ++unit)
                o += record.outputWeight (k, unit) * h[unit];
            o = o > -1.0 ? o : -1.0;
            o = o < 1.0 ? o : 1.0;
            i (k) = record.outputMin (k) + (o + 1.0) * (record.outputMax (k) - record.outputMin (k)) / 2.0;
        }

        const double y = (D * x + E * u + F * i) (0);
        x = A * x + B * u + C * i;
        return y;
    }

    double fs;
    ReferenceRecord record;
    MatrixXd A, B, C, D, E, F, G, H;
    VectorXd x;
    int clampedPredictions = 0;

private:
    void discretise()
    {
        // The capacitors are the states, in this order.
        const std::vector<plain::Element> netlist { { false, 0, 1, 10000.0 }, { false, 2, 3, 1000.0 }, { false, 2, 4, 510000.0 },
                                                    { false, 0, 5, 10000.0 }, { true, 3, 6, 2e-8 },      { true, 5, 1, 1e-6 } };
        auto system = plain::stampElements (netlist, fs, 11, 3, 2);

        // The signal, 4.5 V and 9 V sources: positive nodes 6, 4 and 7 against ground, variables 8 to 10.
        const int positiveNode[3] = { 6, 4, 7 };
        for (int k = 0; k < 3; ++k)
        {
            const int variable = 8 + k;
            system.m (positiveNode[k], variable) = system.m (variable, positiveNode[k]) = 1.0;
            system.m (0, variable) = system.m (variable, 0) = -1.0;
            system.inputInjection (variable, k) = 1.0;
        }

        // Base current from the base into the emitter, collector current from the collector into it.
        system.portInjection (1, 0) = 1.0, system.portInjection (2, 0) = -1.0;
        system.portInjection (1, 1) = 1.0, system.portInjection (7, 1) = -1.0;

        const auto model = plain::discretise (system, { { 2, 1 }, { 7, 2 } }, { { 5, 0 } });
        A = model.A, B = model.B, C = model.C, D = model.D, E = model.E, F = model.F, G = model.G, H = model.H;
    }
};

// Stands for the clipping stage, whose re-tabulation this comparison does not need.
struct IdleFollowingStage
{
    double modelRate = 0.0;
    void tabulateNonlinearity() {}
    void zeroSampleState() {}
};

struct Leg
{
    const char* record;
    double modelRate;
    bool fromOperatingPoint; // else from the record's own state
};

struct Case
{
    const char* name;
    double peak;
    std::vector<Leg> legs; // the stage moves to each in turn, as a rate change does
};

TEST (InputStageReference, EveryOutputSampleAgreesWithThePlainImplementation)
{
    const Case cases[] = {
        { "the given record at 88200 Hz", 0.5, { { "ts_808_b0_dat_44100x2", 88200.0, true } } },
        { "a loud signal that reaches the clamps at 176400 Hz", 9.0, { { "ts_808_b0_dat_44100x4", 176400.0, false } } },
        { "rate changes mid-run",
          2.0,
          { { "ts_808_b0_dat_48000x2", 96000.0, true },
            { "ts_808_b0_dat_48000x8", 384000.0, true },
            { "ts_808_b0_dat_44100x8", 352800.0, false } } },
    };

    for (const Case& c : cases)
    {
        auto stage = std::make_unique<InputStage> (176400.0);
        IdleFollowingStage following;
        double worst = 0.0, loudest = 0.0;
        int clampedPredictions = 0;

        for (const Leg& leg : c.legs)
        {
            SCOPED_TRACE (std::string (c.name) + ", " + leg.record);
            const char* bytes = findNamedResource (leg.record);
            ASSERT_NE (bytes, nullptr);

            stage->setModelRate (leg.modelRate, following);
            stage->loadNetWeights (bytes);
            ReferenceInputStage reference (leg.modelRate, bytes);

            if (leg.fromOperatingPoint)
            {
                stage->applyDefaultOperatingPoint();
                reference.writeDefaultOperatingPoint();
            }
            ASSERT_EQ (stage->x (0), reference.x (0));
            ASSERT_EQ (stage->x (1), reference.x (1));

            const auto signal = ferrowind::testing::guitarLikeSignal (leg.modelRate, (int) (0.05 * leg.modelRate), c.peak);
            for (const float sample : signal)
            {
                const double expected = reference.tick (sample);
                const double actual = stage->tick (sample);
                worst = std::max (worst, std::abs (actual - expected));
                loudest = std::max (loudest, std::abs (expected));
            }
            clampedPredictions += reference.clampedPredictions;
        }

        EXPECT_LT (worst, 1e-12) << c.name << " (loudest output " << loudest << " V)";
        EXPECT_GT (loudest, 0.1 * c.peak) << c.name;
        if (c.peak > 5.0)
        {
            EXPECT_GT (clampedPredictions, 0) << c.name << ": the clamps were not exercised";
        }
    }
}
} // namespace

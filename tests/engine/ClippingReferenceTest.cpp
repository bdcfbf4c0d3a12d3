// Sample-by-sample comparison of the clipping stage with a second, deliberately plain
// implementation written from the circuit description: dynamic matrices, the netlist stamped from
// a table of elements, the reduction and pair selections spelled out, the Newton tabulation and
// Eigen's own spline evaluation.
#include <engine/ClippingStage.h>

#include <support/PlainNodal.h>

#include <Eigen/Dense>
#include <gtest/gtest.h>
#include <unsupported/Eigen/Splines>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{
using namespace ferrowind;
namespace plain = ferrowind::testing::plain;
using Eigen::MatrixXd;
using Eigen::VectorXd;

// Plain counterpart of the stage under test. applyPots() turns pot positions into the matrices of
// a linear state-space model, tabulate() solves the nonlinear port for every drive position, and
// tick() combines both. tabulate() must run before the first tick(), and again after a change of
// fs, since matrices and curves both depend on the rate.
class ReferenceClipper
{
public:
    explicit ReferenceClipper (double rate) : fs (rate) {}

    double fs;
    double cDrive = 30e-12;

    // K is how strongly the port's current feeds back on its own voltage, H how strongly the input
    // does; both are 1 x 1 results kept as scalars.
    double K = 0.0, H = 0.0, rDrive = 0.0;
    MatrixXd A, B, C, D, E, F, G;
    // One state per capacitor of the netlist. Neither applyPots() nor tabulate() touches it, so it
    // survives a pot change and a reset has to clear it explicitly.
    VectorXd x = VectorXd::Zero (5);
    int drive = 0;
    // Slope left by the latest Newton evaluation. It shapes the first step of the next solve,
    // across grid points, drive positions and whole tabulations, so the order of solves affects
    // the results slightly.
    double conductanceCarried = 0.0;

    // One curve per drive position: a quadratic spline for s in 0..1 and a straight line on either
    // side.
    std::vector<Eigen::Spline<double, 1, 2>> splines = std::vector<Eigen::Spline<double, 1, 2>> (65);
    std::vector<double> lowSlope = std::vector<double> (65), lowIntercept = std::vector<double> (65);
    std::vector<double> highSlope = std::vector<double> (65), highIntercept = std::vector<double> (65);

    // The index packs three positions of 0..64 as drive * 4225 + tone * 65 + level: 1072 is drive
    // 0, tone 16, level 32.
    void applyPots (std::uint32_t index)
    {
        drive = (int) (index / 4225);
        const int tone = (int) (index % 4225 / 65), level = (int) (index % 65);

        // Exponential taper: 51000 at drive 0, about 142372 at 32 and 551000 at 64.
        rDrive = 500000.0 / 19.0 * (std::pow (20.0, drive / 64.0) - 1.0) + 51000.0;
        const double t = std::tanh (5.0 * (tone / 64.0 - 0.5));
        const double toneA = 10000.5 + 10135.148831967046 * t, toneB = 20000.0 - toneA;
        // Neither part reaches zero: level 64 gives levelB = 99999 and levelA = 1.
        const double levelB = 1000.0 + level * 98999.0 / 64.0, levelA = 100000.0 - levelB;

        // Component table order; the capacitors are the states, in this order.
        const std::vector<plain::Element> netlist {
            { false, 2, 1, 1000.0 },  { false, 3, 0, 4700.0 },  { false, 4, 2, rDrive },
            { false, 1, 0, 10000.0 }, { false, 6, 5, 1000.0 },  { false, 7, 0, 1e6 },
            { false, 8, 0, 220.0 },   { true, 1, 0, 2.2e-7 },   { true, 2, 4, cDrive },
            { true, 3, 4, 4.7e-8 },   { true, 9, 8, 2.2e-7 },   { true, 6, 5, 1e-12 },
            { false, 1, 9, toneA },   { false, 9, 6, toneB },   { false, 5, 10, levelA },
            { false, 10, 0, levelB },
        };

        // The two amplifiers' output currents (variables 11, 12) and the input source's (13).
        auto system = plain::stampElements (netlist, fs, 14, 1, 1);
        auto& m = system.m;
        // Row 11 holds node 4 at the voltage of node 7, while variable 11 is the current into node
        // 2 that makes this possible. The next line does the same for nodes 6 and 1 with node 5.
        m (2, 11) = 1.0, m (11, 4) = 1.0, m (11, 7) = -1.0;
        m (5, 12) = 1.0, m (12, 6) = 1.0, m (12, 1) = -1.0;
        m (7, 13) = 1.0, m (0, 13) = -1.0, m (13, 7) = 1.0, m (13, 0) = -1.0;
        system.inputInjection (13, 0) = 1.0;
        system.portInjection (2, 0) = 1.0, system.portInjection (4, 0) = -1.0;

        // The nonlinear port is read across nodes 4 and 2, the pair its current is injected into;
        // the output is node 10 against node 0.
        const auto model = plain::discretise (system, { { 4, 2 } }, { { 10, 0 } });
        A = model.A, B = model.B, C = model.C, D = model.D, E = model.E, F = model.F, G = model.G;
        H = model.H (0, 0);
        K = model.K (0, 0);
    }

    // Exponential with a linear tail: at t = 40 both value and slope are exp (40), so the join is
    // smooth and large Newton trials cannot overflow. NaN gives 0.
    static double continued (double t)
    {
        if (std::isnan (t) || t < -10.0)
            return 0.0;
        return t <= 40.0 ? std::exp (t) : (t - 39.0) * std::exp (40.0);
    }

    void tabulate (std::uint32_t potsAfterwards)
    {
        // Grid from 0 to 1, densest around 0.5: the two middle points are about 0.001 apart, the
        // outermost pairs about 0.074.
        Eigen::Array<double, 1, Eigen::Dynamic> s (30);
        for (int j = 0; j < 30; ++j)
        {
            const double a = j * 0.034482758620689655 - 0.5;
            s (j) = 0.5 + (a >= 0.0 ? 1.0 : -1.0) * 1.7604058320938998 * (std::exp (a * a) - 1.0);
        }

        for (int d = 0; d <= 64; ++d)
        {
            // Tone and level are 0 here, so a curve is chosen by drive alone.
            applyPots ((std::uint32_t) d * 4225);
            Eigen::RowVectorXd values (30);
            // Current and voltage restart at zero for each drive position, and each grid point
            // then starts from its neighbour's solution; the conductance is a reference and is not
            // restarted.
            double current = 0.0, voltage = 0.0;
            double& conductance = conductanceCarried;

            for (int j = 0; j < 30; ++j)
            {
                const double target = 10.0 * s (j) - 5.0;
                auto residual = [&] { return K * current - voltage + target; };
                double r = residual();
                double step = r / (K * conductance - 1.0), accepted = voltage, best = std::abs (r), damping = 1.0;

                for (int pass = 0; pass < 16; ++pass)
                {
                    // Trials start from the last accepted voltage, so a halved damping retries the
                    // same step at 1/2, 1/4 and so on.
                    voltage = accepted - damping * step;
                    const double e1 = continued (13.365410318096766 * voltage);
                    const double e2 = continued (-14.355440712029859 * voltage);
                    current = 4e-10 * e1 - 4e-10 * e2;
                    conductance = 4e-10 * 13.365410318096766 * e1 + 4e-10 * 14.355440712029859 * e2;
                    r = residual();

                    // A NaN residual fails this comparison, so the next branch has to catch it and
                    // end the loop.
                    if (std::abs (r) > best)
                        damping *= 0.5;
                    else if (std::abs (r) < 4e-5 || std::isnan (r))
                        break;
                    else
                        accepted = voltage, best = std::abs (r), step = r / (K * conductance - 1.0), damping = 1.0;
                }

                values (j) = 10000.0 * current;
            }

            // Each line runs through the two outermost samples, so it meets the spline at s = 0 or
            // s = 1.
            lowSlope[(size_t) d] = (values (1) - values (0)) / (s (1) - s (0));
            lowIntercept[(size_t) d] = values (0) - lowSlope[(size_t) d] * s (0);
            highSlope[(size_t) d] = (values (29) - values (28)) / (s (29) - s (28));
            highIntercept[(size_t) d] = values (29) - highSlope[(size_t) d] * s (29);
            splines[(size_t) d] = Eigen::SplineFitting<Eigen::Spline<double, 1, 2>>::Interpolate (values, 2, s);
        }

        // The loop leaves the matrices at drive 64; this puts the wanted pots back.
        applyPots (potsAfterwards);
    }

    double tick (double u)
    {
        const double p = (G * x) (0) + H * u;
        // Inverse of target = 10 s - 5: a port voltage of 0 gives s = 0.5, and voltages beyond
        // -5..5 fall on the lines.
        const double s = 0.1 * p + 0.5;
        const auto d = (size_t) drive;
        double value;
        if (s >= 0.0 && s <= 1.0)
            value = splines[d] (s) (0);
        else if (s > 1.0)
            value = highSlope[d] * s + highIntercept[d];
        else
            value = lowSlope[d] * s + lowIntercept[d];
        // Undoes the factor 10000 applied when the table was filled.
        const double i = value * 1e-4;

        // The output uses the states from before this sample's update, so it must be computed
        // first.
        const double y = (D * x) (0) + E (0, 0) * u + F (0, 0) * i;
        x = A * x + B * u + C * i;
        return y;
    }
};

struct ReferenceCase
{
    const char* name;
    double rate;
    std::uint32_t pots, potsMidway; // the second state is applied halfway, without a reset
    double amplitude;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of its raw
// bytes.
void PrintTo (const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class ClippingAgainstReference : public ::testing::TestWithParam<ReferenceCase> {};

// 2000 samples of a 1 kHz sine; a pot change halfway keeps the states. Then the rate changes as the
// input stage changes it (rate, re-tabulation, reset) and the run is repeated: that tabulation
// starts from the conductance the first one left.
TEST_P (ClippingAgainstReference, AgreesSampleBySample)
{
    const auto& c = GetParam();
    ClippingStage stage (c.rate);
    stage.cDrive = 30e-12;
    stage.setStompState (c.pots);
    stage.tabulateNonlinearity();
    stage.zeroSampleState();

    ReferenceClipper reference (c.rate);
    reference.tabulate (c.pots);

    auto run = [&] (double rate)
    {
        double largest = 0.0;
        for (int n = 0; n < 2000; ++n)
        {
            // Both sides switch before sample 1000 is computed. In the second run the midway pots
            // are already set, so this applies the same state again.
            if (n == 1000)
            {
                stage.setStompState (c.potsMidway);
                reference.applyPots (c.potsMidway);
            }
            const double u = c.amplitude * std::sin (6.283185307179586 * 1000.0 * n / rate);
            const double expected = reference.tick (u);
            const double actual = stage.tick (u);
            ASSERT_NEAR (actual, expected, 1e-12) << "sample " << n;
            largest = std::max (largest, std::abs (actual));
        }
        // Without this, two silent outputs would agree perfectly and pass.
        EXPECT_GT (largest, 0.05) << "the signal must reach the output";
    };

    run (c.rate);

    const double newRate = c.rate / 2.0;
    stage.modelRate = newRate;
    stage.tabulateNonlinearity();
    stage.zeroSampleState();
    reference.fs = newRate;
    // The reference has no reset method, so its states are cleared by hand to match
    // zeroSampleState().
    reference.x.setZero();
    reference.tabulate (c.potsMidway);
    run (newRate);
}

// 274624 is 64 for all three pots; the written-out sums list drive, tone and level, so the first
// case moves to 40, 20 and 50.
INSTANTIATE_TEST_SUITE_P (
    Pots, ClippingAgainstReference,
    ::testing::Values (ReferenceCase { "DriveZeroToneMid", 176400.0, 1072, 40 * 4225 + 20 * 65 + 50, 0.5 },
                       ReferenceCase { "FullDriveBrightLoud", 176400.0, 274624, 1072, 0.5 },
                       ReferenceCase { "HotInputAt352800", 352800.0, 48 * 4225 + 5 * 65 + 60, 10 * 4225 + 32 * 65 + 40, 4.0 }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace

/*
 * Checks the diode current tables from the bottom up: the continued exponential, the diode pair
 * built on two exponents, the 30 table points, and then the tables that tabulateNonlinearity makes
 * for each of the 65 drive steps. A pre-voltage p maps to s = 0.1 p + 0.5; for s in 0 to 1 the
 * table of the current drive step gives the current, and outside that a straight line does.
 * Splines and lines hold the current in units of 1e-4 A, while tableCurrent and the per-sample
 * tables return amperes. The pot index picks the drive step, and g carries over from one
 * tabulation to the next.
 */
#include <engine/ClippingStage.h>
#include <engine/DualDiode.h>

#include <support/EngineFixtures.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
using namespace ferrowind;
using ferrowind::testing::stageAt;
using ferrowind::testing::tabulatedStage;
using Diode = DualDiode_ext<2, 3>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST (DiodeTable, ContinuedExponentialAtItsEdges)
{
    const double e40 = std::exp (40.0);
    // Above 40 the curve is e^40 * (1 + t - 40), so t = 1000 gives 961 e^40 and nothing finite
    // overflows. Below -10 it drops to 0, while -10 itself still takes the exponential. NaN also
    // gives 0.
    const struct
    {
        double t, expected;
    } rows[] = {
        { 0.0, 1.0 },           { 40.0, e40 },        { 40.5, 1.5 * e40 },   { 1000.0, 961.0 * e40 },
        { -10.0, std::exp (-10.0) }, { -10.5, 0.0 }, { -1e300, 0.0 },        { nan, 0.0 },
        { -infinity, 0.0 },     { infinity, infinity },
    };

    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ (Diode::continuedExp (row.t), row.expected) << "t = " << row.t;

    // The continuation leaves 40 along the tangent.
    const double h = std::ldexp (1.0, -20);
    EXPECT_NEAR ((Diode::continuedExp (40.0 + h) - Diode::continuedExp (40.0)) / h, e40, 1e-9 * e40);
    EXPECT_NEAR ((Diode::continuedExp (40.0) - Diode::continuedExp (40.0 - h)) / h, e40, 1e-6 * e40);
}

TEST (DiodeTable, PairIsAsymmetricAndConductsFromZero)
{
    const Diode pair;
    const auto atZero = pair.evaluate (0.0);
    EXPECT_EQ (atZero.current, 0.0);
    // At 0 V both exponentials are 1: their difference cancels exactly, and the conductance is the
    // saturation current times the sum of the two exponents, about 1.109e-8 S.
    EXPECT_DOUBLE_EQ (atZero.conductance, 4e-10 * (13.365410318096766 + 14.355440712029859));

    // The diode for negative voltages has the steeper exponent.
    const auto forward = pair.evaluate (0.5), backward = pair.evaluate (-0.5);
    EXPECT_DOUBLE_EQ (forward.current, 4e-10 * (std::exp (0.5 * 13.365410318096766) - std::exp (-0.5 * 14.355440712029859)));
    // The exponents differ by about 0.99 per volt, so at half a volt the ratio is exp (0.495),
    // about 1.64, which clears the bound of 1.5.
    EXPECT_LT (backward.current, -1.5 * forward.current);
    EXPECT_GT (forward.conductance, 0.0);
    EXPECT_GT (backward.conductance, 0.0);

    // Finite for every finite voltage, no term below an exponent of -10.
    for (const double v : { -1e6, -30.0, 30.0, 1e6 })
    {
        // At 1e6 V the exponent is about 1.3e7, far beyond the 709 or so where std::exp overflows
        // a double, so only a continued curve stays finite here.
        const auto r = pair.evaluate (v);
        EXPECT_TRUE (std::isfinite (r.current) && std::isfinite (r.conductance) && r.conductance >= 0.0) << v;
    }
}

TEST (DiodeTable, PointsCrowdAroundZeroVolts)
{
    // In volts, p = 10 s - 5, the two middle points lie at about -0.0052 and +0.0052, while the
    // first step runs from -5 to about -4.26. The points mirror around 0.5: s[14] + s[15] = 1.
    const auto s = ClippingStage::tablePoints();
    EXPECT_EQ (s[0], 0.0);
    EXPECT_EQ (s[29], 1.0);
    EXPECT_EQ (s[1], 0.07401826113963034);
    EXPECT_EQ (s[14], 0.4994766148895112);
    EXPECT_EQ (s[15], 0.5005233851104889);
    EXPECT_EQ (s[28], 0.9259817388603693);

    // Two equal points would leave the interpolation without a unique solution and give the end
    // lines a zero divisor.
    for (size_t j = 1; j < s.size(); ++j)
        EXPECT_GT (s[j], s[j - 1]) << j;
}

TEST (DiodeTable, UntabulatedStageReadsNoCurrent)
{
    auto stage = stageAt (176400.0, 1072);
    // The clamped knots of a degree 2 spline with three control points: 3 + 2 + 1 = 6.
    Eigen::Array<double, 1, 6> emptyKnots;
    emptyKnots << 0, 0, 0, 1, 1, 1;

    for (const auto& spline : stage.driveSplines)
    {
        ASSERT_TRUE ((spline.knots() == emptyKnots).all());
        ASSERT_TRUE (spline.ctrls().isZero (0.0) && spline.ctrls().cols() == 3);
    }
    // Covers the spline inside -5 to 5 and the lines outside it, so slopes and intercepts must
    // start at zero too.
    for (const double p : { -9.0, -5.0, 0.0, 2.5, 5.0, 9.0 })
        EXPECT_EQ (stage.tableCurrent (p), 0.0) << p;
    EXPECT_EQ (stage.g, 0.0);
}

// Each table point's current solves the port equation v = p + K i(v) of its drive step to the
// Newton tolerance: v is recovered from the tabulated current by inverting the monotonic pair.
TEST (DiodeTable, TablesSolveThePortEquationOfEachDriveStep)
{
    const auto& stage = tabulatedStage();
    const auto s = ClippingStage::tablePoints();
    const Diode pair;

    for (int d = 0; d <= 64; ++d)
    {
        // 4225 = 65 * 65 is one drive step in the pot index, which leaves tone and level at 0; K
        // does not depend on them.
        const double k = stageAt (176400.0, (std::uint32_t) d * 4225).K (0, 0);
        const auto& spline = stage.driveSplines[(size_t) d];
        // 30 control points of degree 2 need 30 + 2 + 1 = 33 knots.
        ASSERT_EQ (spline.knots().size(), 33);
        ASSERT_EQ (spline.ctrls().cols(), 30);

        for (size_t j = 0; j < s.size(); ++j)
        {
            const double current = spline (s[j]) (0) * 1e-4;
            // Bisection: the midpoint replaces low while the pair's current there is below the
            // tabulated one, and high otherwise. That works because the current rises with
            // voltage, and 200 halvings of the 6 V bracket narrow it down to neighbouring doubles.
            double low = -3.0, high = 3.0;
            for (int n = 0; n < 200; ++n)
                (pair.evaluate (0.5 * (low + high)).current < current ? low : high) = 0.5 * (low + high);

            const double p = 10.0 * s[j] - 5.0;
            // K is negative, so the current pulls v below p. At drive 0 and p = 5, v is about
            // 0.945 V and the current (5 - 0.945) / 33121.5, about 1.22e-4 A, which the spline
            // holds as about 1.22.
            EXPECT_LT (std::abs (k * current - low + p), 4e-5) << "drive " << d << ", point " << j;
        }

        // The lines continue the end points: through (s_0, y_0), (s_1, y_1) and (s_28, y_28), (s_29, y_29).
        const auto lower = [&] (double x) { return stage.lowerSlope[(size_t) d] * x + stage.lowerIntercept[(size_t) d]; };
        const auto upper = [&] (double x) { return stage.upperSlope[(size_t) d] * x + stage.upperIntercept[(size_t) d]; };
        // The tolerance scales with both end values, since a slope and intercept taken from two
        // points carry rounding of that size.
        const double scale = std::abs (spline (0.0) (0)) + std::abs (spline (1.0) (0));
        for (const size_t j : { 0u, 1u })
            EXPECT_NEAR (lower (s[j]), spline (s[j]) (0), 1e-13 * scale) << "drive " << d << ", point " << j;
        for (const size_t j : { 28u, 29u })
            EXPECT_NEAR (upper (s[j]), spline (s[j]) (0), 1e-13 * scale) << "drive " << d << ", point " << j;
    }
}

// The per-sample form gives Eigen's spline values. The error is bounded relative to the value or,
// where the current crosses zero and both forms cancel, to the span's control points.
TEST (DiodeTable, PerSampleFormMatchesEigenSplines)
{
    const auto& stage = tabulatedStage();
    double worst = 0.0;

    for (int d = 0; d <= 64; ++d)
    {
        const auto& spline = stage.driveSplines[(size_t) d];
        const auto& table = stage.driveTables[(size_t) d];

        std::vector<double> sites;
        for (int n = 0; n <= 20000; ++n)
            sites.push_back (n / 20000.0);
        for (Eigen::Index k = 0; k < spline.knots().size(); ++k)
        {
            const double knot = spline.knots() (k);
            // The neighbouring doubles on either side of a knot catch a wrong choice of span.
            // Stepping towards 0 and towards 1 keeps the sites inside the range, even at the first
            // and last knots.
            sites.insert (sites.end(), { knot, std::nextafter (knot, 0.0), std::nextafter (knot, 1.0) });
        }
        for (const double s : ClippingStage::tablePoints())
            sites.push_back (s);
        // Kept across the sites of one drive step, so each lookup starts from where the previous
        // one ended.
        int hint = 0;

        for (const double s : sites)
        {
            const double expected = spline (s) (0);
            // At degree 2 the three control points span - 2 to span determine the value, so they
            // set the scale where the value itself is near zero.
            const auto span = ClippingStage::Spline::Span (s, 2, spline.knots());
            const double scale = std::max (std::abs (expected), spline.ctrls().middleCols (span - 2, 3).cwiseAbs().maxCoeff());
            const double error = std::abs (table (s) * 1e4 - expected) / scale;
            worst = std::max (worst, error);
            ASSERT_LE (error, 1e-14) << "drive " << d << ", s = " << s;

            // Starting from the span of the previous site, or from any span, changes nothing.
            ASSERT_EQ (table (s, hint), table (s)) << "drive " << d << ", s = " << s;
            // 33 knots leave 28 non-empty spans, numbered 0 to 27, and the remainder scatters the
            // starting span over them with no regard to where s really lies.
            int anyHint = (int) (sites.size() * 7 + (size_t) (s * 1e6)) % 28;
            ASSERT_EQ (table (s, anyHint), table (s)) << "drive " << d << ", s = " << s;
        }
    }
    RecordProperty ("worstRelativeError", (::testing::Message() << worst).GetString());
}

TEST (DiodeTable, RangeEndsUseSplineBeyondThemLines)
{
    auto stage = tabulatedStage();
    stage.setStompState (0);
    const auto& spline = stage.driveSplines[0];
    const auto lower = [&] (double s) { return (stage.lowerSlope[0] * s + stage.lowerIntercept[0]) * 1e-4; };
    const auto upper = [&] (double s) { return (stage.upperSlope[0] * s + stage.upperIntercept[0]) * 1e-4; };

    EXPECT_NEAR (stage.tableCurrent (-5.0), spline (0.0) (0) * 1e-4, 1e-14 * std::abs (spline (0.0) (0) * 1e-4));
    EXPECT_NEAR (stage.tableCurrent (5.0), spline (1.0) (0) * 1e-4, 1e-14 * std::abs (spline (1.0) (0) * 1e-4));
    // Exact equality holds only because s is formed here as in the stage, 0.1 * p + 0.5; another
    // order of operations could round differently.
    EXPECT_EQ (stage.tableCurrent (5.000001), upper (0.1 * 5.000001 + 0.5));
    EXPECT_EQ (stage.tableCurrent (-5.000001), lower (0.1 * -5.000001 + 0.5));
    EXPECT_EQ (stage.tableCurrent (40.0), upper (4.5));
    EXPECT_EQ (stage.tableCurrent (-infinity), -infinity);
    EXPECT_EQ (stage.tableCurrent (infinity), infinity);
    EXPECT_TRUE (std::isnan (stage.tableCurrent (nan)));

    // The two diodes differ, so the ends of drive step 0 differ in magnitude.
    const double atLow = stage.tableCurrent (-5.0), atHigh = stage.tableCurrent (5.0);
    EXPECT_LT (atLow, 0.0);
    EXPECT_GT (atHigh, 0.0);
    // For the same 5 V the steeper diode drops less voltage, so more current flows: about 1.24e-4
    // A at the low end against 1.22e-4 A at the high end.
    EXPECT_GT (std::abs (atLow + atHigh), 0.005 * atHigh);

    // A larger drive resistance (a more negative K) leaves less current for the same p.
    const double driveZeroAtThree = stage.tableCurrent (3.0);
    stage.setStompState (64 * 4225);
    EXPECT_GT (stage.tableCurrent (3.0), 0.0);
    EXPECT_LT (stage.tableCurrent (3.0), driveZeroAtThree);
}

TEST (DiodeTable, TabulationRestoresThePotStateAndLeavesTheSignalStates)
{
    // The last value unpacks to drive 33, tone 1, level 2, so all three pots differ from one
    // another and from the ends of their ranges.
    for (const std::uint32_t pots : { 1072u, 274624u, 33u * 4225 + 65 + 2 })
    {
        SCOPED_TRACE (::testing::Message() << "pots " << pots);
        auto stage = stageAt (88200.0, pots);
        stage.x << 1e-3, -2e-3, 3e-3, -4e-3, 5e-3;
        stage.u (0) = 0.125;
        stage.y (0) = -0.25;
        stage.tabulateNonlinearity();

        // Never tabulated, so it shows what the matrices should be once the tabulation has stepped
        // through the drive range and returned to the given pots.
        const auto fresh = stageAt (88200.0, pots);
        EXPECT_EQ (stage.stompStateIndex, pots);
        EXPECT_EQ (stage.driveIndex, fresh.driveIndex);
        EXPECT_EQ (stage.rDrive, fresh.rDrive);
        EXPECT_EQ (stage.toneLegA, fresh.toneLegA);
        EXPECT_EQ (stage.levelLegB, fresh.levelLegB);
        EXPECT_EQ (stage.nodalMatrix, fresh.nodalMatrix);
        EXPECT_TRUE (stage.A == fresh.A && stage.B == fresh.B && stage.C == fresh.C && stage.D == fresh.D
                     && stage.E == fresh.E && stage.F == fresh.F && stage.G == fresh.G && stage.H == fresh.H
                     && stage.K == fresh.K);

        const Eigen::Matrix<double, 5, 1> x { 1e-3, -2e-3, 3e-3, -4e-3, 5e-3 };
        EXPECT_EQ (stage.x, x);
        EXPECT_EQ (stage.u (0), 0.125);
        EXPECT_EQ (stage.y (0), -0.25);
    }
}

// The Newton solves start each point from the last one's conductance; the first tabulation of a
// stage starts from 0 and later ones from what the previous tabulation left, through resets.
TEST (DiodeTable, ConductanceCarriesOverBetweenTabulations)
{
    auto first = stageAt (176400.0, 1072);
    first.tabulateNonlinearity();
    // A copy, because the second tabulation overwrites the splines in place.
    const auto firstTables = first.driveSplines;
    const double left = first.g;
    EXPECT_GT (left, 0.0);

    first.zeroSampleState();
    first.tabulateNonlinearity();

    auto primed = stageAt (176400.0, 1072);
    // Giving a new stage the g left by the first run must reproduce the second run bit for bit,
    // which shows that g is the only thing carried over that affects the tables.
    primed.g = left;
    primed.tabulateNonlinearity();

    bool changed = false;
    for (size_t d = 0; d < firstTables.size(); ++d)
    {
        ASSERT_TRUE ((first.driveSplines[d].ctrls().array() == primed.driveSplines[d].ctrls().array()).all()) << d;
        // One differing control point in one drive step is enough: Newton stops within a
        // tolerance, so another start can end on slightly different values.
        changed = changed || ! (first.driveSplines[d].ctrls().array() == firstTables[d].ctrls().array()).all();
    }
    EXPECT_TRUE (changed) << "a different start must show in the tables, or this test proves nothing";
}
} // namespace

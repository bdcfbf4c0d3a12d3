/*
 * Checks the input stage from its matrices up to its place in front of the clipping stage. A tick
 * predicts two port voltages from state and input, clamps them, has a small network turn them into
 * two currents, and uses those for both the output and the next state. The matrices depend on the
 * model rate and the network on a loaded record, so the tests change one without the other and
 * look at what moves. The state x is written by rate changes, record loads and the default
 * operating point, so the order of these calls decides where a run starts.
 */
#include <engine/ClippingStage.h>
#include <engine/InputStage.h>
#include <engine/ModelChain.h>
#include <engine/NamedResources.h>
#include <engine/NetWeightRecord.h>

#include <support/EngineFixtures.h>
#include <support/RealtimeGuard.h>
#include <support/TestSignals.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace ferrowind;
using ferrowind::testing::RecordRate;
using ferrowind::testing::recordRates;
using Vec2 = Eigen::Vector2d;
using ferrowind::testing::guitarLikeSignal;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The stages are a few kilobytes each; the heap keeps the test's stack small.
std::unique_ptr<InputStage> loadedStage (const char* record, double modelRate)
{
    auto stage = std::make_unique<InputStage> (modelRate);
    const char* bytes = findNamedResource (record);
    // A fatal ASSERT cannot be used in a function that returns a value, so a missing name is
    // reported here and the load still runs, with a null pointer.
    EXPECT_NE (bytes, nullptr) << record;
    stage->loadNetWeights (bytes);
    return stage;
}

// The port voltages before the currents act on them; adding K times the currents gives the real
// ones. It reads stage.u as it stands, so a caller that wants a certain sample has to write u(0)
// first.
Vec2 portPrediction (const InputStage& stage) { return stage.G * stage.x + stage.H * stage.u; }

// Relative agreement to about `digits` significant digits; zero must be exactly zero.
::testing::AssertionResult agreesTo (int digits, double actual, double expected)
{
    // For 9 digits the factor is 0.5 * 10^-8, so 0.999445464 may be off by about 5e-9. An expected
    // 0 gives a tolerance of 0, and a NaN fails because its comparison is false.
    const double tolerance = 0.5 * std::pow (10.0, 1 - digits) * std::abs (expected);
    if (std::abs (actual - expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not " << expected << " to " << digits << " digits";
}

// Stands for the clipping stage: records what the input stage's rate change does to it.
struct FollowingStageProbe
{
    // Without a default, so each test states the rate the following stage starts from;
    // setModelRate overwrites it when that stage has to move.
    double modelRate;
    int tabulations = 0;
    int zeroings = 0;
    double rateAtTabulation = 0.0;
    bool zeroedAfterTabulation = false;

    void tabulateNonlinearity()
    {
        ++tabulations;
        // The rate is copied at the moment of the call, which shows whether the new rate was
        // already in place when the table was built.
        rateAtTabulation = modelRate;
    }

    void zeroSampleState()
    {
        ++zeroings;
        // Stays false if the state is zeroed first, so the probe also catches the two calls in the
        // wrong order.
        zeroedAfterTabulation = tabulations > 0;
    }
};

TEST (InputStage, MatricesAt176400HzToNineDigits)
{
    struct Expected
    {
        const char* name;
        // A dynamic matrix lets results of different shapes share one array. The numbers beside it
        // are listed by rows, so entry (r, c) sits at r * cols + c: in the 2 by 3 matrix H, entry
        // (1, 0) is number 3, -0.997766327.
        Eigen::MatrixXd actual;
        std::vector<double> rowByRow;
    };

    const InputStage stage (176400.0);
    const Expected matrices[] = {
        { "A", stage.A, { 0.999445464, 0, 0, 0.999716593 } },
        { "B", stage.B, { -3.91280913e-6, 3.91280913e-6, 0, 0, 0, 0 } },
        { "C", stage.C, { -1.99553265, 0, -0.999858297, -0.999858297 } },
        { "D", stage.D, { 0, 1.41703273 } },
        { "E", stage.E, { 0, 0, 0 } },
        { "F", stage.F, { 4999.29148, 4999.29148 } },
        { "G", stage.G, { 141.406792, 1.41703273, -141.406792, 0 } },
        { "H", stage.H, { 0.997766327, 0.00223367278, 0, -0.997766327, -0.00223367278, 1 } },
        { "K", stage.K, { -6139.88164, -5000.70852, 1139.17312, 0 } },
    };

    for (const Expected& m : matrices)
    {
        // Has to be fatal: with a wrong shape the loops below would index past the end of
        // rowByRow.
        ASSERT_EQ ((size_t) m.actual.size(), m.rowByRow.size()) << m.name;
        for (Eigen::Index r = 0; r < m.actual.rows(); ++r)
            for (Eigen::Index c = 0; c < m.actual.cols(); ++c)
                EXPECT_TRUE (agreesTo (9, m.actual (r, c), m.rowByRow[(size_t) (r * m.actual.cols() + c)]))
                    << m.name << "[" << r << "][" << c << "]";
    }

    // Building again for the same rate gives the same bits and leaves the state alone.
    InputStage again = stage;
    // Differs from the operating point a new stage starts with, so a rebuild that wrote the state
    // would show.
    again.x << 0.25, -0.5;
    again.rebuildMatrices (176400.0);
    EXPECT_EQ (again.A, stage.A);
    EXPECT_EQ (again.B, stage.B);
    EXPECT_EQ (again.C, stage.C);
    EXPECT_EQ (again.G, stage.G);
    EXPECT_EQ (again.H, stage.H);
    EXPECT_EQ (again.K, stage.K);
    EXPECT_EQ (again.x, Vec2 (0.25, -0.5));
}

// x = r/176400 (0.0236506, -1.04401), u = (0, 4.5, 9) with the bias currents is a fixed point of
// the state update, and the port voltages there do not depend on the rate.
TEST (InputStage, DefaultOperatingPointIsASteadyStateAtEveryRate)
{
    struct Row
    {
        double modelRate;
        double x0, x1;
        // The number of digits to which the row's state values are checked. They scale with the
        // rate: 0.0236506 at 176400 Hz becomes half of that, 0.0118253, at 88200 Hz.
        int digits;
    };
    const Row rows[] = {
        { 88200.0, 0.0118253, -0.522005, 6 },
        { 96000.0, 0.012871074829931974, -0.5681687074829933, 15 },
        { 132300.0, 0.01773795, -0.7830075, 7 },
        { 176400.0, 0.0236506, -1.04401, 15 },
        { 192000.0, 0.025742149659863947, -1.1363374149659866, 15 },
        { 352800.0, 0.0473012, -2.08802, 15 },
        { 384000.0, 0.051484299319727894, -2.2726748299319732, 15 },
    };
    // The two port currents at the bias point, in the column order of C and K. They are given by
    // hand, so this test needs no record and no network.
    const Vec2 biasCurrents (2.2513e-6, 2.9367e-4);

    for (const Row& row : rows)
    {
        SCOPED_TRACE (row.modelRate);
        InputStage stage (row.modelRate);
        // A stale state and signal go in first, to show that the operating point overwrites x and
        // u alike.
        stage.x << 1.0, 2.0;
        stage.u (0) = 0.3;
        stage.applyDefaultOperatingPoint();

        EXPECT_TRUE (agreesTo (row.digits, stage.x (0), row.x0));
        EXPECT_TRUE (agreesTo (row.digits, stage.x (1), row.x1));
        EXPECT_EQ (stage.u, Eigen::Vector3d (0.0, 4.5, 9.0));

        const Vec2 next = stage.A * stage.x + stage.B * stage.u + stage.C * biasCurrents;
        // The change is taken relative to each state value, because the two differ by a factor of
        // about 44. Neither is zero, so the quotient is defined.
        EXPECT_LT ((next - stage.x).cwiseQuotient (stage.x).cwiseAbs().maxCoeff(), 1e-8);

        // At 176400 Hz the first prediction is about 1.8750 V and K times the currents about
        // -1.4824 V, which leaves 0.3926 V.
        const Vec2 portVoltages = portPrediction (stage) + stage.K * biasCurrents;
        EXPECT_NEAR (portVoltages (0), 0.392630, 5e-7);
        EXPECT_NEAR (portVoltages (1), 5.648158, 5e-7);
    }
}

// A twin of the circuit whose discretisation keeps tiny values.
using InputCircuit = Model_ts808_in<TransistorNPN_tsc, ModelTraits<33, 1, 2, 3>, SolverTraitsN<2, 3, 2, 2, 1, 11, double>>;
struct UnflushedInputCircuit : InputCircuit
{
    using InputCircuit::InputCircuit;
    // This hides the base's constant and does not override it. Code that is handed the derived
    // type reads false, while the base's own member functions go on reading the base's constant.
    static constexpr bool flushesTinyValues = false;
};

TEST (InputStage, OnlyThisStageFlushesTinyValuesInItsDiscretisation)
{
    static_assert (InputStage::flushesTinyValues, "the input stage flushes");
    static_assert (! ClippingStage::flushesTinyValues, "the clipping stage keeps tiny values");

    // With a bias resistor of 1e42 ohm the 4.5 V supply reaches the base through about 1e-39 of
    // S^-1, below 2^-126: the input stage drops that path entirely, its unflushed twin keeps it.
    InputCircuit flushed (176400.0);
    UnflushedInputCircuit kept (176400.0);
    // The constructors built their matrices with the previous resistance, so the new value counts
    // only after the rebuilds below.
    flushed.biasResistance = kept.biasResistance = 1e42;
    flushed.rebuildMatrices (176400.0);
    // Inside a base member function the object has the base type and with it the base's flag. The
    // twin is therefore stamped and discretised from here, where kept is passed as its own type.
    kept.stamp (176400.0);
    discretise (kept, kept.statePairs, kept.nonlinearPairs, kept.outputPairs);

    // A double holds 1e-39 without underflow, so an exact zero here comes from the flush and not
    // from the number format.
    EXPECT_EQ (flushed.H (0, 1), 0.0);
    EXPECT_EQ (flushed.B (0, 1), 0.0);
    EXPECT_NE (kept.H (0, 1), 0.0);
    EXPECT_NE (kept.B (0, 1), 0.0);
    // Shows that the kept value really lies below 2^-126, about 1.18e-38, and so in the range that
    // the other circuit drops.
    EXPECT_LT (std::abs (kept.H (0, 1)), 1e-38);

    // Everything of normal size is the same in both.
    EXPECT_EQ (flushed.H (0, 0), kept.H (0, 0));
    EXPECT_EQ (flushed.A, kept.A);
    EXPECT_EQ (flushed.K, kept.K);
}

TEST (InputStage, ConstructedStageHasItsMatricesAndNoNetworkYet)
{
    InputStage stage (176400.0);

    // Zero network fields: zero currents wherever p lies, until a record is loaded.
    for (const Vec2& p : { Vec2 (1.875, 5.646), Vec2 (-3.0, 40.0), Vec2 (nan, nan) })
        EXPECT_EQ (stage.portCurrents (p), Vec2::Zero());

    // Setting the rate it was built for changes nothing, and the first tick has real matrices.
    InputStage same = stage;
    FollowingStageProbe following { 176400.0 };
    // A rebuild through setModelRate would put the operating point into x, so an unchanged odd
    // value shows that none took place.
    same.x << 0.02, -1.0;
    same.setModelRate (176400.0, following);
    EXPECT_EQ (same.x, Vec2 (0.02, -1.0));
    EXPECT_EQ (same.A, stage.A);
    EXPECT_EQ (following.tabulations, 0);

    const double y = stage.tick (0.1);
    // With no network the currents are zero, and E is zero too, so the output is D times the
    // state, about 1.41703 * -1.04401 = -1.4794. The sample of 0.1 enters the state only and is
    // first heard in the next output.
    EXPECT_DOUBLE_EQ (y, (stage.D * Vec2 (0.0236506, -1.04401)) (0));
    EXPECT_NE (y, 0.0);
}

TEST (InputStage, SetModelRateRebuildsWhatRunsAtAnotherRate)
{
    struct Case
    {
        const char* name;
        double stageRate, followingRate, newRate;
        bool rebuildsStage, tabulatesFollowing;
    };
    // The two stages are judged separately, each by its own rate against the new one. A NaN on
    // either side counts as no difference, where a plain != would be true and cause a rebuild.
    const Case cases[] = {
        { "both already there", 176400.0, 176400.0, 176400.0, false, false },
        { "new rate for both", 176400.0, 176400.0, 88200.0, true, true },
        { "following already there", 176400.0, 88200.0, 88200.0, true, false },
        { "only the following elsewhere", 88200.0, 176400.0, 88200.0, false, true },
        { "NaN rate", 176400.0, 176400.0, nan, false, false },
        { "following at NaN", 176400.0, nan, 88200.0, true, false },
        { "stage at NaN", nan, 176400.0, 88200.0, false, true },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        InputStage stage (176400.0);
        stage.modelRate = c.stageRate;
        // A NaN rate would spread into the matrices, and NaN entries never compare equal, so the
        // check against before.A could not hold. That row keeps the matrices of 176400 Hz.
        if (! std::isnan (c.stageRate))
            stage.rebuildMatrices (c.stageRate);
        const InputStage before = stage;
        // A marker state: it survives if the stage stays put and gives way to the operating point
        // of the new rate if the stage moves.
        stage.x << 0.5, -0.25;
        FollowingStageProbe following { c.followingRate };

        stage.setModelRate (c.newRate, following);

        if (c.rebuildsStage)
        {
            const InputStage fresh (c.newRate);
            EXPECT_EQ (stage.modelRate, c.newRate);
            EXPECT_EQ (stage.A, fresh.A);
            EXPECT_EQ (stage.K, fresh.K);
            // Unlike rebuildMatrices, which leaves x alone, setModelRate also resets the state, so
            // a moved stage equals a newly built one.
            EXPECT_EQ (stage.x, fresh.x);
        }
        else
        {
            // NaN is unequal even to itself, so an unchanged NaN rate needs the second half of the
            // condition.
            EXPECT_TRUE (stage.modelRate == c.stageRate || (std::isnan (stage.modelRate) && std::isnan (c.stageRate)));
            EXPECT_EQ (stage.A, before.A);
            EXPECT_EQ (stage.x, Vec2 (0.5, -0.25));
        }

        EXPECT_EQ (following.tabulations, c.tabulatesFollowing ? 1 : 0);
        EXPECT_EQ (following.zeroings, c.tabulatesFollowing ? 1 : 0);
        if (c.tabulatesFollowing)
        {
            EXPECT_EQ (following.rateAtTabulation, c.newRate);
            // The following stage gets its new rate first, then its table, and its state is zeroed
            // last.
            EXPECT_TRUE (following.zeroedAfterTabulation);
        }
        else
        {
            EXPECT_TRUE (following.modelRate == c.followingRate
                         || (std::isnan (following.modelRate) && std::isnan (c.followingRate)));
        }
    }
}

TEST (InputStage, LoadingTheGivenRecordFoldsItsNormalisationAndRange)
{
    const auto stage = loadedStage ("ts_808_b0_dat_44100x2", 88200.0);

    // A network output o from -1 to 1 becomes the current offset + scale * o, so scale is half the
    // output range and offset its middle. For the first current, offset - scale is about -1.19e-11
    // and offset + scale about 4.62e-5.
    const double scale[] = { 2.31159959666e-05, 0.000738552503153 };
    const double offset[] = { 2.31159840911e-05, 0.000738552514406 };
    // The record subtracts a mean, multiplies by the whitening matrix, then applies the hidden
    // weights and bias. Multiplied out, the weights become hidden weights times whitening, and the
    // bias loses that product times the mean, so one multiplication per sample is enough.
    const double bias[] = { -0.834738742091, 0.364236113075, 0.384820717318, 0.517505610413 };
    const double weights[4][2] = { { 0.967166917901, 0.000443508288064 },
                                   { -0.11075170326, -0.0121661751197 },
                                   { -0.20547805549, -0.00754624394039 },
                                   { -0.101621254338, 0.0108467641938 } };

    for (int k = 0; k < 2; ++k)
    {
        EXPECT_TRUE (agreesTo (12, stage->outputScale (k), scale[k])) << "outputScale " << k;
        EXPECT_TRUE (agreesTo (12, stage->outputOffset (k), offset[k])) << "outputOffset " << k;
    }
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (agreesTo (12, stage->foldedHiddenBias (i), bias[i])) << "foldedHiddenBias " << i;
        for (int j = 0; j < 2; ++j)
            EXPECT_TRUE (agreesTo (12, stage->foldedHiddenWeights (i, j), weights[i][j]))
                << "foldedHiddenWeights " << i << ", " << j;
    }

    // The folded network is the record's network, evaluated the record's way, on a grid that
    // reaches past the clamp box on every side.
    netWeightRecord r;
    ASSERT_TRUE (decodeNetWeightRecord (findNamedResource ("ts_808_b0_dat_44100x2"), r));
    Eigen::Matrix2d whitening;
    // The comma initialiser fills row by row, so the record's whitening matrix is read by rows.
    // The Map of the hidden weights below reads by columns, Eigen's default: entry (i, j) is
    // element i + 4 * j.
    whitening << r.whitening[0], r.whitening[1], r.whitening[2], r.whitening[3];
    // Both hidden layer maps look at block 0, since the two currents share one hidden layer; only
    // the output weights and bias are taken from each current's own block. The maps copy nothing,
    // so r has to outlive them.
    const Eigen::Map<const Eigen::Matrix<double, 4, 2>> hiddenWeights (r.outputBlocks[0].hiddenWeights.data());
    const Eigen::Map<const Eigen::Vector4d> hiddenBias (r.outputBlocks[0].hiddenBias.data());

    // Steps of 0.25 are exact in binary, so the loops hit both end points and give 41 by 41
    // voltages.
    for (double p0 = -1.0; p0 <= 9.0; p0 += 0.25)
        for (double p1 = -1.5; p1 <= 8.5; p1 += 0.25)
        {
            const Vec2 p (p0, p1);
            // The clamp acts on the raw voltages, before the mean is subtracted, as the bounds are
            // given in volts and not in whitened units.
            const Vec2 clamped = p.cwiseMax (Vec2 (r.inputMin[0], r.inputMin[1])).cwiseMin (Vec2 (r.inputMax[0], r.inputMax[1]));
            const Vec2 z = whitening * (clamped - Vec2 (r.inputMean[0], r.inputMean[1]));
            const Eigen::Vector4d a = hiddenWeights * z + hiddenBias;
            // This squashes any finite activation into the range between -1 and 1: 1 gives 0.5 and
            // -3 gives -0.75. The divisor is at least 1, so it cannot be zero.
            const Eigen::Vector4d h = a.array() / (1.0 + a.array().abs());
            const Vec2 i = stage->portCurrents (p);

            for (size_t k = 0; k < 2; ++k)
            {
                const auto& block = r.outputBlocks[k];
                const double o = std::clamp (Eigen::Map<const Eigen::Vector4d> (block.outputWeights.data()).dot (h)
                                                 + block.outputBias, -1.0, 1.0);
                const double expected = r.outputMin[k] + (o + 1.0) * (r.outputMax[k] - r.outputMin[k]) / 2.0;
                // The tolerance follows each current's own range, because the second range is
                // about 32 times the first and one absolute limit would be too loose for the
                // smaller.
                EXPECT_NEAR (i ((Eigen::Index) k), expected, 1e-12 * (r.outputMax[k] - r.outputMin[k]))
                    << "p = (" << p0 << ", " << p1 << "), current " << k;
            }
        }

    // x takes the record's state; a second load of the same record changes no field.
    EXPECT_EQ (stage->x, Vec2 (r.defaultState[0], r.defaultState[1]));
    InputStage twice = *stage;
    // The state is cleared so that the last check below proves the second load writes it again.
    twice.x << 0.0, 0.0;
    twice.loadNetWeights (findNamedResource ("ts_808_b0_dat_44100x2"));
    EXPECT_EQ (twice.foldedHiddenWeights, stage->foldedHiddenWeights);
    EXPECT_EQ (twice.foldedHiddenBias, stage->foldedHiddenBias);
    EXPECT_EQ (twice.netOutputWeights, stage->netOutputWeights);
    EXPECT_EQ (twice.netOutputBias, stage->netOutputBias);
    EXPECT_EQ (twice.outputScale, stage->outputScale);
    EXPECT_EQ (twice.outputOffset, stage->outputOffset);
    EXPECT_EQ (twice.portMin, stage->portMin);
    EXPECT_EQ (twice.portMax, stage->portMax);
    EXPECT_EQ (twice.defaultState, stage->defaultState);
    EXPECT_EQ (twice.x, stage->x);
}

// Base rate 44100 with ratio 3 has no record: the stage runs at 132300 Hz with the last network.
TEST (InputStage, MissingRecordWritesOneLineAndKeepsTheNetworkWhileTheMatricesMove)
{
    const auto stage = loadedStage ("ts_808_b0_dat_44100x2", 88200.0);
    const InputStage before = *stage;
    FollowingStageProbe following { 88200.0 };

    // The rate moves before the load, because a rate change writes the operating point to x while
    // a successful load writes the record's state. In the other order the record's state would be
    // lost.
    stage->setModelRate (132300.0, following);
    const char* record = findNamedResource ("ts_808_b0_dat_44100x3");
    // Fatal, because if a record of this name existed, the rest of the test would no longer cover
    // a missing one.
    ASSERT_EQ (record, nullptr);
    ::testing::internal::CaptureStdout();
    stage->loadNetWeights (record);
    EXPECT_EQ (::testing::internal::GetCapturedStdout(), "MODEL NOT FOUNDED IN HASH (Extreme)\n");

    EXPECT_EQ (stage->foldedHiddenWeights, before.foldedHiddenWeights);
    EXPECT_EQ (stage->foldedHiddenBias, before.foldedHiddenBias);
    EXPECT_EQ (stage->netOutputWeights, before.netOutputWeights);
    EXPECT_EQ (stage->netOutputBias, before.netOutputBias);
    EXPECT_EQ (stage->outputScale, before.outputScale);
    EXPECT_EQ (stage->outputOffset, before.outputOffset);
    EXPECT_EQ (stage->portMin, before.portMin);
    EXPECT_EQ (stage->portMax, before.portMax);
    EXPECT_EQ (stage->defaultState, before.defaultState);
    EXPECT_EQ (stage->parsedRecord.inputTransform.inputMean, before.parsedRecord.inputTransform.inputMean);
    EXPECT_EQ (stage->parsedRecord.weightSet.hiddenWeights, before.parsedRecord.weightSet.hiddenWeights);

    // The matrices, the state and the following stage move with the rate although no record fits;
    // only the network stays behind.
    const InputStage fresh (132300.0);
    EXPECT_EQ (stage->modelRate, 132300.0);
    EXPECT_EQ (stage->A, fresh.A);
    EXPECT_EQ (stage->G, fresh.G);
    EXPECT_EQ (stage->K, fresh.K);
    EXPECT_EQ (stage->x, fresh.x); // the default operating point of the new rate, not the record's
    EXPECT_EQ (following.modelRate, 132300.0);
    EXPECT_EQ (following.tabulations, 1);
}

TEST (InputStage, SecondChannelCopiesTheRunTimeNetworkAndTheRecordState)
{
    const auto first = loadedStage ("ts_808_b0_dat_48000x4", 192000.0);
    InputStage second (192000.0);
    second.copyNetworkFrom (*first);

    EXPECT_EQ (second.foldedHiddenWeights, first->foldedHiddenWeights);
    EXPECT_EQ (second.foldedHiddenBias, first->foldedHiddenBias);
    EXPECT_EQ (second.netOutputWeights, first->netOutputWeights);
    EXPECT_EQ (second.netOutputBias, first->netOutputBias);
    EXPECT_EQ (second.outputScale, first->outputScale);
    EXPECT_EQ (second.outputOffset, first->outputOffset);
    EXPECT_EQ (second.portMin, first->portMin);
    EXPECT_EQ (second.portMax, first->portMax);
    EXPECT_EQ (second.defaultState, first->defaultState);
    // The first stage has not ticked yet, so its own x still equals its defaultState. The
    // sample-by-sample comparison below relies on both starting there.
    EXPECT_EQ (second.x, first->defaultState);

    // Its parsed record copy stays as built.
    EXPECT_EQ (second.parsedRecord.inputTransform.inputMean, Vec2::Zero());
    // The extra parentheses keep the commas in the template arguments from splitting the macro's
    // argument.
    EXPECT_EQ (second.parsedRecord.weightSet.hiddenWeights[0], (Eigen::Matrix<double, 4, 2>::Zero()));

    // Both channels then play alike.
    const auto signal = guitarLikeSignal (192000.0, 2000);
    // Exact equality is fair here: both stages have the same rate, network and starting state, so
    // they do the same arithmetic.
    for (const float sample : signal)
        ASSERT_EQ (second.tick (sample), first->tick (sample));
}

// 0 V in with each record at its rate: from the bias point the output is the AC-coupled emitter
// signal, below 1 mV from the first sample and dying away; from a record's defaultState it starts
// near 0.05 V and is back near 0 within 0.3 s.
TEST (InputStage, ZeroVoltsInSettlesFromBothOperatingPoints)
{
    for (const RecordRate& rate : recordRates)
    {
        SCOPED_TRACE (rate.name);
        const auto fromRecordState = loadedStage (rate.name, rate.modelRate);
        // Copied after the load, so both stages share matrices and network and differ only in the
        // state they start from.
        InputStage fromBiasPoint = *fromRecordState;
        fromBiasPoint.applyDefaultOperatingPoint();
        const int samples = (int) (0.3 * rate.modelRate);
        double largest = 0.0, last = 0.0, firstFromRecord = 0.0, lastFromRecord = 0.0;

        for (int n = 0; n < samples; ++n)
        {
            last = fromBiasPoint.tick (0.0);
            largest = std::max (largest, std::abs (last));
            lastFromRecord = fromRecordState->tick (0.0);
            if (n == 0)
                firstFromRecord = lastFromRecord;
        }

        EXPECT_LT (largest, 1e-3);
        EXPECT_LT (std::abs (last), 1e-7);
        EXPECT_NEAR (firstFromRecord, 0.05, 0.003);
        EXPECT_LT (std::abs (lastFromRecord), 1e-6);
    }
}

TEST (InputStage, ClampsTakeTheLowerBoundFirstAndBoundTheCurrents)
{
    const auto stage = loadedStage ("ts_808_b0_dat_44100x4", 176400.0);
    const Vec2 lower = stage->portMin, upper = stage->portMax;
    // These are the currents for network outputs of -1 and +1, the ends of the record's output
    // range.
    const Vec2 currentMin = stage->outputOffset - stage->outputScale, currentMax = stage->outputOffset + stage->outputScale;

    struct Case
    {
        const char* name;
        // The voltages that the network should see once p is clamped. The clamp result is not
        // visible itself, so equal currents for both points stand for it.
        Vec2 p, seenAs;
    };
    // NaN fails every comparison, so whichever bound is tested first replaces it. With the lower
    // bound first it becomes the lower bound, which then passes the upper test unchanged.
    const Case cases[] = {
        { "below both", Vec2 (-50.0, -50.0), lower },
        { "above both", Vec2 (50.0, 50.0), upper },
        { "mixed", Vec2 (-inf, inf), Vec2 (lower (0), upper (1)) },
        { "NaN takes the lower bound", Vec2 (nan, nan), lower },
        { "NaN beside a value", Vec2 (nan, 5.0), Vec2 (lower (0), 5.0) },
    };

    for (const Case& c : cases)
        EXPECT_EQ (stage->portCurrents (c.p), stage->portCurrents (c.seenAs)) << c.name;

    // Wherever p lies, each current stays within the record's output range.
    for (double p0 = -20.0; p0 <= 20.0; p0 += 0.5)
        for (double p1 = -20.0; p1 <= 20.0; p1 += 0.5)
        {
            const Vec2 i = stage->portCurrents (Vec2 (p0, p1));
            for (int k = 0; k < 2; ++k)
            {
                EXPECT_GE (i (k), currentMin (k) - 1e-20);
                EXPECT_LE (i (k), currentMax (k) + 1e-20);
            }
        }

    // A network output beyond +-1 is limited before scaling: -1 for NaN, then +1.
    InputStage wild = *stage;
    wild.netOutputBias << 50.0, -50.0;
    // The voltages are the prediction at the default operating point for 176400 Hz. There the
    // biases of 50 and -50 drive the outputs past the limits, so the first current sits at its
    // maximum and the second at its minimum.
    EXPECT_EQ (wild.portCurrents (Vec2 (1.875, 5.646)), Vec2 (currentMax (0), currentMin (1)));
    wild.netOutputBias << nan, inf;
    EXPECT_EQ (wild.portCurrents (Vec2 (1.875, 5.646)), Vec2 (currentMin (0), currentMax (1)));
}

TEST (InputStage, NonFiniteSignalSamplesKeepThePortCurrentsFinite)
{
    const auto loaded = loadedStage ("ts_808_b0_dat_44100x4", 176400.0);
    const auto signal = guitarLikeSignal (176400.0, 600);

    for (const double bad : { nan, inf, -inf, 1e300 })
    {
        SCOPED_TRACE (bad);
        InputStage stage = *loaded;
        stage.applyDefaultOperatingPoint();

        for (size_t n = 0; n < signal.size(); ++n)
        {
            const double sample = n == 200 ? bad : (double) signal[n];
            // portPrediction reads stage.u, so the sample is written there first. The currents
            // checked are then those for the same state and input from which the tick below
            // starts.
            stage.u (0) = sample;
            const Vec2 i = stage.portCurrents (portPrediction (stage));
            ASSERT_TRUE (i.allFinite()) << "sample " << n;
            // Finite alone would be too weak: the clamps before and after the network also hold
            // the currents within the record's range, for the bad sample 200 and for the 399 that
            // follow it on the disturbed state.
            ASSERT_TRUE ((i.array() >= (stage.outputOffset - stage.outputScale).array()).all()) << "sample " << n;
            ASSERT_TRUE ((i.array() <= (stage.outputOffset + stage.outputScale).array()).all()) << "sample " << n;
            stage.tick (sample);
        }

        // The bad sample is not filtered: it stays in the state until the state is written again.
        if (! std::isfinite (bad))
        {
            EXPECT_FALSE (stage.x.allFinite());
        }
        // Writing the state and inputs again is enough to recover, since a tick leaves nothing of
        // the bad sample in the matrices or the network.
        stage.applyDefaultOperatingPoint();
        EXPECT_TRUE (std::isfinite (stage.tick (0.1)));
        EXPECT_TRUE (stage.x.allFinite());
    }
}

// The records exist so that the pedal sounds the same at every rate: driven by the same
// continuous signal, each rate's stage with its record gives the 88200 Hz stage's output at the
// instants both sample. Reading the 88200 Hz record at another rate instead is off by much more.
TEST (InputStage, EveryRateWithItsRecordPlaysLikeTheGivenRate)
{
    constexpr double seconds = 0.2, frequency = 150.0;
    constexpr double twoPi = 6.283185307179586;

    auto play = [&] (const char* record, double rate, double amplitude)
    {
        const auto stage = loadedStage (record, rate);
        stage->applyDefaultOperatingPoint();
        // Rounding instead of truncating keeps the last sample when the product falls just below a
        // whole number.
        std::vector<double> out ((size_t) std::lround (seconds * rate));
        for (size_t n = 0; n < out.size(); ++n)
        {
            const double t = (double) n / rate;
            // The sine is computed from time and not from the sample number, so every rate samples
            // the same signal. The last factor fades it in with a time constant of 5 ms, which
            // avoids a sudden start.
            out[n] = stage->tick (amplitude * std::sin (twoPi * frequency * t) * (1.0 - std::exp (-200.0 * t)));
        }
        return out;
    };

    for (const double amplitude : { 0.5, 5.0, 9.0 })
    {
        const auto reference = play ("ts_808_b0_dat_44100x2", 88200.0, amplitude);

        for (const RecordRate& rate : recordRates)
        {
            if (rate.modelRate == 88200.0)
                continue;

            SCOPED_TRACE (std::string (rate.name) + " at " + std::to_string (amplitude) + " V");
            const auto own = play (rate.name, rate.modelRate, amplitude);
            // The matrices fit this stage's own rate and only the network belongs to 88200 Hz, so
            // the larger error is due to the record alone.
            const auto borrowed = play ("ts_808_b0_dat_44100x2", rate.modelRate, amplitude);
            double ownSquares = 0.0, borrowedSquares = 0.0, referenceSquares = 0.0;

            // 88200 and 96000 Hz share an instant every 1/600 s; skip the first 50 ms.
            for (int m = 30; m < (int) (600 * seconds); ++m)
            {
                // In 1/600 s the reference advances 88200 / 600 = 147 samples and a 96000 Hz stage
                // 160. At m = 30, which is 50 ms, they are compared at samples 4410 and 4800.
                const double reached = reference[(size_t) (m * 147)];
                const auto n = (size_t) std::lround (m * rate.modelRate / 600.0);
                ownSquares += (own[n] - reached) * (own[n] - reached);
                borrowedSquares += (borrowed[n] - reached) * (borrowed[n] - reached);
                referenceSquares += reached * reached;
            }

            // Dividing by the reference's own energy makes the error relative, so one limit serves
            // all three amplitudes.
            const double ownError = std::sqrt (ownSquares / referenceSquares);
            const double borrowedError = std::sqrt (borrowedSquares / referenceSquares);
            EXPECT_LT (ownError, 1e-5);
            EXPECT_GT (borrowedError, 4.0 * ownError);
        }
    }
}

using InputAndClipping = Chain<InputStage, ClippingStage>;

// As the engine runs a channel: built at 176400 Hz, then moved to each model rate in turn.
TEST (InputStage, ChainWithTheClippingStageRunsAtEachModelRate)
{
    // As 4225 is 65 * 65, the index holds the three base 65 digits 40, 32 and 40: 169000 + 2080 +
    // 40 = 171120.
    constexpr std::uint32_t pots = 40 * 4225 + 32 * 65 + 40;
    auto chain = std::make_unique<InputAndClipping> (176400.0);
    // The clipping stage is set up once, before the loop. Each rate change has to carry this value
    // and the stomp state along, which the comparison with a fresh stage checks.
    chain->second.cDrive = 3e-11;
    chain->second.tabulateNonlinearity();
    chain->second.setStompState (pots);

    // Each index from 0 to 5 comes once, out of table order, so anything left over from one rate
    // would show as a difference at the next.
    for (const RecordRate& rate : { recordRates[1], recordRates[0], recordRates[5], recordRates[3], recordRates[2], recordRates[4] })
    {
        SCOPED_TRACE (rate.name);
        // The order matters: the rate change resets x and tabulates the second stage again, the
        // load replaces x by the record's state, and the operating point has to come last to
        // stand.
        chain->first.setModelRate (rate.modelRate, chain->second);
        chain->first.loadNetWeights (findNamedResource (rate.name));
        chain->first.applyDefaultOperatingPoint();
        chain->second.zeroSampleState();

        ASSERT_EQ (chain->second.modelRate, rate.modelRate);
        EXPECT_EQ (chain->second.stompStateIndex, pots);

        // The clipping stage now behaves as one built and tabulated at this rate.
        auto fresh = std::make_unique<ClippingStage> (rate.modelRate);
        fresh->cDrive = 3e-11;
        fresh->tabulateNonlinearity();
        fresh->setStompState (pots);
        EXPECT_EQ (chain->second.K, fresh->K);
        EXPECT_EQ (chain->second.A, fresh->A);

        const auto signal = guitarLikeSignal (rate.modelRate, (int) (0.1 * rate.modelRate));
        double largest = 0.0, largestDifference = 0.0;
        // Copied after the setup and before the first tick, so it starts in the same state as the
        // chain's first stage and then runs on its own.
        InputStage alone = chain->first;

        for (const float sample : signal)
        {
            const double y = InputAndClipping::tick (&chain->blockId, sample);
            ASSERT_TRUE (std::isfinite (y));
            largest = std::max (largest, std::abs (y));
            // The same two stages joined by hand, the output of the first feeding the second, give
            // the value the chain should return.
            largestDifference = std::max (largestDifference, std::abs (y - fresh->tick (alone.tick (sample))));
        }

        EXPECT_GT (largest, 0.05);
        EXPECT_LT (largest, 5.0);
        EXPECT_LT (largestDifference, 1e-6 * largest);
    }
}

TEST (InputStage, TickAllocatesNothingAndTakesNoLock)
{
    const auto stage = loadedStage ("ts_808_b0_dat_44100x4", 176400.0);
    stage->applyDefaultOperatingPoint();
    const auto signal = guitarLikeSignal (176400.0, 4096);
    double sum = 0.0;

    // Counting starts only here, because loading the stage and building the signal allocate
    // memory.
    ferrowind::testing::ScopedRealtimeCheck check;
    for (const float sample : signal)
        sum += stage->tick (sample);
    // The counts are taken before the checks, since the test macros may allocate or lock on their
    // own account.
    const auto counters = check.counters();

    EXPECT_EQ (counters.allocations, 0u);
    EXPECT_EQ (counters.deallocations, 0u);
    EXPECT_EQ (counters.mutexLocks, 0u);
    // Using the sum also keeps the compiler from dropping the loop as dead code.
    EXPECT_TRUE (std::isfinite (sum));
}

TEST (InputStage, TickMakesNoSystemCall)
{
    if (! ferrowind::testing::SystemCallFreeRunner::available())
    {
        GTEST_SKIP() << "sanitizer runtimes make system calls of their own";
    }

    // The lookup, the load and the signal are finished before the guarded run, as heap allocation
    // may itself enter the kernel.
    const auto stage = loadedStage ("ts_808_b0_dat_44100x4", 176400.0);
    stage->applyDefaultOperatingPoint();
    const auto signal = guitarLikeSignal (176400.0, 4096);
    double sum = 0.0;

    EXPECT_TRUE (ferrowind::testing::SystemCallFreeRunner::run ([&] {
        for (const float sample : signal)
            sum += stage->tick (sample);
    }));
}
} // namespace

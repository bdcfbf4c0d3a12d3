/*
 * Checks a five-state clipping stage against reference numbers and against a second stage prepared
 * from scratch. One pot index, (drive * 65 + tone) * 65 + level, reaches the stage through
 * setStompState, which stamps the nodal matrices and refreshes the state matrices;
 * tabulateNonlinearity fills the diode tables, and tick then turns one input sample into one
 * output and the next states. Tests that call tick start from tabulatedStage, because an
 * untabulated stage reads zero diode current, while tests of the matrices alone use stageAt. The
 * last three tests change pots while a signal runs.
 */
#include <engine/ClippingStage.h>

#include <support/EngineFixtures.h>
#include <support/RealtimeGuard.h>
#include <support/TestSignals.h>

#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
using namespace ferrowind;
using ferrowind::testing::potIndex;
using ferrowind::testing::stageAt;
using ferrowind::testing::tabulatedStage;
using ferrowind::testing::guitarLikeSignal;
using ferrowind::testing::ScopedRealtimeCheck;
using ferrowind::testing::SystemCallFreeRunner;

TEST (ClippingStage, PortCoefficientDependsOnDriveAndRateOnly)
{
    struct Row
    {
        double rate;
        int drive;
        double k, h, kTolerance, hTolerance; // half a unit of the last digit shown
    };
    // Drive 0 appears at two rates: K goes from about -33121.5 at 176400 Hz to about -40160.9 at
    // 88200 Hz, so diode tables solved at one rate do not fit the other.
    const Row rows[] = {
        { 176400.0, 0, -33121.5287, -6.95785442, 5e-5, 5e-9 },
        { 176400.0, 32, -56792.841, -11.9304976, 5e-4, 5e-8 },
        { 176400.0, 64, -80652.4328, -16.9426928, 5e-5, 5e-8 },
        { 88200.0, 0, -40160.8956, -8.33107195, 5e-5, 5e-9 },
    };

    for (const auto& row : rows)
    {
        // Tone and level move while the expected K and H stay put. The stage keeps one diode table
        // per drive step, which is enough only as long as this holds.
        for (const auto& [tone, level] : { std::pair { 0, 0 }, { 16, 32 }, { 64, 64 }, { 5, 60 } })
        {
            SCOPED_TRACE (::testing::Message() << row.rate << " Hz, drive " << row.drive << ", tone " << tone
                                               << ", level " << level);
            const auto stage = stageAt (row.rate, potIndex (row.drive, tone, level));
            EXPECT_NEAR (stage.K (0, 0), row.k, row.kTolerance);
            EXPECT_NEAR (stage.H (0, 0), row.h, row.hTolerance);
        }
    }
}

TEST (ClippingStage, StateTransitionIsStableAtTheDefaultPots)
{
    // 1072 = 16 * 65 + 32, which is drive 0, tone 16, level 32.
    const auto stage = stageAt (176400.0, 1072);
    const double diagonal[] = { 0.957015359, -0.29888348, 0.974662222, 0.983367969, -0.999294649 };

    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR (stage.A (k, k), diagonal[k], 5e-10) << "A(" << k << ", " << k << ")";

    for (const auto pots : { potIndex (0, 16, 32), potIndex (64, 0, 64), potIndex (64, 64, 0), potIndex (32, 32, 32) })
    {
        // With no input and no diode current a sample is x <- A x, which dies out from every start
        // only if the largest eigenvalue modulus is below 1. The diagonal alone cannot show that,
        // hence the solver.
        const Eigen::EigenSolver<Eigen::Matrix<double, 5, 5>> solver (stageAt (176400.0, pots).A);
        EXPECT_LT (solver.eigenvalues().cwiseAbs().maxCoeff(), 1.0) << "pots " << pots;
    }
}

TEST (ClippingStage, PotLawsFollowTheUnpackedIndex)
{
    struct Row
    {
        std::uint32_t index;
        int drive;
        double rDrive, toneA, toneB, levelA, levelB;
    };
    // The packed rows fix the digit order: 274624 = (64 * 65 + 64) * 65 + 64 is the last valid
    // index, and 4225 * 7 is drive 7 with tone and level at 0. Level 32 sits halfway between the
    // end values, (99000 + 1) / 2 = 49500.5.
    const Row rows[] = {
        { 1072, 0, 51000.0, 1403.0190573078598, 18596.980942692142, 49500.5, 50499.5 },
        { potIndex (32, 0, 0), 32, 142371.9988157784, 1.0172484885442827, 19998.982751511456, 99000.0, 1000.0 },
        { potIndex (64, 32, 64), 64, 551000.0, 10000.5, 9999.5, 1.0, 99999.0 },
        { 274624, 64, 551000.0, 19999.982751511456, 0.017248488544282736, 1.0, 99999.0 },
        { 4225 * 7, 7, 61203.015646119275, 1.0172484885442827, 19998.982751511456, 99000.0, 1000.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (::testing::Message() << "index " << row.index);
        const auto stage = stageAt (176400.0, row.index);
        EXPECT_EQ (stage.stompStateIndex, row.index);
        EXPECT_EQ (stage.driveIndex, row.drive);
        EXPECT_DOUBLE_EQ (stage.rDrive, row.rDrive);
        EXPECT_DOUBLE_EQ (stage.toneLegA, row.toneA);
        EXPECT_DOUBLE_EQ (stage.toneLegB, row.toneB);
        EXPECT_DOUBLE_EQ (stage.levelLegA, row.levelA);
        EXPECT_DOUBLE_EQ (stage.levelLegB, row.levelB);
        // Each pot is split in two legs around its wiper, so moving it must shift resistance from
        // one leg to the other and leave the total alone. No leg reaches 0, which matters because
        // the stamps divide by them.
        EXPECT_DOUBLE_EQ (stage.toneLegA + stage.toneLegB, 20000.0);
        EXPECT_DOUBLE_EQ (stage.levelLegA + stage.levelLegB, 100000.0);
    }

    // The drive law grows through every step from 51 kOhm to 551 kOhm.
    double previous = 0.0;
    for (int d = 0; d <= 64; ++d)
    {
        const double r = stageAt (176400.0, potIndex (d, 0, 0)).rDrive;
        EXPECT_GT (r, previous) << "drive " << d;
        previous = r;
    }
}

TEST (ClippingStage, StampingRewritesEveryEntry)
{
    // A stage whose stamped inputs hold garbage must stamp exactly what a fresh one does.
    auto dirty = stageAt (176400.0, 1072);
    // An entry that setStompState skips or only adds to would still carry the 7.0 and break the
    // exact comparisons below.
    dirty.nodalMatrix.setConstant (7.0);
    dirty.stateIncidence.setConstant (7.0);
    dirty.inputIncidence.setConstant (7.0);
    dirty.portIncidence.setConstant (7.0);
    dirty.companionDiagonal.setConstant (7.0);
    dirty.negIdentity.setConstant (7.0);
    dirty.setStompState (potIndex (40, 3, 60));
    const auto clean = stageAt (176400.0, potIndex (40, 3, 60));

    EXPECT_EQ (dirty.nodalMatrix, clean.nodalMatrix);
    EXPECT_EQ (dirty.stateIncidence, clean.stateIncidence);
    EXPECT_EQ (dirty.inputIncidence, clean.inputIncidence);
    EXPECT_EQ (dirty.portIncidence, clean.portIncidence);
    EXPECT_EQ (dirty.companionDiagonal, clean.companionDiagonal);
    EXPECT_EQ (dirty.negIdentity, clean.negIdentity);
    EXPECT_EQ (dirty.A, clean.A);
    EXPECT_EQ (dirty.K, clean.K);

    const auto& m = clean.nodalMatrix;
    EXPECT_EQ (clean.negIdentity, (-Eigen::Matrix<double, 5, 5>::Identity()).eval());
    // port copies input while that is still all zero, so both vectors start empty.
    Eigen::Matrix<double, 14, 1> input = Eigen::Matrix<double, 14, 1>::Zero(), port = input;
    input (13) = 1.0;
    port (2) = 1.0;
    port (4) = -1.0;
    EXPECT_EQ (clean.inputIncidence, input);
    EXPECT_EQ (clean.portIncidence, port);

    struct Entry
    {
        int row, column;
        double value;
    };
    const double fs = 176400.0;
    // Rows 11 to 13 are constraints added to the node equations. Row 11 reads v4 - v7 = 0, and the
    // 1.0 at (2, 11) feeds its unknown current into node 2, the stamp of an ideal amplifier with
    // its output at node 2; row 12 does the same for nodes 6, 1 and 5. Row 13 is the input source
    // between nodes 7 and 0. A capacitor enters as the conductance 2 fs C: 2.2e-7 F gives 0.077616
    // S, and with the 10 kOhm beside it entry (1, 0) is -0.077716.
    const Entry entries[] = {
        { 11, 4, 1.0 },  { 11, 7, -1.0 }, { 2, 11, 1.0 },  { 12, 6, 1.0 },   { 12, 1, -1.0 },
        { 5, 12, 1.0 },  { 7, 13, 1.0 },  { 13, 7, 1.0 },  { 0, 13, -1.0 },  { 13, 0, -1.0 },
        { 11, 11, 0.0 }, { 13, 13, 0.0 }, { 4, 7, 0.0 },
        { 4, 4, 2.0 * fs * (4.7e-8 + 30e-12) + 1.0 / clean.rDrive },
        { 1, 0, -2.0 * fs * 2.2e-7 - 1.0 / 10000.0 },
        { 9, 1, -1.0 / clean.toneLegA },
        { 10, 10, 1.0 / clean.levelLegA + 1.0 / clean.levelLegB },
    };
    for (const auto& e : entries)
        EXPECT_NEAR (m (e.row, e.column), e.value, 1e-12 * std::max (1.0, std::abs (e.value)))
            << "[" << e.row << "][" << e.column << "]";

    // Each state's column and companion entry belong to its capacitor's pair.
    const int pairs[5][2] = { { 1, 0 }, { 2, 4 }, { 3, 4 }, { 9, 8 }, { 6, 5 } };
    // In the same order as pairs. The companion entry is twice the capacitor's conductance, 4 fs
    // C, so 2.2e-7 F gives 0.155232.
    const double capacitors[5] = { 2.2e-7, 30e-12, 4.7e-8, 2.2e-7, 1e-12 };
    for (int k = 0; k < 5; ++k)
    {
        // A sum of magnitudes of 2 together with the +1 and -1 below leaves no room for another
        // non-zero entry in the column.
        EXPECT_EQ (clean.stateIncidence.col (k).cwiseAbs().sum(), 2.0) << "state " << k;
        EXPECT_EQ (clean.stateIncidence (pairs[k][0], k), 1.0) << "state " << k;
        EXPECT_EQ (clean.stateIncidence (pairs[k][1], k), -1.0) << "state " << k;
        EXPECT_DOUBLE_EQ (clean.companionDiagonal (k, k), 4.0 * fs * capacitors[k]) << "state " << k;
    }
    // Rebuilding the matrix from its diagonal and comparing exactly shows that the off-diagonal
    // entries are zero.
    EXPECT_EQ (clean.companionDiagonal.diagonal().asDiagonal().toDenseMatrix(), clean.companionDiagonal);
}

TEST (ClippingStage, IndexPastTheLastDriveStepUsesTheLastTables)
{
    auto stage = tabulatedStage();
    const auto last = stageAt (176400.0, potIndex (64, 0, 0));

    // 274625 is 65 cubed, the first index past the range: divided by 4225 it gives drive 65, which
    // has no table and must be held at 64. 300000 gives 71.
    for (const std::uint32_t index : { 274625u, 300000u, std::numeric_limits<std::uint32_t>::max() })
    {
        SCOPED_TRACE (::testing::Message() << "index " << index);
        stage.setStompState (index);
        EXPECT_EQ (stage.driveIndex, 64);
        EXPECT_DOUBLE_EQ (stage.rDrive, 551000.0);
        // K depends on drive and rate only, so a reference with tone and level at 0 will do. The
        // comparison is relative because the other pot values can change the rounding of the
        // solve.
        EXPECT_NEAR (stage.K (0, 0), last.K (0, 0), 1e-9 * std::abs (last.K (0, 0)));
        EXPECT_TRUE (stage.A.allFinite());

        // The same stage serves all three indices, so the states of the previous run are cleared
        // first.
        stage.zeroSampleState();
        for (const float sample : guitarLikeSignal (176400.0, 2000, 2.0))
            ASSERT_TRUE (std::isfinite (stage.tick (sample)));

        // The clamped stage keeps the index it was given, so a tabulation restores it.
        stage.tabulateNonlinearity();
        EXPECT_EQ (stage.stompStateIndex, index);
        EXPECT_EQ (stage.driveIndex, 64);
    }
}

TEST (ClippingStage, PotChangeKeepsTheStatesBetweenSamples)
{
    auto stage = tabulatedStage();
    for (const float sample : guitarLikeSignal (176400.0, 500))
        stage.tick (sample);

    // This copy is both the reference for the untouched fields and the source of the old x, which
    // the tick below overwrites.
    const auto before = stage;
    stage.setStompState (potIndex (50, 60, 10));
    EXPECT_EQ (stage.x, before.x);
    EXPECT_EQ (stage.p, before.p);
    EXPECT_EQ (stage.u, before.u);
    EXPECT_EQ (stage.y, before.y);
    EXPECT_EQ (stage.i, before.i);

    // The next sample runs the old states through the new matrices.
    const double u = 0.3;
    // The order follows the dependencies: p needs only x and u, the current needs p, and both y
    // and the new x need the current. y is formed from the old x, not from the updated one.
    const double p = (stage.G * before.x) (0) + stage.H (0, 0) * u;
    const double i = stage.tableCurrent (p);
    const double y = (stage.D * before.x) (0) + stage.E (0, 0) * u + stage.F (0, 0) * i;
    const Eigen::Matrix<double, 5, 1> x = stage.A * before.x + stage.B * u + stage.C * i;

    EXPECT_NEAR (stage.tick (u), y, 1e-14);
    EXPECT_NEAR (stage.p (0), p, 1e-14);
    EXPECT_NEAR (stage.i (0), i, 1e-20);
    // Measured against the largest state, since a small state can be the difference of much larger
    // terms.
    EXPECT_LT ((stage.x - x).cwiseAbs().maxCoeff(), 1e-12 * x.cwiseAbs().maxCoeff());
}

TEST (ClippingStage, ZeroingClearsTheSampleStateAndKeepsTheConductance)
{
    auto stage = tabulatedStage();
    stage.g = 1.5e-3;
    for (const float sample : guitarLikeSignal (176400.0, 300))
        stage.tick (sample);
    // v and xNext are set by hand so that they are certainly non-zero before the call that has to
    // clear them.
    stage.v = 0.25;
    stage.xNext.setConstant (1.0);

    stage.zeroSampleState();
    // A precision of 0.0 makes isZero exact; Eigen's default would accept a small residue.
    EXPECT_TRUE (stage.p.isZero (0.0) && stage.x.isZero (0.0) && stage.u.isZero (0.0) && stage.y.isZero (0.0)
                 && stage.i.isZero (0.0) && stage.xNext.isZero (0.0));
    EXPECT_EQ (stage.v, 0.0);
    // g is the starting point of the next tabulation's Newton solves rather than part of the
    // signal, so neither the ticks nor the zeroing may change it.
    EXPECT_EQ (stage.g, 1.5e-3);

    // Zeroed, it runs exactly as a freshly prepared copy does.
    auto fresh = tabulatedStage();
    for (const float sample : guitarLikeSignal (176400.0, 300))
        ASSERT_EQ (stage.tick (sample), fresh.tick (sample));
}

TEST (ClippingStage, NonFiniteInputStaysNonFiniteUntilZeroed)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity() };
    const auto signal = guitarLikeSignal (176400.0, 400);

    for (const double sample : bad)
    {
        SCOPED_TRACE (::testing::Message() << "input " << sample);
        auto stage = tabulatedStage();
        // Warms the states up first, so the bad sample meets a stage in use and not one at rest.
        for (int n = 0; n < 200; ++n)
            stage.tick (signal[(size_t) n]);

        EXPECT_FALSE (std::isfinite (stage.tick (sample)));
        // The bad value has entered x, and each later sample computes p, y and the next x from it,
        // so finite input cannot wash it out.
        for (int n = 0; n < 100; ++n)
            EXPECT_FALSE (std::isfinite (stage.tick (0.1))) << "sample " << n;

        stage.zeroSampleState();
        auto fresh = tabulatedStage();
        for (const float s : signal)
            ASSERT_EQ (stage.tick (s), fresh.tick (s));
    }

    // A non-finite pre-voltage takes the lower line.
    const auto& stage = tabulatedStage();
    // The intercept is left out because a finite term does not change an infinite product.
    const double lowerAtMinusInfinity = stage.lowerSlope[0] * -std::numeric_limits<double>::infinity();
    // The lines are stored in units of 1e-4 A, hence the factor.
    EXPECT_EQ (stage.tableCurrent (-std::numeric_limits<double>::infinity()), lowerAtMinusInfinity * 1e-4);
    EXPECT_TRUE (std::isnan (stage.tableCurrent (std::numeric_limits<double>::quiet_NaN())));
}

// Pots moved in a shuffled order mid-signal, including the extremes, never make the output run
// away: the diodes hold the first amplifier's swing, and the output stays under two volts.
TEST (ClippingStage, ShuffledPotChangesKeepTheOutputBounded)
{
    auto stage = tabulatedStage();
    // A quarter of a second, 44100 samples, with a pot change every 700, which makes 63 changes
    // including the one at sample 0.
    const auto signal = guitarLikeSignal (176400.0, 176400 / 4, 1.0);
    std::uint32_t noise = 0x2545f491u;
    double largest = 0.0;

    for (size_t n = 0; n < signal.size(); ++n)
    {
        if (n % 700 == 0)
        {
            // The fixed seed and the well-defined wrap of unsigned arithmetic give the same pot
            // sequence on each run.
            noise = noise * 1664525u + 1013904223u;
            // The remainder runs from 0 to 66 and is cut at 64, so 64, 65 and 66 all land on the
            // top step and that extreme comes up more often than the others.
            const auto pick = [&] (int shift) { const int v = (int) ((noise >> shift) % 67); return std::min (v, 64); };
            stage.setStompState (potIndex (pick (2), pick (12), pick (22)));
        }
        const double y = stage.tick (signal[n]);
        ASSERT_TRUE (std::isfinite (y)) << "sample " << n;
        largest = std::max (largest, std::abs (y));
    }

    EXPECT_LT (largest, 3.0);
    // A lower bound as well, because a silent stage would pass the upper one.
    EXPECT_GT (largest, 0.05);
}

TEST (ClippingStage, SamplesAndPotChangesAllocateAndLockNothing)
{
    auto stage = tabulatedStage();
    const auto signal = guitarLikeSignal (176400.0, 4096);
    double sum = 0.0;
    {
        // Counting starts here, after the stage and the signal have been built, since preparing
        // them may allocate.
        ScopedRealtimeCheck check;
        for (size_t n = 0; n < signal.size(); ++n)
        {
            // Eight changes in 4096 samples: at n = 512 drive is 8 and tone 4, at n = 3584 drive
            // is 56 and tone 28.
            if (n % 512 == 0)
                stage.setStompState (potIndex ((int) (n / 64) % 65, (int) (n / 128) % 65, 40));
            sum += stage.tick (signal[n]);
        }
        EXPECT_EQ (check.counters().allocations, 0u);
        EXPECT_EQ (check.counters().deallocations, 0u);
        EXPECT_EQ (check.counters().mutexLocks, 0u);
    }
    // Using the sum after the loop also keeps the ticks from being dropped as unused work.
    EXPECT_TRUE (std::isfinite (sum));
}

TEST (ClippingStage, SamplesAndPotChangesMakeNoSystemCall)
{
    // Built before the trapped section, because allocating and tabulating are not what is under
    // test.
    auto stage = tabulatedStage();
    const auto signal = guitarLikeSignal (176400.0, 4096);

    if (! SystemCallFreeRunner::available())
        GTEST_SKIP() << "system calls cannot be trapped in a sanitizer build";

    EXPECT_TRUE (SystemCallFreeRunner::run ([&]
    {
        double total = 0.0;
        for (size_t n = 0; n < signal.size(); ++n)
        {
            if (n == 2048)
                stage.setStompState (potIndex (64, 10, 20));
            total += stage.tick (signal[n]);
        }
        // Reporting a gtest failure from in here could itself need a system call, so a bad result
        // ends the run with a trap instead.
        if (! std::isfinite (total))
            __builtin_trap();
    }));
}
} // namespace

#include <engine/Engine.h>

#include <gtest/gtest.h>

namespace
{
using namespace ferrowind;

// A one-capacitor RC low-pass driven by a source: nodes 0 ground, 1 source, 2 output; variable
// 3 the source current. Small enough to check against the trapezoidal rule by hand.
struct RcStage
{
    using Solver = SolverTraitsN<1, 1, 1, 1, 1, 4, double>;
    static constexpr bool flushesTinyValues = false;
    template <int R, int C>
    using M = Solver::Matrix<R, C>;

    M<1, 1> G, H, D, E, F, A, B, C, K;
    M<4, 4> nodalMatrix = M<4, 4>::Zero();
    M<4, 1> stateIncidence = M<4, 1>::Zero(), inputIncidence = M<4, 1>::Zero(), portIncidence = M<4, 1>::Zero();
    M<1, 1> companionDiagonal, negIdentity;
    nodePairList statePairs { { 2, 0 } }, nonlinearPairs { { 2, 0 } }, outputPairs { { 2, 0 } };

    RcStage (double r, double c, double fs)
    {
        const double g = 1.0 / r, gc = 2.0 * fs * c;
        nodalMatrix (1, 1) = g;
        nodalMatrix (2, 2) = g + gc;
        nodalMatrix (1, 2) = nodalMatrix (2, 1) = -g;
        nodalMatrix (1, 3) = nodalMatrix (3, 1) = 1.0;
        stateIncidence (2, 0) = 1.0;
        inputIncidence (3, 0) = 1.0;
        portIncidence (2, 0) = 1.0;
        companionDiagonal (0, 0) = 2.0 * gc;
        negIdentity (0, 0) = -1.0;
    }
};

TEST (Discretise, RcLowPassMatchesTrapezoidalRule)
{
    const double r = 1000.0, c = 1e-6, fs = 48000.0;
    RcStage stage (r, c, fs);
    discretise (stage, stage.statePairs, stage.nonlinearPairs, stage.outputPairs);

    // v = (u/R + x) / (1/R + Gc); x' = 2 Gc v - x.
    const double g = 1.0 / r, gc = 2.0 * fs * c, denominator = g + gc;
    EXPECT_NEAR (stage.D (0, 0), 1.0 / denominator, 1e-15);
    EXPECT_NEAR (stage.E (0, 0), g / denominator, 1e-15);
    EXPECT_NEAR (stage.A (0, 0), 2.0 * gc / denominator - 1.0, 1e-12);
    EXPECT_NEAR (stage.B (0, 0), 2.0 * gc * g / denominator, 1e-12);
    EXPECT_NEAR (stage.K (0, 0), 1.0 / denominator, 1e-15);
}
} // namespace

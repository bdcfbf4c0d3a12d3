#pragma once

#include "NodePairList.h"

#include <cstddef>

namespace ferrowind::nodal
{
// The stamping rules that both circuit stages share. A stage passes itself; it has the stamped
// inputs that discretise reads (nodalMatrix, stateIncidence, inputIncidence, portIncidence,
// companionDiagonal, negIdentity).

// Every stamping rewrites every entry of the stamped inputs: all zero, negIdentity = -I.
template <typename Stage>
void clearStampedInputs (Stage& stage) noexcept
{
    stage.nodalMatrix.setZero();
    stage.stateIncidence.setZero();
    stage.inputIncidence.setZero();
    stage.portIncidence.setZero();
    stage.companionDiagonal.setZero();
    stage.negIdentity.setIdentity();
    stage.negIdentity = -stage.negIdentity;
}

// A conductance g between nodes a and b: +g on both diagonal entries, -g on both off-diagonal
// ones. Parallel elements add, so the order of the calls is the order of the sums.
template <typename Matrix>
void stampConductance (Matrix& nodalMatrix, int a, int b, double g) noexcept
{
    nodalMatrix (a, a) += g;
    nodalMatrix (b, b) += g;
    nodalMatrix (a, b) -= g;
    nodalMatrix (b, a) -= g;
}

// The capacitors that make up the states, capacitor k across statePairs[k], by the trapezoidal
// rule at rate fs: each enters the nodal matrix as its companion conductance Gc = 2 fs C, its
// history current is injected along the same pair (+1 at the first node, -1 at the second), and
// the state update x <- 2 Gc v - x takes 2 Gc from companionDiagonal.
template <typename Stage, std::size_t count>
void stampCapacitors (Stage& stage, const nodePairList& statePairs, const double (&capacitances)[count], double fs) noexcept
{
    for (std::size_t k = 0; k < count; ++k)
    {
        const NodePair& pair = statePairs[k];
        const int state = static_cast<int> (k);
        const double companion = 2.0 * fs * capacitances[k];

        stampConductance (stage.nodalMatrix, pair.first, pair.second, companion);
        stage.stateIncidence (pair.first, state) = 1.0;
        stage.stateIncidence (pair.second, state) = -1.0;
        stage.companionDiagonal (state, state) = companion + companion;
    }
}
} // namespace ferrowind::nodal

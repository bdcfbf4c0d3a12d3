#pragma once

#include <Eigen/Core>

namespace ferrowind
{
// Fixes the sizes of a DK-method stage; carries no data.
//   nx  states (one per capacitor)        nu  inputs (voltage sources making up u)
//   nn  nonlinear device ports            nn2 a second port count, always equal to nn
//   ny  outputs                           N   variables of the nodal system, ground included
template <unsigned nxArg, unsigned nuArg, unsigned nnArg, unsigned nn2Arg, unsigned nyArg, unsigned NArg, typename T>
struct SolverTraitsN
{
    static_assert (nnArg == nn2Arg, "both port counts describe the same ports");

    static constexpr int nx = static_cast<int> (nxArg);
    static constexpr int nu = static_cast<int> (nuArg);
    static constexpr int nn = static_cast<int> (nnArg);
    static constexpr int ny = static_cast<int> (nyArg);
    static constexpr int N = static_cast<int> (NArg);

    using Scalar = T;

    template <int Rows, int Cols>
    using Matrix = Eigen::Matrix<T, Rows, Cols>;
};

// Control resolution and input counts of a stage. Only the position count is read: the control
// step is 1 / (positions - 1).
template <unsigned positions, unsigned signalInputs, unsigned constantInputs, unsigned allInputs>
struct ModelTraits
{
    static_assert (positions > 1, "a control needs at least two positions");
    static_assert (signalInputs + constantInputs == allInputs, "inputs must add up");

    static constexpr unsigned controlPositions = positions;
    static constexpr double controlStep = 1.0 / static_cast<double> (positions - 1);
};
} // namespace ferrowind

#pragma once

#include "NodePairList.h"

#include <Eigen/Core>
#include <Eigen/LU>
#include <cmath>

namespace ferrowind
{
namespace detail
{
// Smallest normal single-precision magnitude, 2^-126.
inline constexpr double tinyValueThreshold = 1.1754943508222875e-38;

template <typename Derived>
void flushTinyValues (Eigen::MatrixBase<Derived>& m)
{
    for (Eigen::Index c = 0; c < m.cols(); ++c)
        for (Eigen::Index r = 0; r < m.rows(); ++r)
            if (! (std::abs (m (r, c)) >= tinyValueThreshold))
                m (r, c) = 0.0;
}

// L<V>: row k is row first_k of V minus row second_k of V.
template <int Rows, typename Derived>
auto selectPairs (const nodePairList& pairs, const Eigen::MatrixBase<Derived>& v)
{
    Eigen::Matrix<typename Derived::Scalar, Rows, Derived::ColsAtCompileTime> result;

    for (int k = 0; k < Rows; ++k)
        result.row (k) = v.row (pairs[(size_t) k].first) - v.row (pairs[(size_t) k].second);

    return result;
}
} // namespace detail

// Nodal DK-method discretisation (trapezoidal rule) of a stage described by its stamped nodal
// matrix M, its incidences Nx, Nu, Nn, companionDiagonal Gd and negIdentity Z:
//
//   S  = M without ground's row and column           V? = [0; S^-1 N?]   (? = x, u, n)
//   A  = Gd Lx<Vx> + Z    B = Gd Lx<Vu>    C = Gd Lx<Vn>        (Lx: statePairs)
//   G  = Ln<Vx>           H = Ln<Vu>       K = Ln<Vn>           (Ln: nonlinearPairs)
//   D  = Ly<Vx>           E = Ly<Vu>       F = Ly<Vn>           (Ly: outputPairs)
//
// Stages whose Stage::flushesTinyValues is true replace every entry of S^-1, Vx, Vu and Vn whose
// magnitude is not at least 2^-126 by 0. Every temporary is fixed-size: nothing is allocated.
template <typename Stage>
void discretise (Stage& stage, const nodePairList& statePairs, const nodePairList& nonlinearPairs,
                 const nodePairList& outputPairs)
{
    using Solver = typename Stage::Solver;
    constexpr int N = Solver::N, nx = Solver::nx, nu = Solver::nu, nn = Solver::nn, ny = Solver::ny;
    constexpr int reduced = N - 1;
    using Scalar = typename Solver::Scalar;
    using Reduced = Eigen::Matrix<Scalar, reduced, reduced>;

    const Reduced s = stage.nodalMatrix.template bottomRightCorner<reduced, reduced>();
    Reduced sInverse = Eigen::PartialPivLU<Reduced> (s).inverse();

    if constexpr (Stage::flushesTinyValues)
        detail::flushTinyValues (sInverse);

    Eigen::Matrix<Scalar, N, nx> vx;
    Eigen::Matrix<Scalar, N, nu> vu;
    Eigen::Matrix<Scalar, N, nn> vn;
    vx.row (0).setZero();
    vu.row (0).setZero();
    vn.row (0).setZero();
    vx.template bottomRows<reduced>().noalias() = sInverse * stage.stateIncidence.template bottomRows<reduced>();
    vu.template bottomRows<reduced>().noalias() = sInverse * stage.inputIncidence.template bottomRows<reduced>();
    vn.template bottomRows<reduced>().noalias() = sInverse * stage.portIncidence.template bottomRows<reduced>();

    if constexpr (Stage::flushesTinyValues)
    {
        detail::flushTinyValues (vx);
        detail::flushTinyValues (vu);
        detail::flushTinyValues (vn);
    }

    const auto wx = detail::selectPairs<nx> (statePairs, vx);
    const auto wu = detail::selectPairs<nx> (statePairs, vu);
    const auto wn = detail::selectPairs<nx> (statePairs, vn);

    stage.A.noalias() = stage.companionDiagonal * wx;
    stage.A += stage.negIdentity;
    stage.B.noalias() = stage.companionDiagonal * wu;
    stage.C.noalias() = stage.companionDiagonal * wn;

    stage.G = detail::selectPairs<nn> (nonlinearPairs, vx);
    stage.H = detail::selectPairs<nn> (nonlinearPairs, vu);
    stage.K = detail::selectPairs<nn> (nonlinearPairs, vn);

    stage.D = detail::selectPairs<ny> (outputPairs, vx);
    stage.E = detail::selectPairs<ny> (outputPairs, vu);
    stage.F = detail::selectPairs<ny> (outputPairs, vn);
}
} // namespace ferrowind

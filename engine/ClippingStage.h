#pragma once

#include "Discretise.h"
#include "DoublePair.h"
#include "DualDiode.h"
#include "NodalStamp.h"
#include "NodePairList.h"
#include "QuadraticSplineTable.h"
#include "SolverTraits.h"

#include <Eigen/Core>
#include <unsupported/Eigen/Splines>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace ferrowind
{
// The clipping, tone and level stage: a non-inverting amplifier whose feedback holds the drive
// resistance and an antiparallel diode pair, a low-pass, a second amplifier with the tone network,
// and the level pot. The netlist is stamped into a nodal matrix on every pot change and discretised
// by the nodal DK method (trapezoidal rule) into a five-state model with one nonlinear port.
//
// The port equation v = p + K i(v) is not solved per sample. For each drive step it is solved ahead
// of time by a damped Newton iteration at 30 pre-voltages in [-5, 5] V, an interpolating quadratic
// spline (knot averaging) is fitted through the currents and straight lines continue it beyond
// both ends; the per-sample step reads the current from them.
//
// Nodal variables: 0 ground, 1 filter node, 2 first amplifier output, 3 gain-leg junction, 4 first
// amplifier inverting input, 5 second amplifier output, 6 its inverting input, 7 input node,
// 8 tone wiper's RC junction, 9 tone wiper, 10 level wiper (the output); 11 and 12 the amplifiers'
// output currents, 13 the input source's current.
template <typename DiodeType, typename ModelType, typename SolverType>
class Model_ts808_body2
{
public:
    using Diode = DiodeType;
    using Model = ModelType;
    using Solver = SolverType;
    static constexpr bool flushesTinyValues = false;

    static constexpr int nx = Solver::nx, nu = Solver::nu, nn = Solver::nn, ny = Solver::ny, N = Solver::N;
    static_assert (nx == 5 && nu == 1 && nn == 1 && ny == 1 && N == 14, "the netlist fixes these sizes");

    static constexpr int potPositions = static_cast<int> (Model::controlPositions);
    static constexpr int driveSteps = potPositions;
    static constexpr int tablePointCount = 30;
    // stompStateIndex = (drive * potPositions + tone) * potPositions + level
    static constexpr std::uint32_t driveStride = static_cast<std::uint32_t> (potPositions * potPositions);

    template <int Rows, int Cols>
    using Matrix = typename Solver::template Matrix<Rows, Cols>;
    template <int Rows>
    using Vector = Matrix<Rows, 1>;
    using Spline = Eigen::Spline<double, 1, 2>;
    using FastSpline = QuadraticSplineTable<tablePointCount>;

    // Set-up at a model rate: every matrix and the per-sample state zero, empty tables, the default
    // component values (with the 90 pF drive capacitor; the owner writes 30 pF before it tabulates).
    // Nothing is stamped until the first setStompState.
    explicit Model_ts808_body2 (double modelRateToUse);

    // Applies a pot state, re-stamps the netlist and discretises it. Fixed-size work only, so a pot
    // change may run on the audio thread. An index past the last drive step uses drive step 64.
    void setStompState (std::uint32_t stompStateIndexToUse);

    // p = G x + H u;  i = table(p);  y = D x + E u + F i;  x <- A x + B u + C i
    //
    // Each sample's p waits for the previous sample's i, so that chain is kept short: with
    // s = 0.1 p + 0.5 (the table's abscissa) and x' the next state,
    //
    //   s' = R + 0.1 H u' + Q,   R = 0.1 G A x + 0.1 G B u + 0.5,   Q = 0.1 G C i
    //
    // R is formed beside the state update, and Q is read from the table itself: every table
    // piece carries, beside its polynomial for i in t = s - start, the same polynomial times
    // 0.1 G C. The next sample then needs one addition before its lookup. R and Q are carried
    // only for the x they were made from: the tick compares x with the state it left, and after an
    // outside write of x (or a pot change, a tabulation, a reset) it forms s from G x + H u
    // instead. The products are laid out as columns of row pairs and summed as balanced trees;
    // the rows of x', y and p sum in the same order as the formulas above read.
    FERROWIND_ALWAYS_INLINE double tick (double input) noexcept
    {
        using namespace simd;
        u (0) = input;

        // The lookup comes first in the code as in the dependencies: it is the loop that sets the
        // pace, and the products below only fill the time it waits.
        const Pair x01 = loadUnaligned (x.data());
        const Pair x23 = loadUnaligned (x.data() + 2);
        const double x4 = x (4);
        const bool carried = (equalLanes (x01, load (carry.data())) & equalLanes (x23, load (carry.data() + 2))) == bothLanes
                          && x4 == carry[4];

        // base + Q is s; the polynomial reads t = (base - start) + Q, so Q enters last.
        double base, q;

        if (carried)
        {
            base = carry[5] + sInputScale * input;
            q = carry[6];
        }
        else
        {
            base = 0.1 * preVoltage (x01, x23, x4, input) + 0.5;
            q = 0.0;
        }

        double current, nextQ;
        const TickPiece& hinted = tickPieces[(size_t) pieceHint];
        const double s = base + q;

        if (s >= hinted.lower && s < hinted.upper)
            evaluatePiece (hinted, base, q, current, nextQ);
        else
            lookUpOutsideHint (s, base, q, current, nextQ);

        const Pair b0 = broadcastLow (x01), b1 = broadcastHigh (x01), b2 = broadcastLow (x23), b3 = broadcastHigh (x23);
        const Pair b4 = broadcast (x4), bu = broadcast (input), bi = broadcast (current);
        Pair rows[rowPairs];

        for (int r = 0; r < rowPairs; ++r)
        {
            const auto column = [this, r] (int c) { return load (&tickColumns[c][2 * r]); };
            rows[r] = ((column (0) * b0 + column (1) * b1) + (column (2) * b2 + column (3) * b3))
                    + (column (4) * b4 + column (inputColumn) * bu);
        }

        // Rows (x'0, x'1), (x'2, x'3), (x'4, y) take C i and F i; (R, p) the constant.
        const Pair next01 = rows[0] + load (&tickColumns[portColumn][0]) * bi;
        const Pair next23 = rows[1] + load (&tickColumns[portColumn][2]) * bi;
        const Pair next4AndY = rows[2] + load (&tickColumns[portColumn][4]) * bi;
        const Pair rAndP = rows[3] + load (&tickColumns[constantColumn][6]);

        storeUnaligned (x.data(), next01);
        storeUnaligned (x.data() + 2, next23);
        storeLow (x.data() + 4, next4AndY);
        storeUnaligned (xNext.data(), next01);
        storeUnaligned (xNext.data() + 2, next23);
        storeLow (xNext.data() + 4, next4AndY);
        store (carry.data(), next01);
        store (carry.data() + 2, next23);
        carry[4] = low (next4AndY);
        carry[5] = low (rAndP);
        carry[6] = nextQ;

        i (0) = current;
        p (0) = high (rAndP);
        y (0) = high (next4AndY);
        return high (next4AndY);
    }

    // Rebuilds the splines and lines of every drive step for the current modelRate and component
    // values, then re-applies the pot state it found.
    void tabulateNonlinearity();

    // Zeroes p, x, u, y, i, xNext and v. g is kept: the next tabulation's first Newton step starts
    // from it.
    inline void zeroSampleState() noexcept
    {
        p.setZero();
        x.setZero();
        u.setZero();
        y.setZero();
        i.setZero();
        xNext.setZero();
        v = 0.0;
        forgetCarry();
    }

    // The port current at pre-voltage p for the current drive step, from the spline on the tabulated
    // range and from a line beyond it. A non-finite p takes the lower line:
    //   s = 0.1 p + 0.5;   value = spline(s) for 0 <= s <= 1, upper line for s > 1, else lower line
    //   i = value * 1e-4
    // (driveTables hold the splines with the factor 1e-4 applied.) The tick reads the same tables
    // through tickPieces.
    inline double tableCurrent (double preVoltage) const noexcept
    {
        return lineOrSplineCurrent (0.1 * preVoltage + 0.5);
    }

    // The normalised pre-voltages s_j (p_j = 10 s_j - 5) of the table points, crowded around p = 0:
    //   a_j = j / 29 - 0.5,   s_j = 0.5 + sign(a_j) * 1.7604058320938998 * (e^(a_j^2) - 1)
    static std::array<double, tablePointCount> tablePoints() noexcept;

    // DK state-space block (see discretise).
    Vector<nn> p;
    Matrix<nn, nx> G;
    Vector<nx> x;
    Matrix<nn, nu> H;
    Vector<nu> u;
    Vector<ny> y;
    Matrix<ny, nx> D;
    Matrix<ny, nu> E;
    Matrix<ny, nn> F;
    Vector<nn> i;   // port current, amperes
    Matrix<nx, nx> A;
    Matrix<nx, nu> B;
    Matrix<nx, nn> C;
    Matrix<nn, nn> K;   // port voltage v = p + K i; negative
    Vector<nx> xNext;

    double v = 0.0; // port voltage, working value of the Newton solves
    double g = 0.0; // port conductance of the last device evaluation; carried across solves
    double newtonTolerance = 4e-5; // volts of residual

    Diode diodePair;

    // Tables in units of 0.1 mA over s = 0.1 p + 0.5; lines are value = slope * s + intercept.
    std::array<Spline, driveSteps> driveSplines;
    std::array<double, driveSteps> lowerSlope {}, upperSlope {}, lowerIntercept {}, upperIntercept {};
    // The per-sample form of driveSplines, rebuilt with them, in amperes (heap-held, about 1.3 kB
    // per step).
    std::vector<FastSpline> driveTables;
    std::int32_t driveIndex = 0;

    // Stamped description of the network (see discretise).
    Matrix<N, N> nodalMatrix;
    Matrix<N, nx> stateIncidence;
    Matrix<N, nu> inputIncidence;
    Matrix<N, nn> portIncidence;
    Matrix<nx, nx> companionDiagonal;
    Matrix<nx, nx> negIdentity;
    nodePairList statePairs, nonlinearPairs, outputPairs;
    double modelRate; // Hz

    // Components, ohms and farads.
    double rFilter = 1000.0;
    double rGainLeg = 4700.0;
    double rDrive = 0.0;   // drive law
    double rShunt = 10000.0;
    double rToneFeedback = 1000.0;
    double rInput = 1e6;
    double rToneWiper = 220.0;
    double cFilter = 2.2e-7;
    double cDrive = 9e-11;
    double cGainLeg = 4.7e-8;
    double cToneWiper = 2.2e-7;
    double cToneFeedback = 1e-12;
    // Pot legs, ohms, written by the pot laws.
    double toneLegA = 0.0, toneLegB = 0.0, levelLegA = 0.0, levelLegB = 0.0;
    double driveMax = 551000.0, driveMin = 51000.0;
    double potStep = Model::controlStep;
    std::uint32_t stompStateIndex = 0;

private:
    // The table of the current drive step as the tick reads it: the lower line, the spline's spans,
    // the upper line. Beyond +-tickRange in s (and for a non-finite s) the tick takes the lines'
    // own formula instead, so that no t^2 overflows.
    static constexpr int pieceCount = FastSpline::spanCount + 2;
    static constexpr int boundaryCount = pieceCount - 1;
    static constexpr double tickRange = 1e100;

    struct alignas (16) TickPiece
    {
        double c0, c1, c2;          // i = (c0 + c1 t) + c2 t^2 in amperes, t = s - start
        double d0, d1, d2;          // the same polynomial times 0.1 G C: the Q of the next sample
        double start, lower, upper; // the s it serves: lower <= s < upper
    };

    // Columns of the per-sample products, two rows to a pair:
    //   (x'0, x'1), (x'2, x'3), (x'4, y), (R, p)
    // over the columns x0 .. x4, u, i and a constant, with
    //   rows x'  = A x + B u + C i,   y = D x + E u + F i,
    //   R = 0.1 G A x + 0.1 G B u + 0.5,   p = G x + H u.
    // The rows of x', y and p sum in the order of the formulas above.
    static constexpr int rowPairs = 4;
    static constexpr int inputColumn = nx, portColumn = nx + 1, constantColumn = nx + 2;

    void stamp() noexcept;

    // The pot laws, stamping and discretisation of setStompState, without the tick's coefficients.
    void applyPotState (std::uint32_t index);

    // Rebuilds tickColumns and tickPieces from the matrices and the current drive step's tables.
    void refreshTickCoefficients() noexcept;

    // The next tick forms s from x itself.
    void forgetCarry() noexcept { carry[0] = std::numeric_limits<double>::quiet_NaN(); }

    // p = G x + H u, summed as the row of p in tickColumns is.
    FERROWIND_ALWAYS_INLINE double preVoltage (simd::Pair x01, simd::Pair x23, double x4, double input) const noexcept
    {
        const double* g = &tickColumns[0][7];
        const auto at = [g] (int c) { return g[c * 2 * rowPairs]; };
        return ((at (0) * simd::low (x01) + at (1) * simd::high (x01)) + (at (2) * simd::low (x23) + at (3) * simd::high (x23)))
             + (at (4) * x4 + at (inputColumn) * input);
    }

    static FERROWIND_ALWAYS_INLINE void evaluatePiece (const TickPiece& piece, double base, double q, double& current,
                                                       double& nextQ) noexcept
    {
        const double t = (base - piece.start) + q;
        const double tt = t * t;
        current = (piece.c0 + piece.c1 * t) + piece.c2 * tt;
        nextQ = (piece.d0 + piece.d1 * t) + piece.d2 * tt;
    }

    // A sample outside the hinted piece: finds its piece, or takes the lines' formula far out.
    void lookUpOutsideHint (double s, double base, double q, double& current, double& nextQ) noexcept;

    // The number of piece boundaries at or below s: the index of the piece that serves it.
    int pieceOf (double s) const noexcept;

    // tableCurrent at abscissa s.
    double lineOrSplineCurrent (double s) const noexcept
    {
        const auto d = static_cast<size_t> (driveIndex);

        if (s >= 0.0 && s <= 1.0)
            return driveTables[d] (s);

        if (s > 1.0)
            return (upperSlope[d] * s + upperIntercept[d]) * 1e-4;

        return (lowerSlope[d] * s + lowerIntercept[d]) * 1e-4;
    }

    alignas (16) double tickColumns[nx + 3][2 * rowPairs] {};
    alignas (16) std::array<TickPiece, pieceCount> tickPieces {};
    alignas (16) std::array<double, boundaryCount> pieceBoundaries {};
    double sInputScale = 0.0; // 0.1 H
    double portToQ = 0.0;     // 0.1 G C
    int pieceHint = 0;        // the piece the last sample read

    // What the last tick left: x' (to recognise it), R and Q.
    alignas (16) std::array<double, 8> carry { std::numeric_limits<double>::quiet_NaN() };
};

template <typename DiodeType, typename ModelType, typename SolverType>
Model_ts808_body2<DiodeType, ModelType, SolverType>::Model_ts808_body2 (double modelRateToUse)
    : driveTables ((size_t) driveSteps),
      statePairs { { 1, 0 }, { 2, 4 }, { 3, 4 }, { 9, 8 }, { 6, 5 } },
      nonlinearPairs { { 4, 2 } },
      outputPairs { { 10, 0 } },
      modelRate (modelRateToUse)
{
    zeroSampleState();
    G.setZero();
    H.setZero();
    D.setZero();
    E.setZero();
    F.setZero();
    A.setZero();
    B.setZero();
    C.setZero();
    K.setZero();
    nodalMatrix.setZero();
    stateIncidence.setZero();
    inputIncidence.setZero();
    portIncidence.setZero();
    companionDiagonal.setZero();
    negIdentity.setZero();
    refreshTickCoefficients();
}

template <typename DiodeType, typename ModelType, typename SolverType>
std::array<double, Model_ts808_body2<DiodeType, ModelType, SolverType>::tablePointCount>
Model_ts808_body2<DiodeType, ModelType, SolverType>::tablePoints() noexcept
{
    // The operations run in this order so that s_0 is exactly 0 and s_29 exactly 1.
    std::array<double, tablePointCount> s {};

    for (int j = 0; j < tablePointCount; ++j)
    {
        const double a = j * 0.034482758620689655 - 0.5;
        const double sign = a >= 0.0 ? 1.0 : -1.0;
        s[(size_t) j] = (std::exp (a * a) - 1.0) * (sign * 1.7604058320938998) + 0.5;
    }

    return s;
}

template <typename DiodeType, typename ModelType, typename SolverType>
void Model_ts808_body2<DiodeType, ModelType, SolverType>::setStompState (std::uint32_t stompStateIndexToUse)
{
    applyPotState (stompStateIndexToUse);
    refreshTickCoefficients();
}

template <typename DiodeType, typename ModelType, typename SolverType>
void Model_ts808_body2<DiodeType, ModelType, SolverType>::applyPotState (std::uint32_t stompStateIndexToUse)
{
    stompStateIndex = stompStateIndexToUse;

    // The control graph never passes an index past the last drive step; one that gets here anyway
    // keeps the last step rather than reading past the tables.
    const auto drive = std::min (stompStateIndex / driveStride, static_cast<std::uint32_t> (driveSteps - 1));
    const auto rest = stompStateIndex % driveStride;
    const auto tone = rest / static_cast<std::uint32_t> (potPositions);
    const auto level = rest % static_cast<std::uint32_t> (potPositions);
    driveIndex = static_cast<std::int32_t> (drive);

    // rDrive = (max - min) / 19 * (20^x - 1) + min: 51 kOhm to 551 kOhm, exponential in the step.
    const double driveX = drive * potStep;
    rDrive = (driveMax - driveMin) * 0.05263157894736842 * (std::pow (20.0, driveX) - 1.0) + driveMin;

    // The tone pot's legs follow t = tanh(5 (x - 0.5)) and always add up to 20 kOhm.
    const double toneT = std::tanh (5.0 * (tone * potStep - 0.5));
    toneLegA = 10000.5 + 10135.148831967046 * toneT;
    toneLegB = 9999.5 - 10135.148831967046 * toneT;

    // The level pot is linear; its legs add up to 100 kOhm.
    const double levelH = level * 98999.0 * potStep;
    levelLegA = 99000.0 - levelH;
    levelLegB = 1000.0 + levelH;

    stamp();
    discretise (*this, statePairs, nonlinearPairs, outputPairs);
}

template <typename DiodeType, typename ModelType, typename SolverType>
void Model_ts808_body2<DiodeType, ModelType, SolverType>::stamp() noexcept
{
    nodal::clearStampedInputs (*this);
    const auto conductance = [this] (int a, int b, double value) { nodal::stampConductance (nodalMatrix, a, b, value); };

    conductance (2, 1, 1.0 / rFilter);
    conductance (3, 0, 1.0 / rGainLeg);
    conductance (4, 2, 1.0 / rDrive);
    conductance (1, 0, 1.0 / rShunt);
    conductance (6, 5, 1.0 / rToneFeedback);
    conductance (7, 0, 1.0 / rInput);
    conductance (8, 0, 1.0 / rToneWiper);

    const double capacitances[nx] = { cFilter, cDrive, cGainLeg, cToneWiper, cToneFeedback };
    nodal::stampCapacitors (*this, statePairs, capacitances, modelRate);

    conductance (1, 9, 1.0 / toneLegA);
    conductance (9, 6, 1.0 / toneLegB);
    conductance (5, 10, 1.0 / levelLegA);
    conductance (10, 0, 1.0 / levelLegB);

    // Ideal amplifiers: the output current enters at the output node; the constraint row holds the
    // inputs at the same voltage.
    nodalMatrix (2, 11) = 1.0;
    nodalMatrix (11, 4) = 1.0;
    nodalMatrix (11, 7) = -1.0;
    nodalMatrix (5, 12) = 1.0;
    nodalMatrix (12, 6) = 1.0;
    nodalMatrix (12, 1) = -1.0;

    // Input source from node 7 to ground, its value in u.
    nodalMatrix (7, 13) = 1.0;
    nodalMatrix (0, 13) = -1.0;
    nodalMatrix (13, 7) = 1.0;
    nodalMatrix (13, 0) = -1.0;
    inputIncidence (13, 0) = 1.0;

    // The diode current flows from node 4 to node 2.
    portIncidence (2, 0) = 1.0;
    portIncidence (4, 0) = -1.0;
}

template <typename DiodeType, typename ModelType, typename SolverType>
void Model_ts808_body2<DiodeType, ModelType, SolverType>::tabulateNonlinearity()
{
    const auto s = tablePoints();
    const std::uint32_t savedStompState = stompStateIndex;

    Eigen::Array<double, 1, Eigen::Dynamic> parameters (tablePointCount);
    for (int j = 0; j < tablePointCount; ++j)
        parameters (j) = s[(size_t) j];

    Eigen::Matrix<double, 1, Eigen::Dynamic> values (tablePointCount);

    for (int d = 0; d < driveSteps; ++d)
    {
        applyPotState (static_cast<std::uint32_t> (d) * driveStride);
        const double k = K (0, 0);

        // g keeps the conductance of the last point solved (0 before the first tabulation).
        i (0) = 0.0;
        v = 0.0;

        for (int j = 0; j < tablePointCount; ++j)
        {
            const double pj = 10.0 * s[(size_t) j] - 5.0;
            p (0) = pj;

            // Damped Newton on r(v) = K i(v) - v + p, r'(v) = K g(v) - 1 <= -1: a step that
            // raises |r| is halved and retried from the last accepted voltage.
            double r = k * i (0) - v + pj;
            double delta = r / (k * g - 1.0);
            double vRef = v;
            double rRef = std::abs (r);
            double f = 1.0;

            for (int pass = 0; pass < 16; ++pass)
            {
                v = vRef - f * delta;
                const auto response = diodePair.evaluate (v);
                i (0) = response.current;
                g = response.conductance;
                r = k * i (0) - v + pj;

                if (std::abs (r) > rRef)
                {
                    f = f / 2.0;
                }
                else if (std::abs (r) < newtonTolerance || std::isnan (r))
                {
                    break;
                }
                else
                {
                    vRef = v;
                    rRef = std::abs (r);
                    delta = r / (k * g - 1.0);
                    f = 1.0;
                }
            }

            values (j) = 10000.0 * i (0);
        }

        const auto last = tablePointCount - 1;
        lowerSlope[(size_t) d] = (values (1) - values (0)) / (s[1] - s[0]);
        lowerIntercept[(size_t) d] = values (0) - lowerSlope[(size_t) d] * s[0];
        upperSlope[(size_t) d] = (values (last) - values (last - 1)) / (s[(size_t) last] - s[(size_t) last - 1]);
        upperIntercept[(size_t) d] = values (last) - upperSlope[(size_t) d] * s[(size_t) last];

        driveSplines[(size_t) d] = Eigen::SplineFitting<Spline>::Interpolate (values, 2, parameters);
        driveTables[(size_t) d].build (driveSplines[(size_t) d], 1e-4);
    }

    setStompState (savedStompState);
}

template <typename DiodeType, typename ModelType, typename SolverType>
void Model_ts808_body2<DiodeType, ModelType, SolverType>::refreshTickCoefficients() noexcept
{
    // Rows 0 .. 4 x', 5 y, 6 R, 7 p (see tickColumns).
    const Matrix<nn, nx> ga = G * A;
    const double gb = (G * B) (0, 0);
    const double gc = (G * C) (0, 0);

    for (int c = 0; c < nx; ++c)
    {
        for (int r = 0; r < nx; ++r)
            tickColumns[c][r] = A (r, c);

        tickColumns[c][5] = D (0, c);
        tickColumns[c][6] = 0.1 * ga (0, c);
        tickColumns[c][7] = G (0, c);
    }

    for (int r = 0; r < nx; ++r)
    {
        tickColumns[inputColumn][r] = B (r, 0);
        tickColumns[portColumn][r] = C (r, 0);
        tickColumns[constantColumn][r] = 0.0;
    }

    const double lastRows[3][3] = { { E (0, 0), 0.1 * gb, H (0, 0) }, { F (0, 0), 0.0, 0.0 }, { 0.0, 0.5, 0.0 } };
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 3; ++r)
            tickColumns[inputColumn + k][5 + r] = lastRows[k][r];

    sInputScale = 0.1 * H (0, 0);
    portToQ = 0.1 * gc;

    // Lower line, spline spans, upper line; the lines as polynomials in s (lower) and s - 1 (upper).
    const auto d = static_cast<size_t> (driveIndex);
    const FastSpline& table = driveTables[d];
    const double aboveOne = std::nextafter (1.0, 2.0);
    const int lastSpan = FastSpline::spanCount - 1;

    tickPieces[0] = { lowerIntercept[d] * 1e-4, lowerSlope[d] * 1e-4, 0.0, 0.0, 0.0, 0.0, 0.0, -tickRange, 0.0 };

    for (int k = 0; k <= lastSpan; ++k)
    {
        // Spans of a table never built have no knots; they then serve nothing.
        const auto& piece = table.piece (k);
        const double lower = k == 0 ? 0.0 : std::min (piece.lower, aboveOne);
        const double upper = k == lastSpan ? aboveOne : std::min (piece.upper, aboveOne);
        tickPieces[(size_t) k + 1] = { piece.c0, piece.c1, piece.c2, 0.0, 0.0, 0.0, piece.start, lower, upper };
    }

    tickPieces[(size_t) pieceCount - 1] = { (upperSlope[d] + upperIntercept[d]) * 1e-4, upperSlope[d] * 1e-4, 0.0, 0.0, 0.0,
                                            0.0, 1.0, aboveOne, tickRange };

    for (size_t k = 0; k < (size_t) pieceCount; ++k)
    {
        TickPiece& piece = tickPieces[k];
        piece.d0 = portToQ * piece.c0;
        piece.d1 = portToQ * piece.c1;
        piece.d2 = portToQ * piece.c2;

        if (k > 0)
            pieceBoundaries[k - 1] = piece.lower;
    }

    pieceHint = std::clamp (pieceHint, 0, pieceCount - 1);
    forgetCarry();
}

template <typename DiodeType, typename ModelType, typename SolverType>
void Model_ts808_body2<DiodeType, ModelType, SolverType>::lookUpOutsideHint (double s, double base, double q,
                                                                            double& current, double& nextQ) noexcept
{
    if (std::abs (s) < tickRange)
    {
        pieceHint = pieceOf (s);
        evaluatePiece (tickPieces[(size_t) pieceHint], base, q, current, nextQ);
    }
    else
    {
        current = lineOrSplineCurrent (s);
        nextQ = portToQ * current;
    }
}

template <typename DiodeType, typename ModelType, typename SolverType>
int Model_ts808_body2<DiodeType, ModelType, SolverType>::pieceOf (double s) const noexcept
{
    int passed = 0;

    for (const double boundary : pieceBoundaries)
        passed += s >= boundary ? 1 : 0;

    return passed;
}

using ClippingStage = Model_ts808_body2<DualDiode_ext<2, 3>, ModelTraits<65, 1, 0, 1>, SolverTraitsN<5, 1, 1, 1, 1, 14, double>>;

extern template class Model_ts808_body2<DualDiode_ext<2, 3>, ModelTraits<65, 1, 0, 1>, SolverTraitsN<5, 1, 1, 1, 1, 14, double>>;
} // namespace ferrowind

#pragma once

#include "Discretise.h"
#include "DoublePair.h"
#include "NetWeightRecord.h"
#include "NodalStamp.h"
#include "NodePairList.h"
#include "SolverTraits.h"

#include <Eigen/Core>

#include <cmath>
#include <limits>

namespace ferrowind
{
// Names the input buffer's NPN transistor. Its currents come from the port network of
// NNetModelExtreme, so the device itself carries no values.
struct TransistorNPN_tsc
{
};

// The input buffer's network: an NPN emitter follower with 10 kOhm from emitter to ground, its
// base biased from 4.5 V through 510 kOhm, the signal coupled in through 20 nF and 1 kOhm, the
// collector on 9 V, and the emitter coupled out through 1 uF into a 10 kOhm load. Stamped by
// modified nodal analysis and discretised by the nodal DK method (trapezoidal rule) into a
// two-state model with the transistor as a two-port.
//
// Nodal variables: 0 ground, 1 emitter, 2 base, 3 input capacitor / input resistor junction,
// 4 bias supply, 5 output, 6 signal input, 7 collector; 8, 9, 10 the currents of the signal,
// 4.5 V and 9 V sources. Port 0 is the base current (leaves node 2, enters node 1), port 1 the
// collector current (leaves node 7, enters node 1); their voltages are taken across (2, 1) and
// (7, 2).
template <class DeviceType, class ModelType, class SolverType>
class Model_ts808_in
{
public:
    using Device = DeviceType;
    using Model = ModelType;
    using Solver = SolverType;

    // The discretisation of this stage replaces magnitudes below 2^-126 in S^-1 and in the three
    // nodal solutions by 0.
    static constexpr bool flushesTinyValues = true;

    static constexpr int nx = Solver::nx, nu = Solver::nu, nn = Solver::nn, ny = Solver::ny, N = Solver::N;
    static_assert (nx == 2 && nu == 3 && nn == 2 && ny == 1 && N == 11, "the netlist fixes these sizes");

    template <int Rows, int Cols>
    using Matrix = typename Solver::template Matrix<Rows, Cols>;
    template <int Rows>
    using Vector = Matrix<Rows, 1>;

    // Every matrix zero, the component values and node pairs of the netlist, u = (0, 4.5, 9).
    // Stamping is left to the owner (NNetModelExtreme builds the matrices at once).
    explicit Model_ts808_in (double rate) : modelRate (rate)
    {
        G.setZero();
        x.setZero();
        H.setZero();
        u << 0.0, 4.5, 9.0;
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
    }

    // Writes every entry of the stamped inputs for sample rate fs. A conductance g between a and
    // b adds g to [a][a] and [b][b] and subtracts it from [a][b] and [b][a]; a capacitor enters
    // as its companion conductance 2 fs C; a source has 1 where its positive node meets its
    // current variable and -1 where ground does.
    void stamp (double fs) noexcept
    {
        nodal::clearStampedInputs (*this);

        nodal::stampConductance (nodalMatrix, 0, 1, 1.0 / emitterResistance);
        nodal::stampConductance (nodalMatrix, 2, 3, 1.0 / inputResistance);
        nodal::stampConductance (nodalMatrix, 2, 4, 1.0 / biasResistance);
        nodal::stampConductance (nodalMatrix, 0, 5, 1.0 / loadResistance);

        const double capacitances[nx] = { inputCapacitance, outputCapacitance };
        nodal::stampCapacitors (*this, statePairs, capacitances, fs);

        // Sources: signal on node 6 (variable 8), 4.5 V on node 4 (9), 9 V on node 7 (10).
        const int sourceNodes[nu] = { 6, 4, 7 };
        for (int k = 0; k < nu; ++k)
        {
            const int variable = 8 + k;
            nodalMatrix (sourceNodes[k], variable) = nodalMatrix (variable, sourceNodes[k]) = 1.0;
            nodalMatrix (0, variable) = nodalMatrix (variable, 0) = -1.0;
            inputIncidence (variable, k) = 1.0;
        }

        // Both transistor currents leave the network at their own terminal and return at the emitter.
        portIncidence (1, 0) = 1.0;
        portIncidence (2, 0) = -1.0;
        portIncidence (1, 1) = 1.0;
        portIncidence (7, 1) = -1.0;
    }

    // Stamps for fs and discretises: A to K then belong to fs.
    void rebuildMatrices (double fs)
    {
        stamp (fs);
        discretise (*this, statePairs, nonlinearPairs, outputPairs);
    }

    // DK state-space block (see discretise); p, i and y are recomputed by every step.
    Matrix<nn, nx> G;
    Vector<nx> x;   // capacitor history currents, amperes
    Matrix<nn, nu> H;
    Vector<nu> u;   // signal, 4.5 V, 9 V
    Matrix<ny, nx> D;
    Matrix<ny, nu> E;
    Matrix<ny, nn> F;
    Matrix<nx, nx> A;
    Matrix<nx, nu> B;
    Matrix<nx, nn> C;
    Matrix<nn, nn> K;   // port voltages v = p + K i; not read per sample

    // Stamped description of the network.
    Matrix<N, N> nodalMatrix;
    Matrix<N, nx> stateIncidence;
    Matrix<N, nu> inputIncidence;
    Matrix<N, nn> portIncidence;
    Matrix<nx, nx> companionDiagonal;
    Matrix<nx, nx> negIdentity;
    nodePairList statePairs { { 3, 6 }, { 5, 1 } };     // input capacitor, output capacitor
    nodePairList nonlinearPairs { { 2, 1 }, { 7, 2 } }; // base-emitter, collector-base
    nodePairList outputPairs { { 5, 0 } };
    double modelRate; // Hz, the rate the matrices were built for

    // Components, ohms and farads.
    double emitterResistance = 10000.0;
    double inputResistance = 1000.0;
    double biasResistance = 510000.0;
    double loadResistance = 10000.0;
    double inputCapacitance = 2e-8;
    double outputCapacitance = 1e-6;
};

namespace detail
{
// "MODEL NOT FOUNDED IN HASH (Extreme)" and a newline on standard output, flushed.
void writeMissingNetWeightsLine();
} // namespace detail

// A DK-method stage whose nonlinear device is replaced by a fixed neural network: instead of
// iterating on the device equations, each sample feeds the port prediction p, clamped to the
// box the network was trained on, through one hidden layer of softsign units to the port
// currents. The record's input normalisation and output range are folded into the weights when
// it is loaded, so per sample:
//
//   p = clamp (G x + H u, portMin, portMax)
//   h = softsign (foldedHiddenWeights p + foldedHiddenBias),   softsign (a) = a / (1 + |a|)
//   i = clamp (netOutputWeights h + netOutputBias, -1, 1) * outputScale + outputOffset
//   y = D x + E u + F i;   x <- A x + B u + C i
//
// Both outputs share the hidden layer. No transcendental function, no iteration, no allocation.
template <class Circuit, unsigned outputs, unsigned hidden>
class NNetModelExtreme : public Circuit
{
public:
    using Circuit::nn;
    using Circuit::nu;
    using Circuit::nx;
    static_assert (nn == 2 && outputs == 2 && hidden == 4, "the weight records fix these shapes");
    static_assert (nx == 2 && nu == 3, "the per-sample layout is that of the input buffer's network");
    static_assert (nn == (int) netWeightRecord::inputCount && outputs == netWeightRecord::outputCount
                       && hidden == netWeightRecord::hiddenCount,
                   "the record layout and the network agree");

    using Ports = Eigen::Matrix<double, nn, 1>;
    using Hidden = Eigen::Matrix<double, (int) hidden, 1>;
    using Outputs = Eigen::Matrix<double, (int) outputs, 1>;

    // Stamped and discretised at the construction rate and at the default operating point; every
    // network field zero, so until a record is loaded the currents are (0, 0).
    explicit NNetModelExtreme (double rate) : Circuit (rate)
    {
        foldedHiddenWeights.setZero();
        netOutputWeights.setZero();
        foldedHiddenBias.setZero();
        netOutputBias.setZero();
        outputOffset.setZero();
        outputScale.setZero();
        portMin.setZero();
        portMax.setZero();
        rebuildMatrices (rate);
        applyDefaultOperatingPoint();
    }

    // Stamps for fs and discretises, as the circuit does, and derives the tick's coefficients.
    void rebuildMatrices (double fs)
    {
        Circuit::rebuildMatrices (fs);
        refreshTickTerms();
    }

    // Moves this stage to a model rate (new matrices and the default operating point) unless it
    // is there already, and re-tabulates the following stage of the chain if it runs at another
    // rate. A NaN on either side of a comparison changes nothing on that side.
    template <class FollowingStage>
    void setModelRate (double rate, FollowingStage& following)
    {
        if (! (rate == this->modelRate || std::isnan (rate) || std::isnan (this->modelRate)))
        {
            this->modelRate = rate;
            rebuildMatrices (rate);
            applyDefaultOperatingPoint();
        }

        if (rate != following.modelRate && ! std::isnan (rate) && ! std::isnan (following.modelRate))
        {
            following.modelRate = rate;
            following.tabulateNonlinearity();
            following.zeroSampleState();
        }
    }

    // Loads a weight record and folds its normalisation into the run-time fields:
    //   foldedHiddenWeights = H W,   foldedHiddenBias = b - H W mu
    //   outputScale = (outputMax - outputMin) / 2,   outputOffset = outputMin + outputScale
    // then x := the record's defaultState. A null record (no record for the rate) only writes
    // the diagnostic line and keeps everything, weights and state, as it was; so does a record
    // whose counts differ from the fixed shapes, without the line.
    void loadNetWeights (const char* record)
    {
        if (record == nullptr)
        {
            detail::writeMissingNetWeightsLine();
            return;
        }

        NetWeightSet& set = parsedRecord.weightSet;

        if (! set.parse (record))
            return;

        const NetInputTransform& transform = parsedRecord.inputTransform;
        const NetOutputRange& range = parsedRecord.outputRange;

        // The hidden layer is shared; the record carries it in both output blocks.
        Eigen::Matrix<double, (int) hidden, nn> weights = set.hiddenWeights[0];
        Hidden bias = set.hiddenBias[0];
        const Eigen::Matrix<double, (int) hidden, nn> product = weights * transform.whitening;
        const Hidden shift = product * transform.inputMean;
        bias -= shift;
        weights = product;

        for (int k = 0; k < (int) outputs; ++k)
        {
            outputScale (k) = (range.outputMax (k) - range.outputMin (k)) * 0.5;
            outputOffset (k) = range.outputMin (k) + outputScale (k);
            netOutputWeights.row (k) = set.outputWeights[(size_t) k];
            netOutputBias (k) = set.outputBias[(size_t) k] (0, 0);
        }

        foldedHiddenWeights = weights;
        foldedHiddenBias = bias;
        portMin = transform.inputMin;
        portMax = transform.inputMax;
        defaultState = transform.defaultState;
        this->x = defaultState;
        refreshTickTerms();
    }

    // The circuit's bias point, with the states in proportion to the model rate:
    //   x = (modelRate / 176400) (0.0236506, -1.04401),   u = (0, 4.5, 9)
    void applyDefaultOperatingPoint() noexcept
    {
        // 1 / 176400 as a double, multiplied into the rate first.
        const double rateScale = this->modelRate * 5.668934240362812e-6;
        this->x (0) = rateScale * 0.0236506;
        this->x (1) = rateScale * -1.04401;
        this->u << 0.0, 4.5, 9.0;
        refreshTickTerms();
    }

    // The second channel's share of a load: the run-time network and the kept defaultState of
    // `source`, then x := that defaultState. The parsed record copy stays as it is.
    void copyNetworkFrom (const NNetModelExtreme& source)
    {
        foldedHiddenWeights = source.foldedHiddenWeights;
        netOutputWeights = source.netOutputWeights;
        foldedHiddenBias = source.foldedHiddenBias;
        netOutputBias = source.netOutputBias;
        outputOffset = source.outputOffset;
        outputScale = source.outputScale;
        defaultState = source.defaultState;
        portMin = source.portMin;
        portMax = source.portMax;
        this->x = defaultState;
        refreshTickTerms();
    }

    // The network's port currents at a port prediction, clamped first. Lower bound first in both
    // clamps, so a NaN prediction takes portMin and a NaN output -1: the currents stay finite.
    Ports portCurrents (Ports p) const noexcept
    {
        for (int k = 0; k < nn; ++k)
        {
            if (! (p (k) > portMin (k)))
                p (k) = portMin (k);
            if (! (p (k) < portMax (k)))
                p (k) = portMax (k);
        }

        const Hidden a = foldedHiddenWeights * p + foldedHiddenBias;
        const Hidden h = a.array() / (1.0 + a.array().abs());
        Outputs o = netOutputWeights * h + netOutputBias;

        for (int k = 0; k < (int) outputs; ++k)
        {
            if (! (o (k) > -1.0))
                o (k) = -1.0;
            if (! (o (k) < 1.0))
                o (k) = 1.0;
        }

        return o.cwiseProduct (outputScale) + outputOffset;
    }

    //   p = G x + H u;  i = net (p);  y = D x + E u + F i;  x <- A x + B u + C i
    //
    // Each sample's hidden layer waits for the previous sample's: h -> o -> i -> x -> p -> a -> h.
    // While neither clamp acts, the linear part of that loop folds into one product: with the
    // source terms and biases gathered in constants, o = V h + c, and i = scale o + offset,
    //
    //   a' = W (G x' + H u') + b = R + W H0 u0' + P h,   P = W G C diag (scale) V,
    //   R = W G A x + W G B0 u0 + const,
    //
    // so R and P h are formed beside this sample's output and the next sample adds its input
    // term before the softsign. The carried R and P h hold only for the x they were made from
    // and for unclamped outputs; a tick that finds x or the sources written from outside, or p
    // outside the clamp box, computes a from the clamped p as the formulas read. The outputs of
    // a clamped component are constants, so loud passages break the loop instead of lengthening it.
    FERROWIND_ALWAYS_INLINE double tick (double signal) noexcept
    {
        using namespace simd;
        this->u (0) = signal;

        const Pair x01 = loadUnaligned (this->x.data());
        const Pair sources = loadUnaligned (this->u.data() + 1);

        if (equalLanes (sources, load (terms.sourceSnapshot)) != bothLanes)
            refreshTickTerms();

        // The hidden layer comes first in the code as in the dependencies: it is the loop that
        // sets the pace, and the products below fill the time its divisions take.
        const bool carried = equalLanes (x01, load (carry.state)) == bothLanes;
        const Pair bx0 = broadcastLow (x01), bx1 = broadcastHigh (x01), bu = broadcast (signal);
        const auto fromState = [&] (int r)
        {
            return (load (terms.fromState[0][r]) * bx0 + load (terms.fromState[1][r]) * bx1)
                 + (load (terms.fromState[2][r]) * bu + load (terms.fromState[3][r]));
        };

        const Pair ports = fromState (0);
        const int portsInside = insideLanes (ports, load (terms.portMin), load (terms.portMax));
        Pair a01, a23;

        if (carried && portsInside == bothLanes)
        {
            a01 = (load (carry.ahead[0]) + load (terms.hiddenFromInput[0]) * bu) + load (carry.ahead[2]);
            a23 = (load (carry.ahead[1]) + load (terms.hiddenFromInput[1]) * bu) + load (carry.ahead[3]);
        }
        else
        {
            hiddenFromPorts (ports, portsInside, a01, a23);
        }

        const Pair one = broadcast (1.0);
        const Pair h01 = a01 / (one + abs (a01));
        const Pair h23 = a23 / (one + abs (a23));

        // x' and y keep the sums of the formulas, sources included: a constant folded from them
        // would round the same way every sample, and the slow bias states would integrate that.
        const Pair bs1 = broadcastLow (sources), bs2 = broadcastHigh (sources);
        const auto linearPart = [&] (int r)
        {
            return (load (terms.fromState[0][r]) * bx0 + load (terms.fromState[1][r]) * bx1)
                 + ((load (terms.fromState[2][r]) * bu + load (terms.fromSources[0][r - 1]) * bs1)
                    + load (terms.fromSources[1][r - 1]) * bs2);
        };
        const Pair nextWithoutNetwork = linearPart (1);
        const Pair outputWithoutNetwork = linearPart (2);
        store (carry.ahead[0], fromState (3));
        store (carry.ahead[1], fromState (4));

        const Pair bh0 = broadcastLow (h01), bh1 = broadcastHigh (h01), bh2 = broadcastLow (h23), bh3 = broadcastHigh (h23);
        const auto fromHidden = [&] (int r)
        {
            return (load (terms.fromHidden[0][r]) * bh0 + load (terms.fromHidden[1][r]) * bh1)
                 + (load (terms.fromHidden[2][r]) * bh2 + load (terms.fromHidden[3][r]) * bh3);
        };

        store (carry.ahead[2], fromHidden (1));
        store (carry.ahead[3], fromHidden (2));

        Pair netOutputs = fromHidden (0) + load (terms.netOutputBias);
        const int outputsInside = insideLanes (netOutputs, broadcast (-1.0), one);

        if (outputsInside != bothLanes)
            netOutputs = clampedNetOutputs (netOutputs, outputsInside);

        // i = o scale + offset
        const Pair currents = netOutputs * load (terms.outputScale) + load (terms.outputOffset);
        const Pair bo0 = broadcastLow (currents), bo1 = broadcastHigh (currents);
        const Pair next = nextWithoutNetwork + (load (terms.fromOutputs[0][0]) * bo0 + load (terms.fromOutputs[1][0]) * bo1);
        const Pair output = outputWithoutNetwork + (load (terms.fromOutputs[0][1]) * bo0 + load (terms.fromOutputs[1][1]) * bo1);

        storeUnaligned (this->x.data(), next);
        store (carry.state, next);

        if (outputsInside != bothLanes)
            forgetCarry();

        return low (output);
    }

    // Run-time network, written by loadNetWeights or copyNetworkFrom.
    Eigen::Matrix<double, (int) hidden, nn> foldedHiddenWeights;
    Eigen::Matrix<double, (int) outputs, (int) hidden> netOutputWeights; // row k: port current k
    Hidden foldedHiddenBias;
    Outputs netOutputBias;
    Outputs outputOffset; // amperes at network output 0
    Outputs outputScale;  // amperes per unit of network output
    Eigen::VectorXd defaultState = Eigen::VectorXd::Zero (nx); // the last record's operating point
    ParsedNetWeights parsedRecord;                              // the last record loaded, parsed
    Ports portMin, portMax;                                     // clamp box of p, volts

private:
    // Row pairs of the products of x0, x1, u0 and a constant: p, x' (without the network's
    // share), (y, 0) (likewise), and R in two pairs. The rows of x' and y take the sources
    // through fromSources instead of the constant column, which is zero there.
    static constexpr int stateRowPairs = 5;

    // Everything the tick reads, derived from the matrices, the network and the two source
    // voltages u1 and u2 (the values in sourceSnapshot) by refreshTickTerms.
    struct alignas (16) TickTerms
    {
        double fromState[4][stateRowPairs][2];      // columns x0, x1, u0, constant
        double hiddenFromInput[2][2];              // W H0, for a' = R + W H0 u0' + P h
        double fromHidden[4][3][2];                // columns h0 .. h3; rows o, then P h in two pairs
        double netOutputBias[2];
        double fromOutputs[2][2][2];               // columns i0, i1 (C, F); rows x', (y, 0)
        double fromSources[2][2][2];               // columns u1, u2 (B, E); rows x', (y, 0)
        double outputScale[2], outputOffset[2];
        double hiddenWeights[2][2][2];             // columns p0, p1 of W, in two pairs
        double hiddenBias[2][2];
        double portMin[2], portMax[2];
        double portLowClamp[2];                    // what a p at or below portMin becomes
        double sourceSnapshot[2];
    };

    // What the last tick left for the next: the x it wrote, then R and P h.
    struct alignas (16) TickCarry
    {
        double state[2];
        double ahead[4][2];
    };

    // Rebuilds terms from the fields they derive from (x and u1, u2 as they stand) and drops
    // the carry. Every writer of the matrices, the network or the sources calls it.
    void refreshTickTerms() noexcept;

    void forgetCarry() noexcept { carry.state[0] = std::numeric_limits<double>::quiet_NaN(); }

    // a = W clamp (p) + b. A clamped component is replaced by a constant by branching on the
    // clamp, not by a min and max of p, so that the hidden layer does not wait for p.
    void hiddenFromPorts (simd::Pair ports, int inside, simd::Pair& a01, simd::Pair& a23) const noexcept;

    // Each network output clamped to [-1, 1], lower bound first; a clamped one becomes a constant.
    static simd::Pair clampedNetOutputs (simd::Pair values, int inside) noexcept;

    TickTerms terms {};
    TickCarry carry { { std::numeric_limits<double>::quiet_NaN(), 0.0 }, {} };
};

template <class Circuit, unsigned outputs, unsigned hidden>
void NNetModelExtreme<Circuit, outputs, hidden>::refreshTickTerms() noexcept
{
    using M22 = Eigen::Matrix<double, 2, 2>;
    using M42 = Eigen::Matrix<double, 4, 2>;
    using V2 = Eigen::Vector2d;
    using V4 = Eigen::Vector4d;

    const auto& A = this->A;
    const auto& B = this->B;
    const auto& C = this->C;
    const auto& D = this->D;
    const auto& E = this->E;
    const auto& F = this->F;
    const auto& G = this->G;
    const auto& H = this->H;
    const M42& W = foldedHiddenWeights;
    const double u1 = this->u (1), u2 = this->u (2);

    // With the sources held: p = G x + H0 u0 + hc and x' = A x + B0 u0 + xc + C' o, with
    // C' = C diag (scale); the tick itself forms x' and y from the unfolded sums.
    const V2 hc = H.col (1) * u1 + H.col (2) * u2;
    const V2 xc = B.col (1) * u1 + B.col (2) * u2 + C * outputOffset;
    const M22 cScaled = C * outputScale.asDiagonal();

    // R = W G A x + W G B0 u0 + rc and P = W G C' V, with o = V h + c.
    const M42 wg = W * G;
    const M42 wga = wg * A;
    const V4 wgb = wg * B.col (0);
    const V4 rc = wg * (xc + cScaled * netOutputBias) + W * hc + foldedHiddenBias;
    const Eigen::Matrix4d ahead = wg * cScaled * netOutputWeights;
    const V4 wh = W * H.col (0);

    const auto put = [] (double (&pair)[2], double low, double high)
    {
        pair[0] = low;
        pair[1] = high;
    };

    for (int c = 0; c < 2; ++c)
    {
        put (terms.fromState[c][0], G (0, c), G (1, c));
        put (terms.fromState[c][1], A (0, c), A (1, c));
        put (terms.fromState[c][2], D (0, c), 0.0);
        put (terms.fromState[c][3], wga (0, c), wga (1, c));
        put (terms.fromState[c][4], wga (2, c), wga (3, c));
    }

    put (terms.fromState[2][0], H (0, 0), H (1, 0));
    put (terms.fromState[2][1], B (0, 0), B (1, 0));
    put (terms.fromState[2][2], E (0, 0), 0.0);
    put (terms.fromState[2][3], wgb (0), wgb (1));
    put (terms.fromState[2][4], wgb (2), wgb (3));
    put (terms.fromState[3][0], hc (0), hc (1));
    put (terms.fromState[3][3], rc (0), rc (1));
    put (terms.fromState[3][4], rc (2), rc (3));

    put (terms.hiddenFromInput[0], wh (0), wh (1));
    put (terms.hiddenFromInput[1], wh (2), wh (3));

    for (int j = 0; j < 4; ++j)
    {
        put (terms.fromHidden[j][0], netOutputWeights (0, j), netOutputWeights (1, j));
        put (terms.fromHidden[j][1], ahead (0, j), ahead (1, j));
        put (terms.fromHidden[j][2], ahead (2, j), ahead (3, j));
    }

    put (terms.netOutputBias, netOutputBias (0), netOutputBias (1));
    put (terms.outputScale, outputScale (0), outputScale (1));
    put (terms.outputOffset, outputOffset (0), outputOffset (1));

    for (int k = 0; k < 2; ++k)
    {
        put (terms.fromOutputs[k][0], C (0, k), C (1, k));
        put (terms.fromOutputs[k][1], F (0, k), 0.0);
        put (terms.fromSources[k][0], B (0, k + 1), B (1, k + 1));
        put (terms.fromSources[k][1], E (0, k + 1), 0.0);
        put (terms.hiddenWeights[k][0], W (0, k), W (1, k));
        put (terms.hiddenWeights[k][1], W (2, k), W (3, k));
    }

    put (terms.hiddenBias[0], foldedHiddenBias (0), foldedHiddenBias (1));
    put (terms.hiddenBias[1], foldedHiddenBias (2), foldedHiddenBias (3));

    for (int k = 0; k < 2; ++k)
    {
        terms.portMin[k] = portMin (k);
        terms.portMax[k] = portMax (k);
        // Below the box (or NaN) p takes portMin, unless that is not below portMax.
        terms.portLowClamp[k] = portMin (k) < portMax (k) ? portMin (k) : portMax (k);
    }

    put (terms.sourceSnapshot, u1, u2);
    forgetCarry();
}

template <class Circuit, unsigned outputs, unsigned hidden>
void NNetModelExtreme<Circuit, outputs, hidden>::hiddenFromPorts (simd::Pair ports, int inside, simd::Pair& a01,
                                                                  simd::Pair& a23) const noexcept
{
    using namespace simd;
    double clamped[2] = { low (ports), high (ports) };

    for (int k = 0; k < 2; ++k)
    {
        if ((inside & (1 << k)) == 0)
            clamped[k] = clamped[k] > terms.portMin[k] ? terms.portMax[k] : terms.portLowClamp[k];
    }

    const Pair p0 = broadcast (clamped[0]), p1 = broadcast (clamped[1]);
    a01 = (load (terms.hiddenWeights[0][0]) * p0 + load (terms.hiddenWeights[1][0]) * p1) + load (terms.hiddenBias[0]);
    a23 = (load (terms.hiddenWeights[0][1]) * p0 + load (terms.hiddenWeights[1][1]) * p1) + load (terms.hiddenBias[1]);
}

template <class Circuit, unsigned outputs, unsigned hidden>
simd::Pair NNetModelExtreme<Circuit, outputs, hidden>::clampedNetOutputs (simd::Pair values, int inside) noexcept
{
    double clamped[2] = { simd::low (values), simd::high (values) };

    for (int k = 0; k < 2; ++k)
    {
        if ((inside & (1 << k)) == 0)
            clamped[k] = clamped[k] > -1.0 ? 1.0 : -1.0;
    }

    return simd::pair (clamped[0], clamped[1]);
}

// The product's input stage.
using InputStage = NNetModelExtreme<Model_ts808_in<TransistorNPN_tsc, ModelTraits<33, 1, 2, 3>,
                                                   SolverTraitsN<2, 3, 2, 2, 1, 11, double>>,
                                    2, 4>;
} // namespace ferrowind

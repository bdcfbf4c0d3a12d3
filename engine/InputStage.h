#pragma once

#include "Discretise.h"
#include "NetWeightRecord.h"
#include "NodePairList.h"
#include "SolverTraits.h"

#include <Eigen/Core>

#include <cmath>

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
        nodalMatrix.setZero();
        stateIncidence.setZero();
        inputIncidence.setZero();
        portIncidence.setZero();
        companionDiagonal.setZero();
        negIdentity = -Matrix<nx, nx>::Identity();

        auto conductance = [this] (int a, int b, double g)
        {
            nodalMatrix (a, a) += g;
            nodalMatrix (b, b) += g;
            nodalMatrix (a, b) -= g;
            nodalMatrix (b, a) -= g;
        };

        const double gInput = 2.0 * fs * inputCapacitance;
        const double gOutput = 2.0 * fs * outputCapacitance;

        conductance (0, 1, 1.0 / emitterResistance);
        conductance (2, 3, 1.0 / inputResistance);
        conductance (2, 4, 1.0 / biasResistance);
        conductance (0, 5, 1.0 / loadResistance);
        conductance (3, 6, gInput);
        conductance (1, 5, gOutput);

        // Sources: signal on node 6 (variable 8), 4.5 V on node 4 (9), 9 V on node 7 (10).
        const int sourceNodes[nu] = { 6, 4, 7 };
        for (int k = 0; k < nu; ++k)
        {
            const int variable = 8 + k;
            nodalMatrix (sourceNodes[k], variable) = nodalMatrix (variable, sourceNodes[k]) = 1.0;
            nodalMatrix (0, variable) = nodalMatrix (variable, 0) = -1.0;
            inputIncidence (variable, k) = 1.0;
        }

        // Each state is its capacitor's history current, injected along its node pair.
        for (int k = 0; k < nx; ++k)
        {
            stateIncidence (statePairs[(size_t) k].first, k) = 1.0;
            stateIncidence (statePairs[(size_t) k].second, k) = -1.0;
        }

        // Both transistor currents leave the network at their own terminal and return at the emitter.
        portIncidence (1, 0) = 1.0;
        portIncidence (2, 0) = -1.0;
        portIncidence (1, 1) = 1.0;
        portIncidence (7, 1) = -1.0;

        // The state update x <- 2 Gc v - x needs twice each companion conductance.
        companionDiagonal (0, 0) = gInput + gInput;
        companionDiagonal (1, 1) = gOutput + gOutput;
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
    using Circuit::nx;
    static_assert (nn == 2 && outputs == 2 && hidden == 4, "the weight records fix these shapes");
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
        this->rebuildMatrices (rate);
        applyDefaultOperatingPoint();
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
            this->rebuildMatrices (rate);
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
    double tick (double signal) noexcept
    {
        this->u (0) = signal;
        const Ports i = portCurrents (this->G * this->x + this->H * this->u);
        const double y = (this->D * this->x + this->E * this->u + this->F * i) (0);
        const typename Circuit::template Vector<nx> next = this->A * this->x + this->B * this->u + this->C * i;
        this->x = next;
        return y;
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
};

// The product's input stage.
using InputStage = NNetModelExtreme<Model_ts808_in<TransistorNPN_tsc, ModelTraits<33, 1, 2, 3>,
                                                   SolverTraitsN<2, 3, 2, 2, 1, 11, double>>,
                                    2, 4>;
} // namespace ferrowind

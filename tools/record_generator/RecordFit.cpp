/*
 * Turns the given 88200 Hz record into one for another model rate and checks the result. Sample
 * points come from two sources, a grid over the record's band and a simulation of the stage
 * playing phrases; both depend only on the given record, so one set serves every rate. The move
 * shifts each point by the change in K times its current, derives a new normalisation from the
 * shifted grid, and refits the 22 network parameters with Eigen's Levenberg-Marquardt solver. The
 * normalisation and box have to be settled before the fit, because every fit input is clamped and
 * whitened with them. The checks then load the finished record into a stage and compare it with
 * the given one.
 */
#include "RecordFit.h"

#include "GivenRecord.h"

#include <engine/InputStage.h>

#include <Eigen/Eigenvalues>
#include <Eigen/LU>
#include <unsupported/Eigen/NonLinearOptimization>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace ferrowind::recordgen
{
namespace
{
using Vec2 = Eigen::Vector2d;
using Mat2 = Eigen::Matrix2d;
using Params = Eigen::VectorXd;

constexpr int hiddenCount = (int) netWeightRecord::hiddenCount;
// Eight hidden weights, four hidden biases, and four weights plus a bias for each of the two
// outputs: 22 in total. The literal offsets in Network and NetworkFit::df follow this layout and
// must change with it.
constexpr int parameterCount = 8 + 4 + 2 * (4 + 1);

// Passes the record through its packed bytes, so a stage built here runs on what a written record
// holds. The loader gets a pointer without a length, so the buffer must be a complete encoded
// record.
InputStage stageWithRecord (const netWeightRecord& record, double modelRate)
{
    InputStage stage (modelRate);
    const auto bytes = encodeNetWeightRecord (record);
    stage.loadNetWeights (reinterpret_cast<const char*> (bytes.data()));
    return stage;
}

Vec2 vec (const std::array<double, 2>& a) { return { a[0], a[1] }; }

// Row by row, as the record stores it.
Mat2 mat (const std::array<double, 4>& a)
{
    Mat2 m;
    // Eigen's comma initialiser fills row by row although the matrix is stored column by column,
    // so a[1] lands at (0, 1).
    m << a[0], a[1], a[2], a[3];
    return m;
}

std::array<double, 2> arr (const Vec2& v) { return { v (0), v (1) }; }
// The exact inverse of mat: reading the elements by index keeps the record's row order, which
// copying m.data() would transpose.
std::array<double, 4> arr (const Mat2& m) { return { m (0, 0), m (0, 1), m (1, 0), m (1, 1) }; }

Vec2 clampToBox (Vec2 p, const Vec2& lower, const Vec2& upper)
{
    for (int k = 0; k < 2; ++k)
    {
        // The negated comparison also catches NaN, which fails every comparison and so becomes the
        // lower bound.
        if (! (p (k) > lower (k)))
            p (k) = lower (k);
        if (! (p (k) < upper (k)))
            p (k) = upper (k);
    }
    return p;
}

// A plucked phrase: decaying harmonics per note and a short pick transient, scaled so that its
// largest magnitude is `peak` volts.
std::vector<double> pluckedPhrase (double sampleRate, double seconds, double peak)
{
    static constexpr double notes[] = { 82.41, 123.47, 164.81, 220.0, 293.66, 392.0, 146.83, 98.0 };
    constexpr double twoPi = 6.283185307179586;
    // At 88200 Hz, 1.2 s is 105840 samples and a note is 13230, so each of the eight notes sounds
    // exactly once.
    const int total = (int) (sampleRate * seconds);
    const int noteLength = (int) (sampleRate * 0.15);
    std::vector<double> out ((size_t) total);
    // The generator starts from the same seed on each call, so the phrase, and with it the fitted
    // record, is repeatable.
    std::uint32_t noise = 0x2545f491u;
    double largest = 0.0;

    for (int n = 0; n < total; ++n)
    {
        const double f = notes[(n / noteLength) % 8];
        const double t = (n % noteLength) / sampleRate;
        double v = 0.0;

        for (int h = 1; h <= 10; ++h)
            v += std::exp (-t * (2.0 + 3.0 * h)) * std::sin (twoPi * f * h * t + 0.3 * h) / h;

        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The top 24 bits
        // divided by 2^24 and shifted give [-0.5, 0.5), so the pick adds at most 0.125 before
        // scaling and fades with a time constant of about 3.3 ms.
        noise = noise * 1664525u + 1013904223u;
        v += 0.25 * ((noise >> 8) / 16777216.0 - 0.5) * std::exp (-t * 300.0);
        out[(size_t) n] = v;
        largest = std::max (largest, std::abs (v));
    }

    // Scaling needs a second pass, because the largest magnitude is known only after the last
    // sample.
    for (double& v : out)
        v *= peak / largest;

    return out;
}

// The parameters of a record's network: the shared hidden layer in whitened coordinates and the
// two outputs, laid out [hidden weights (4 x 2, column by column) | hidden bias | output 0
// weights | output 0 bias | output 1 weights | output 1 bias].
struct Network
{
    Eigen::Matrix<double, 4, 2> hiddenWeights;
    Eigen::Vector4d hiddenBias;
    Eigen::Matrix<double, 2, 4> outputWeights;
    Vec2 outputBias;

    // Offsets: hidden weights 0 to 7, hidden bias 8 to 11, output 0 weights 12 to 15 with bias 16,
    // output 1 weights 17 to 20 with bias 21. The map reads column by column, so theta[0..3] act
    // on z(0) and theta[4..7] on z(1).
    static Network fromParams (const Params& theta)
    {
        Network n;
        n.hiddenWeights = Eigen::Map<const Eigen::Matrix<double, 4, 2>> (theta.data());
        n.hiddenBias = theta.segment<4> (8);
        for (int k = 0; k < 2; ++k)
        {
            n.outputWeights.row (k) = theta.segment<4> (12 + 5 * k).transpose();
            n.outputBias (k) = theta (16 + 5 * k);
        }
        return n;
    }

    // Mirrors fromParams index for index; a change to one layout needs the same change in the
    // other and in the Jacobian columns.
    Params toParams() const
    {
        Params theta (parameterCount);
        Eigen::Map<Eigen::Matrix<double, 4, 2>> (theta.data()) = hiddenWeights;
        theta.segment<4> (8) = hiddenBias;
        for (int k = 0; k < 2; ++k)
        {
            theta.segment<4> (12 + 5 * k) = outputWeights.row (k).transpose();
            theta (16 + 5 * k) = outputBias (k);
        }
        return theta;
    }

    // The outputs before their clamp to [-1, 1].
    Vec2 rawOutputs (const Vec2& z) const
    {
        const Eigen::Vector4d a = hiddenWeights * z + hiddenBias;
        // Softsign keeps each hidden value strictly inside (-1, 1): a = 3 gives 0.75 and a = -1
        // gives -0.5.
        const Eigen::Vector4d h = a.array() / (1.0 + a.array().abs());
        return outputWeights * h + outputBias;
    }
};

// Least squares over the network outputs in [-1, 1] units. A target on a clamp bound is met by
// any raw output beyond that bound, so such a residual is zero there.
struct NetworkFit
{
    std::vector<Vec2> inputs;  // whitened port predictions
    std::vector<Vec2> targets; // network outputs of the moved function
    // One entry per input, multiplied into the residual before squaring, so a weight of 3 counts
    // as nine points of weight 1.
    std::vector<double> weights;

    // Two residuals per point. Eigen's solver sizes its vectors from this and rejects a problem
    // with fewer residuals than parameters, so a fit needs at least 11 points.
    int values() const { return (int) (2 * inputs.size()); }

    static bool metByClamp (double target, double raw)
    {
        // The margin absorbs rounding in the normalised targets, so one that lands a few 1e-16
        // inside the bound still counts as on it. With target 1, a raw output of 1.7 costs
        // nothing, while 0.9 leaves a residual of -0.1 times the weight.
        constexpr double bound = 1.0 - 1e-12;
        return (target <= -bound && raw <= -1.0) || (target >= bound && raw >= 1.0);
    }

    int operator() (const Params& theta, Eigen::VectorXd& residuals) const
    {
        const Network net = Network::fromParams (theta);
        for (size_t n = 0; n < inputs.size(); ++n)
        {
            const Vec2 o = net.rawOutputs (inputs[n]);
            for (int k = 0; k < 2; ++k)
                residuals ((Eigen::Index) (2 * n + (size_t) k)) =
                    metByClamp (targets[n] (k), o (k)) ? 0.0 : weights[n] * (o (k) - targets[n] (k));
        }
        // Zero tells the solver to go on; a negative value would stop the fit.
        return 0;
    }

    //   o_k = sum_i w_ki h_i + c_k,   h_i = a_i / (1 + |a_i|),   a_i = sum_j H_ij z_j + b_i
    //   do_k/dw_ki = h_i,   do_k/dc_k = 1,   do_k/db_i = w_ki / (1 + |a_i|)^2,   do_k/dH_ij = do_k/db_i z_j
    int df (const Params& theta, Eigen::MatrixXd& jacobian) const
    {
        const Network net = Network::fromParams (theta);
        // The loop writes only the columns of a row's own output and skips rows met by the clamp,
        // so whatever the matrix held before has to be cleared first.
        jacobian.setZero();

        for (size_t n = 0; n < inputs.size(); ++n)
        {
            const Vec2& z = inputs[n];
            const Eigen::Vector4d a = net.hiddenWeights * z + net.hiddenBias;
            const Eigen::Vector4d h = a.array() / (1.0 + a.array().abs());
            const Eigen::Vector4d slope = (1.0 + a.array().abs()).square().inverse();
            const Vec2 o = net.outputWeights * h + net.outputBias;

            for (int k = 0; k < 2; ++k)
            {
                // This must be the same test as in the residuals: there the residual is held at
                // zero, so its derivatives are zero too. A mismatch would steer the solver with a
                // wrong gradient.
                if (metByClamp (targets[n] (k), o (k)))
                    continue;

                const auto row = (Eigen::Index) (2 * n + (size_t) k);
                const double w = weights[n];

                for (int i = 0; i < hiddenCount; ++i)
                {
                    const double dBias = net.outputWeights (k, i) * slope (i);
                    jacobian (row, i) = w * dBias * z (0);
                    jacobian (row, 4 + i) = w * dBias * z (1);
                    jacobian (row, 8 + i) = w * dBias;
                    // An output depends on its own weights only. For k = 1 these are columns 17 to
                    // 20, and columns 12 to 16 of that row stay zero.
                    jacobian (row, 12 + 5 * k + i) = w * h (i);
                }
                jacobian (row, 16 + 5 * k) = w;
            }
        }
        return 0;
    }
};

struct ErrorSummary
{
    double rms[2] {};
    double maxError[2] {};
};

// Errors of the clamped outputs in full-scale units: an output unit is half the full scale.
ErrorSummary fitErrors (const NetworkFit& fit, const Params& theta, size_t sampleCount)
{
    const Network net = Network::fromParams (theta);
    ErrorSummary e;
    double sum[2] {};

    // moveRecord appends its two heavily weighted anchor points after the ordinary samples and
    // passes the count without them, so they don't enter these figures. The fit weights are not
    // applied either. The count must not be zero, since the mean square divides by it.
    for (size_t n = 0; n < sampleCount; ++n)
    {
        const Vec2 o = net.rawOutputs (fit.inputs[n]).cwiseMax (-1.0).cwiseMin (1.0);
        for (int k = 0; k < 2; ++k)
        {
            const double error = 0.5 * std::abs (o (k) - fit.targets[n] (k));
            sum[k] += error * error;
            e.maxError[k] = std::max (e.maxError[k], error);
        }
    }

    for (int k = 0; k < 2; ++k)
        e.rms[k] = std::sqrt (sum[k] / (double) sampleCount);

    return e;
}
} // namespace

BandPoints bandPoints (const netWeightRecord& given)
{
    constexpr int steps = 41;
    constexpr double reach = 4.0;
    const Mat2 unwhitening = mat (given.unwhitening);
    const Vec2 mean = vec (given.inputMean);
    BandPoints band;

    for (int a = 0; a < steps; ++a)
        for (int b = 0; b < steps; ++b)
        {
            // Indices 0, 20 and 40 map to -4, 0 and 4, a spacing of 0.2 in each whitened
            // coordinate, giving 1681 points.
            const Vec2 z (reach * (2.0 * a / (steps - 1) - 1.0), reach * (2.0 * b / (steps - 1) - 1.0));
            band.points.push_back (unwhitening * z + mean);
            // The density's constant factor is left out because moveRecord divides by the total
            // weight. The centre weighs 1 and a corner exp(-16), about 1e-7.
            band.weights.push_back (std::exp (-0.5 * z.squaredNorm()));
        }

    return band;
}

std::vector<Eigen::Vector2d> operatingPoints (const netWeightRecord& given)
{
    // One stage is reused for all levels, and its state carries over from sample to sample within
    // a phrase.
    InputStage stage = stageWithRecord (given, givenModelRate);
    const Vec2 lower = vec (given.inputMin), upper = vec (given.inputMax);
    std::vector<Vec2> points;

    // From a whisper to far beyond the box: every level a guitar and the input gain can give.
    for (double peak : { 0.03, 0.1, 0.3, 1.0, 3.0, 10.0 })
    {
        // Each level starts from rest again, so its points don't depend on the louder or quieter
        // phrase before it.
        stage.applyDefaultOperatingPoint();
        const auto phrase = pluckedPhrase (givenModelRate, 1.2, peak);

        for (size_t n = 0; n < phrase.size(); ++n)
        {
            // The prediction for a sample combines the state before the tick with the new input,
            // so u is set first and the point is read before tick advances the state.
            stage.u (0) = phrase[n];
            // Every sample is ticked but only each eighth is kept: 13230 points per level, 79380
            // over the six levels.
            if (n % 8 == 0)
                points.push_back (clampToBox (stage.G * stage.x + stage.H * stage.u, lower, upper));
            stage.tick (phrase[n]);
        }
    }

    return points;
}

GeneratedRecord moveRecord (const netWeightRecord& given, const BandPoints& band,
                            const std::vector<Eigen::Vector2d>& played, double modelRate)
{
    const InputStage reference = stageWithRecord (given, givenModelRate);
    // Only the K of this stage is used, so no record is loaded into it.
    const InputStage atRate (modelRate);
    const Mat2 deltaK = reference.K - atRate.K;

    //   (p, i) -> (p + (K_given - K_rate) i, i)
    auto moved = [&] (const Vec2& p) { return Vec2 (p + deltaK * reference.portCurrents (p)); };

    GeneratedRecord out;
    netWeightRecord& r = out.record;

    // Weighted mean and PCA of the moved band; rows ordered as in the given record (smallest
    // variance first) and signed like its rows, so that its weights are the natural start.
    double totalWeight = 0.0;
    // Eigen leaves fixed-size vectors and matrices uninitialised, so both accumulators start from
    // an explicit zero. The covariance needs a pass of its own because it is taken about the
    // finished mean.
    Vec2 mean = Vec2::Zero();
    for (size_t n = 0; n < band.points.size(); ++n)
    {
        mean += band.weights[n] * moved (band.points[n]);
        totalWeight += band.weights[n];
    }
    mean /= totalWeight;

    Mat2 covariance = Mat2::Zero();
    for (size_t n = 0; n < band.points.size(); ++n)
    {
        const Vec2 d = moved (band.points[n]) - mean;
        covariance += band.weights[n] * d * d.transpose();
    }
    covariance /= totalWeight;

    // Eigen returns the eigenvalues in increasing order, which puts the narrow direction of the
    // band in row 0 as the given record has it.
    const Eigen::SelfAdjointEigenSolver<Mat2> pca (covariance);
    const Mat2 givenWhitening = mat (given.whitening);
    Mat2 whitening;
    for (int k = 0; k < 2; ++k)
    {
        // A unit eigenvector divided by the standard deviation gives a row of length 1 / sigma,
        // which is why componentScale is the inverse of the row length. In the given record row 0
        // is about 78.6 long and its scale 0.0127. Both eigenvalues must be positive.
        Vec2 row = pca.eigenvectors().col (k) / std::sqrt (pca.eigenvalues() (k));
        // An eigenvector is defined only up to its sign, and the solver may return either one.
        if (row.dot (givenWhitening.row (k).transpose()) < 0.0)
            row = -row;
        whitening.row (k) = row.transpose();
    }
    // The rows are orthogonal but not of unit length, so the transpose would not do as the
    // inverse.
    const Mat2 unwhitening = whitening.inverse();

    r.inputMean = arr (mean);
    r.whitening = arr (whitening);
    r.unwhitening = arr (unwhitening);
    for (int k = 0; k < 2; ++k)
        r.componentScale[(size_t) k] = 1.0 / whitening.row (k).norm();

    // The box bounds are where the band of operating points meets them: each bound moves with the
    // current on the band's centre line at that bound.
    const Vec2 givenMean = vec (given.inputMean);
    // The second unwhitening column is the step in p for one unit of z(1), the direction in which
    // the band is longest.
    const Vec2 bandDirection = mat (given.unwhitening).col (1);
    auto movedBound = [&] (int coordinate, double bound)
    {
        // Solves for the place on the centre line where this coordinate equals the bound. For
        // inputMin[0], t = (0.190 - 1.870) / 0.487, about -3.45, which is the point (0.19, 7.33);
        // the current there decides how far the bound moves.
        const double t = (bound - givenMean (coordinate)) / bandDirection (coordinate);
        const Vec2 onBand = givenMean + t * bandDirection;
        return bound + (moved (onBand) - onBand) (coordinate);
    };
    for (int c = 0; c < 2; ++c)
    {
        r.inputMin[(size_t) c] = movedBound (c, given.inputMin[(size_t) c]);
        r.inputMax[(size_t) c] = movedBound (c, given.inputMax[(size_t) c]);
    }

    r.defaultPort = arr (Vec2 (vec (given.defaultPort) + deltaK * vec (given.defaultCurrent)));
    r.defaultCurrent = given.defaultCurrent;
    r.outputReserved = { 0.0, 0.0 };
    // Keeping the output range means the network's [-1, 1] outputs stand for the same currents as
    // before, so the given output weights and biases remain a valid start.
    r.outputMin = given.outputMin;
    r.outputMax = given.outputMax;

    // The operating point's state per hertz, from the given rate's to the highest rate's.
    const double blend = (modelRate - givenModelRate) / (highestModelRate - givenModelRate);
    // Blend is 0 at 88200 Hz, giving back the given state, about 0.298 at 176400 Hz, and 1 at
    // 384000 Hz, giving defaultStateAtHighestRate.
    for (size_t k = 0; k < 2; ++k)
    {
        const double perHertzLow = given.defaultState[k] / givenModelRate;
        const double perHertzHigh = defaultStateAtHighestRate[k] / highestModelRate;
        r.defaultState[k] = modelRate * (perHertzLow + blend * (perHertzHigh - perHertzLow));
    }

    // The fit: moved points, whitened as the new record does, against the given outputs. The
    // operating point carries extra weight, because the stage sits there at rest.
    const Vec2 lower = vec (r.inputMin), upper = vec (r.inputMax);
    // Half the output range and its midpoint turn a current into network units: outputMin becomes
    // -1 and outputMax becomes 1.
    const Vec2 scale = 0.5 * (vec (given.outputMax) - vec (given.outputMin));
    const Vec2 offset = vec (given.outputMin) + scale;
    NetworkFit fit;
    auto addPoint = [&] (const Vec2& movedPoint, const Vec2& current, double weight)
    {
        // Uses the same mean, whitening and box that were stored in the record, so the fit sees
        // the coordinates the loaded network will work in.
        fit.inputs.push_back (whitening * (clampToBox (movedPoint, lower, upper) - mean));
        fit.targets.push_back ((current - offset).cwiseQuotient (scale));
        fit.weights.push_back (weight);
    };

    std::vector<Vec2> fitPoints = band.points;
    fitPoints.insert (fitPoints.end(), played.begin(), played.end());
    // The current is evaluated at the original point and paired with the moved one. Grid points
    // count fully here; their density weights shape only the mean and covariance, so the ends of
    // the band are fitted as firmly as its centre.
    for (const Vec2& p : fitPoints)
        addPoint (moved (p), reference.portCurrents (p), 1.0);

    // The reference is const and has to stay as it is for portCurrents, so the resting state is
    // set on a copy.
    InputStage atRest = reference;
    atRest.applyDefaultOperatingPoint();
    const Vec2 restPort = atRest.G * atRest.x + atRest.H * atRest.u;
    // Residuals are squared, so the square root makes each anchor weigh as much as all ordinary
    // points together: with 1681 + 79380 = 81061 points the weight is about 284.7.
    const double anchorWeight = std::sqrt ((double) fitPoints.size());
    for (const Vec2& p : { vec (given.defaultPort), restPort })
        addPoint (moved (p), reference.portCurrents (p), anchorWeight);

    // Start: the given network as a function of p, re-expressed in the new whitened coordinates:
    //   a = Hf p + bf = (Hf U) z + (bf + Hf mean),   U = whitening^-1
    Network start;
    start.hiddenWeights = reference.foldedHiddenWeights * unwhitening;
    start.hiddenBias = reference.foldedHiddenBias + reference.foldedHiddenWeights * mean;
    start.outputWeights = reference.netOutputWeights;
    start.outputBias = reference.netOutputBias;

    Params theta = start.toParams();
    // Must come before the solver runs, because minimize overwrites theta with the fitted values.
    const ErrorSummary before = fitErrors (fit, theta, fitPoints.size());

    // The solver keeps a reference to fit, so fit must be complete and outlive it.
    Eigen::LevenbergMarquardt<NetworkFit> solver (fit);
    solver.parameters.maxfev = 4000;
    // Tolerances close to double precision let the solver run until it hardly improves, with
    // maxfev as the cap. The status is only reported; main accepts or refuses the fit by its rms
    // error.
    solver.parameters.ftol = 1e-14;
    solver.parameters.xtol = 1e-14;
    const auto status = solver.minimize (theta);

    const ErrorSummary after = fitErrors (fit, theta, fitPoints.size());
    const Network net = Network::fromParams (theta);

    for (size_t o = 0; o < 2; ++o)
    {
        auto& block = r.outputBlocks[o];
        // The hidden layer is shared: both blocks carry the same one.
        Eigen::Map<Eigen::Matrix<double, 4, 2>> (block.hiddenWeights.data()) = net.hiddenWeights;
        // The record stores the hidden layer in the same column order as theta, so these maps copy
        // without rearranging.
        Eigen::Map<Eigen::Vector4d> (block.hiddenBias.data()) = net.hiddenBias;
        Eigen::Map<Eigen::Matrix<double, 1, 4>> (block.outputWeights.data()) = net.outputWeights.row ((Eigen::Index) o);
        block.outputBias = net.outputBias ((Eigen::Index) o);
    }

    out.fit.pointCount = fitPoints.size();
    out.fit.iterations = (int) solver.iter;
    out.fit.status = (int) status;
    for (int k = 0; k < 2; ++k)
    {
        out.fit.startRms[k] = before.rms[k];
        out.fit.rms[k] = after.rms[k];
        out.fit.maxError[k] = after.maxError[k];
    }

    // Measured on a stage loaded from the encoded record, so this covers the stored normalisation
    // as well as the fitted parameters. An anchor error of 0.001 means 0.1 % too much current at
    // rest.
    const InputStage result = stageWithRecord (r, modelRate);
    const Vec2 restTarget = reference.portCurrents (restPort);
    const Vec2 restCurrent = result.portCurrents (moved (restPort));
    for (int k = 0; k < 2; ++k)
        out.fit.anchorError[k] = restCurrent (k) / restTarget (k) - 1.0;

    return out;
}

std::vector<RecordCheck> checkRecord (const netWeightRecord& record, double modelRate, const netWeightRecord& given)
{
    std::vector<RecordCheck> checks;
    char text[256];
    // Each check copies the shared text buffer as it stands, so its snprintf has to come directly
    // before its add.
    auto add = [&] (const char* name, bool passed) { checks.push_back ({ name, passed, text }); };

    // The packed layout: every count where the loader expects it, and the values back unchanged.
    const auto bytes = encodeNetWeightRecord (record);
    // Byte offsets of the length fields and the lengths expected there. They chain: 240 plus a
    // 4-byte count and eight 8-byte values gives 308, the next entry. The second output block
    // repeats the first 152 bytes later.
    static constexpr struct
    {
        std::size_t offset;
        std::uint32_t value;
    } counts[] = { { 0, 2 },   { 4, 2 },   { 152, 2 }, { 172, 2 }, { 240, 8 }, { 308, 4 },
                   { 344, 4 }, { 380, 1 }, { 392, 8 }, { 460, 4 }, { 496, 4 }, { 532, 1 } };
    bool countsInPlace = true;
    for (const auto& count : counts)
    {
        std::uint32_t value = 0;
        // Assembled byte by byte, lowest first, so the result doesn't depend on the byte order of
        // the machine running the tool.
        for (std::size_t k = 0; k < 4; ++k)
            value |= (std::uint32_t) bytes[count.offset + k] << (8 * k);
        countsInPlace = countsInPlace && value == count.value;
    }
    netWeightRecord decoded;
    // Comparing the re-encoded bytes is stricter than comparing doubles, since it also tells 0.0
    // from -0.0. A failed decode ends the expression before anything is encoded.
    const bool decodes = decodeNetWeightRecord (reinterpret_cast<const char*> (bytes.data()), decoded)
                         && encodeNetWeightRecord (decoded) == bytes;
    std::snprintf (text, sizeof text, "%zu bytes, counts %s, %s", bytes.size(), countsInPlace ? "in place" : "WRONG",
                   decodes ? "decodes to the same values" : "does NOT decode back");
    add ("packed layout with the fixed counts", countsInPlace && decodes);

    std::snprintf (text, sizeof text, "(%g, %g)", record.outputReserved[0], record.outputReserved[1]);
    add ("outputReserved is zero", record.outputReserved[0] == 0.0 && record.outputReserved[1] == 0.0);

    std::snprintf (text, sizeof text, "(%.17g, %.17g)", record.outputMin[0], record.outputMin[1]);
    add ("outputMin as in every record", record.outputMin == given.outputMin);

    const Mat2 w = mat (record.whitening);
    // Divided by both lengths because the rows differ greatly, about 78.6 against 1.45 in the
    // given record; the limit then applies to the angle alone.
    const double cosine = w.row (0).dot (w.row (1)) / (w.row (0).norm() * w.row (1).norm());
    std::snprintf (text, sizeof text, "cosine %.3g", cosine);
    add ("whitening rows orthogonal", std::abs (cosine) < 1e-12);

    const double scaleError = std::max (std::abs (record.componentScale[0] * w.row (0).norm() - 1.0),
                                        std::abs (record.componentScale[1] * w.row (1).norm() - 1.0));
    std::snprintf (text, sizeof text, "(%.6g, %.6g), error %.3g", record.componentScale[0], record.componentScale[1], scaleError);
    add ("componentScale = 1 / row length", scaleError < 1e-12);

    const double inverseError = (mat (record.unwhitening) * w - Mat2::Identity()).cwiseAbs().maxCoeff();
    std::snprintf (text, sizeof text, "error %.3g", inverseError);
    add ("unwhitening = whitening^-1", inverseError < 1e-12);

    // Starts at zero and keeps the worse of the two components. The states per hertz at 88200 and
    // 384000 Hz differ by about 0.013 % and 0.041 %, so blending between them stays within the
    // 0.05 % limit.
    double proportionality = 0.0;
    for (size_t k = 0; k < 2; ++k)
        proportionality = std::max (proportionality, std::abs ((record.defaultState[k] / modelRate)
                                                               / (given.defaultState[k] / givenModelRate) - 1.0));
    std::snprintf (text, sizeof text, "(%.8g, %.8g), %.4f %% off the given rate's", record.defaultState[0],
                   record.defaultState[1], 100.0 * proportionality);
    add ("defaultState proportional to the model rate", proportionality < 5e-4);

    // The set's own figure: about model rate x (1.361e-7, -5.917e-6), to the digits it is given.
    const double perHertzError = std::max (std::abs (record.defaultState[0] / modelRate / 1.361e-7 - 1.0),
                                           std::abs (record.defaultState[1] / modelRate / -5.917e-6 - 1.0));
    std::snprintf (text, sizeof text, "(%.5g, %.5g) per Hz, %.3f %% off", record.defaultState[0] / modelRate,
                   record.defaultState[1] / modelRate, 100.0 * perHertzError);
    add ("defaultState about rate x (1.361e-7, -5.917e-6)", perHertzError < 1e-3);

    const bool sharedHidden = record.outputBlocks[0].hiddenWeights == record.outputBlocks[1].hiddenWeights
                              && record.outputBlocks[0].hiddenBias == record.outputBlocks[1].hiddenBias;
    std::snprintf (text, sizeof text, "%s", sharedHidden ? "identical" : "different");
    add ("both blocks share the hidden layer", sharedHidden);

    InputStage stage = stageWithRecord (record, modelRate);
    const Vec2 atDefaultPort = stage.portCurrents (vec (record.defaultPort));
    const Vec2 defaultCurrent = vec (record.defaultCurrent);
    // Taken per component as a ratio, so the current of about 2.3e-6 counts as much as the one of
    // about 2.9e-4.
    const double portCurrentError = (atDefaultPort.cwiseQuotient (defaultCurrent) - Vec2::Ones()).cwiseAbs().maxCoeff();
    std::snprintf (text, sizeof text, "(%.7g, %.7g), %.4f %%", atDefaultPort (0), atDefaultPort (1), 100.0 * portCurrentError);
    add ("network at defaultPort within 0.06 % of defaultCurrent", portCurrentError < 6e-4);

    stage.applyDefaultOperatingPoint();
    const Vec2 restPort = stage.G * stage.x + stage.H * stage.u;
    const Vec2 restCurrent = stage.portCurrents (restPort);
    // A copy of the state, taken before tick changes it; the resting port and current above are
    // read before the tick for the same reason.
    const Vec2 before = stage.x;
    // One sample of silence: at a true steady state it leaves x where it was, so the relative
    // change measures how far the stored state is from rest.
    stage.tick (0.0);
    const double portDistance = (restPort - vec (record.defaultPort)).cwiseAbs().maxCoeff();
    const double currentError = (restCurrent.cwiseQuotient (defaultCurrent) - Vec2::Ones()).cwiseAbs().maxCoeff();
    const double stateChange = (stage.x - before).norm() / before.norm();
    std::snprintf (text, sizeof text, "p %.3g V from defaultPort, i %.4f %% off, x moves %.3g", portDistance,
                   100.0 * currentError, stateChange);
    add ("steady state at the default operating point",
         portDistance < 1e-3 && currentError < 1e-3 && stateChange < 1e-6);

    return checks;
}
} // namespace ferrowind::recordgen

/*
 * Generates simulated trajectories of the three motion classes, trains a classification network on
 * them and measures how well it does. MakeLabelledWindows draws windows with SimulateMotionWindow
 * and turns them into network inputs with the classifier's own MotionWindowInputs, so training and
 * classification see the same kind of vector. TrainMotionNetwork trains from several random
 * starts, keeps the best on a validation set and reports the accuracy on a third set. Randomness
 * comes from a seeded TrainingRandom, so adding, removing or reordering a draw changes all data
 * after it. DirectedShares instead runs the classifier on stored trajectories.
 */
#include "analysis/MotionTrainingSet.h"

#include "analysis/MotionClassifier.h"
#include "analysis/NeuralNet.h"
#include "tracking/TrackStore.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace analysis {

// SplitMix64: the state advances by a fixed odd constant, so it passes through all 2^64 values
// before repeating, and the shifts and multiplications scramble a copy. The state itself is never
// scrambled.
uint64_t TrainingRandom::Next()
{
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double TrainingRandom::Uniform()
{
    // Keeps the top 53 bits, as many as a double's mantissa holds, and scales them by 2^-53. The
    // result can be 0 but stays below 1.
    return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0);
}

double TrainingRandom::Uniform(double lo, double hi)
{
    return lo + (hi - lo) * Uniform();
}

// Spreads values evenly over orders of magnitude: between 0.005 and 0.5, half of the draws fall
// below 0.05. Both bounds must be above zero.
double TrainingRandom::LogUniform(double lo, double hi)
{
    return std::exp(Uniform(std::log(lo), std::log(hi)));
}

// Box-Muller transform: two uniform draws give two independent normal values, and the second is
// kept for the next call. The spare carries over from one window to the next, so it is part of the
// generator's state.
double TrainingRandom::Normal()
{
    if (m_hasSpare) {
        m_hasSpare = false;
        return m_spare;
    }
    double u1 = Uniform();
    // The logarithm of 0 is infinite, so a zero draw is replaced.
    while (u1 <= 0.0)
        u1 = Uniform();
    const double u2 = Uniform();
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double a = 2.0 * 3.14159265358979323846 * u2;
    m_spare = r * std::sin(a);
    m_hasSpare = true;
    return r * std::cos(a);
}

double NetworkFrameTime(int networkMs)
{
    switch (networkMs) {
    case 33:
        return 0.033;
    case 10:
        return 0.010;
    default:
        return 0.100;
    }
}

void SimulateMotionWindow(TrainingRandom& rng, int cls, int length, double frameTime,
                          double* x, double* y)
{
    const double D = rng.LogUniform(0.005, 0.5);           // um2/s
    const double sd = std::sqrt(2.0 * D * frameTime);       // per axis and frame, um
    const double span = (length - 1) * frameTime;           // s
    // Localisation noise: its variance relative to one step's.
    const double noise = sd * std::sqrt(rng.LogUniform(0.01, 1.0));

    double px = rng.Uniform(0.0, 10.0), py = rng.Uniform(0.0, 10.0);
    double vx = 0.0, vy = 0.0;
    double radius = 0.0, cx = px, cy = py;
    // Walls that refuse a step (the step is drawn again) or reflect it.
    bool reflect = false;
    if (cls == kMotionDirected) {
        // Drift against diffusion over the window: v^2 T / 4D.
        const double ratio = rng.LogUniform(1.5, 40.0);
        // With the values above and a ratio of 10, the speed is 0.82 um/s, or 0.082 um per frame,
        // slightly below the random step of one axis.
        const double v = std::sqrt(4.0 * D * ratio / span);
        const double angle = rng.Uniform(0.0, 2.0 * 3.14159265358979323846);
        vx = v * std::cos(angle) * frameTime;
        vy = v * std::sin(angle) * frameTime;
    } else if (cls == kMotionConfined) {
        // Disc area against the free spread over the window: R^2 / 4DT.
        radius = std::sqrt(rng.LogUniform(0.01, 0.15) * 4.0 * D * span);
        // The square root makes the start uniform over the disc's area; without it the starts
        // would crowd at the centre. The disc stays centred on the point drawn first.
        const double r = radius * std::sqrt(rng.Uniform());
        const double a = rng.Uniform(0.0, 2.0 * 3.14159265358979323846);
        px = cx + r * std::cos(a);
        py = cy + r * std::sin(a);
        reflect = rng.Uniform() < 0.5;
    }

    for (int k = 0; k < length; ++k) {
        if (k > 0) {
            double nx = px + vx + sd * rng.Normal();
            double ny = py + vy + sd * rng.Normal();
            if (cls == kMotionConfined && reflect) {
                // Mirrored about the wall back into the disc.
                const double dx = nx - cx, dy = ny - cy, d = std::hypot(dx, dy);
                if (d > radius) {
                    // With a radius of 0.25, a step to distance 0.30 comes back to 0.20. A step
                    // past twice the radius would turn negative and is put at the centre instead.
                    const double back = std::max(0.0, 2.0 * radius - d);
                    nx = cx + dx / d * back;
                    ny = cy + dy / d * back;
                }
            } else if (cls == kMotionConfined) {
                // Steps that leave the disc are drawn again; after many refusals the
                // particle stays where it is.
                int tries = 0;
                // Allows up to 99 new draws. The drift is left out of them because it is zero for
                // confined motion.
                while (std::hypot(nx - cx, ny - cy) > radius && ++tries < 100) {
                    nx = px + sd * rng.Normal();
                    ny = py + sd * rng.Normal();
                }
                if (std::hypot(nx - cx, ny - cy) > radius) {
                    nx = px;
                    ny = py;
                }
            }
            px = nx;
            py = ny;
        }
        // The noise is added to the written position only, not to px and py, so it does not build
        // up along the path. A confined particle can therefore appear slightly outside its disc.
        x[k] = (px + noise * rng.Normal()) / kTrainingPixelSize;
        y[k] = (py + noise * rng.Normal()) / kTrainingPixelSize;
    }
}

// Classes alternate, so window k has class k % 3 and starts at inputs[k * N]. The same interval,
// seed and count give the same windows again.
void MakeLabelledWindows(int networkMs, uint64_t seed, int perClass, std::vector<double>& inputs,
                         std::vector<int>& labels)
{
    int L = 31, N = 29;
    MotionWindowConfig(networkMs, L, N);
    const double dt = NetworkFrameTime(networkMs);
    TrainingRandom rng(seed);
    std::vector<double> x(L), y(L);
    inputs.assign(static_cast<size_t>(perClass) * 3 * N, 0.0);
    labels.assign(static_cast<size_t>(perClass) * 3, 0);
    size_t k = 0;
    for (int i = 0; i < perClass; ++i)
        for (int cls = 0; cls < 3; ++cls, ++k) {
            SimulateMotionWindow(rng, cls, L, dt, x.data(), y.data());
            MotionWindowInputs(x.data(), y.data(), L, N, inputs.data() + k * N);
            labels[k] = cls;
        }
}

// The class with the largest output is the answer; on a tie the lower class number wins. The
// inputs must hold one vector of the network's input size per label, as the stride is taken from
// the network.
double ClassificationAccuracy(CNeuralNet& net, const std::vector<double>& inputs,
                              const std::vector<int>& labels, double* perClass)
{
    const int N = net.LayerSize(0);
    int right[3] = {0, 0, 0}, total[3] = {0, 0, 0};
    for (size_t k = 0; k < labels.size(); ++k) {
        net.FeedForward(inputs.data() + k * N);
        int best = 0;
        for (int c = 1; c < 3; ++c)
            if (net.GetOutput(c) > net.GetOutput(best))
                best = c;
        const int cls = std::clamp(labels[k], 0, 2);
        ++total[cls];
        if (best == cls)
            ++right[cls];
    }
    if (perClass)
        for (int c = 0; c < 3; ++c)
            perClass[c] = total[c] ? static_cast<double>(right[c]) / total[c] : 0.0;
    const int all = total[0] + total[1] + total[2];
    return all ? static_cast<double>(right[0] + right[1] + right[2]) / all : 0.0;
}

// Entry t of shares belongs to trajectory t. The classification overwrites that trajectory's rows
// in the global result arrays, so earlier results there are lost.
bool DirectedShares(const tracking::TrackStore& store, const MotionSettings& settings,
                    std::vector<double>& shares)
{
    shares.clear();
    if (!MotionClassifierReady(settings))
        return false;
    std::vector<double> x(kMotionMaxFrames), y(kMotionMaxFrames);
    const int count = std::clamp<int>(store.nParticleCount, 0, kMotionMaxTracks);
    for (int t = 0; t < count; ++t) {
        const tracking::TrackRecord& r = store.ParticleList[t];
        const int first = std::clamp<int>(r.firstFrame, 0, kMotionMaxFrames - 1);
        // Keeps first + n within the frame array: a trajectory from frame 1000 to 1100 is cut to
        // 24 positions.
        const int n = std::clamp<int>(r.lastFrame - first + 1, 0, kMotionMaxFrames - first);
        for (int k = 0; k < n; ++k) {
            x[k] = r.points[first + k].x;
            y[k] = r.points[first + k].y;
        }
        ClassifyMotion(settings, n, x.data(), y.data(), 29, t, nullptr);
        int scored = 0, directed = 0;
        for (int k = 0; k < n; ++k) {
            if (NetOutputs[t][k][kMotionDirected] > 0.0)
                ++scored;
            if (DirectedFrameFlags[t][k] == 1.0)
                ++directed;
        }
        // 15 marked frames out of 60 scored give 0.25. The value -1 tells a trajectory without any
        // score from one that was scored but has no directed frame, which gives 0.
        shares.push_back(scored ? static_cast<double>(directed) / scored : -1.0);
    }
    return true;
}

const MotionTrainingPlan kMotionTrainingPlans[3] = {
    {100, 29, 100000, 40, 3, 0.1, 0.005, 0.5, "BPNN100ms.txt"},
    {33, 89, 30000, 40, 3, 0.1, 0.005, 0.5, "BPNN33ms.txt"},
    {10, 290, 10000, 40, 3, 0.1, 0.005, 0.5, "BPNN10ms.txt"},
};

namespace {

// Every weight and previous change of the network, in file order.
std::vector<double> WeightsOf(CNeuralNet& net)
{
    std::vector<double> w;
    for (int l = 1; l < net.LayerCount(); ++l)
        for (int j = 0; j < net.LayerSize(l); ++j)
            for (int i = 0; i <= net.LayerSize(l - 1); ++i) {
                w.push_back(net.Weight(l, j, i));
                w.push_back(net.PrevChange(l, j, i));
            }
    return w;
}

void SetWeights(CNeuralNet& net, const std::vector<double>& w)
{
    size_t k = 0;
    for (int l = 1; l < net.LayerCount(); ++l)
        for (int j = 0; j < net.LayerSize(l); ++j)
            for (int i = 0; i <= net.LayerSize(l - 1); ++i) {
                net.Weight(l, j, i) = w[k++];
                net.PrevChange(l, j, i) = w[k++];
            }
}

} // namespace

// Overwrites whatever weights the network had. The validation windows choose between the restarts
// and the held-out windows are used only for the final figures, so the reported held-out accuracy
// is not favoured by that choice.
MotionTrainingResult TrainMotionNetwork(const MotionTrainingPlan& plan, CNeuralNet& net)
{
    std::vector<double> inputs, validInputs, heldInputs;
    std::vector<int> labels, validLabels, heldLabels;
    MakeLabelledWindows(plan.ms, kTrainingSeed + plan.ms, plan.perClass, inputs, labels);
    MakeLabelledWindows(plan.ms, kValidationSeed + plan.ms, kHeldOutPerClass, validInputs, validLabels);
    MakeLabelledWindows(plan.ms, kHeldOutSeed + plan.ms, kHeldOutPerClass, heldInputs, heldLabels);

    std::vector<double> best;
    // Below any possible accuracy, so the first restart is always stored and SetWeights never gets
    // an empty list.
    double bestWeakest = -1.0;
    for (int restart = 0; restart < std::max(1, plan.restarts); ++restart) {
        // Each restart has its own seed, which gives it other starting weights and another order
        // of the windows.
        TrainingRandom rng(kTrainingSeed * 31 + plan.ms + 1000003ull * restart);
        for (int l = 1; l < net.LayerCount(); ++l)
            for (int j = 0; j < net.LayerSize(l); ++j)
                for (int i = 0; i <= net.LayerSize(l - 1); ++i) {
                    net.Weight(l, j, i) = rng.Uniform(-1.0, 1.0);
                    net.PrevChange(l, j, i) = 0.0;
                }
        net.m_dMomentum = plan.momentum;

        std::vector<size_t> order(labels.size());
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        for (int epoch = 0; epoch < plan.epochs; ++epoch) {
            // The rate falls in a straight line from startRate to endRate: from 0.1 to 0.005 over
            // 41 epochs, epoch 20 uses 0.0525. A single epoch uses endRate.
            const double f = plan.epochs > 1 ? static_cast<double>(epoch) / (plan.epochs - 1) : 1.0;
            net.m_dLearningRate = plan.startRate + (plan.endRate - plan.startRate) * f;
            // Fisher-Yates shuffle, repeated each epoch. The windows were made with the classes in
            // turn, and the shuffle breaks that fixed cycle.
            for (size_t k = order.size(); k > 1; --k)
                std::swap(order[k - 1], order[rng.Next() % k]);
            for (size_t k : order) {
                // The target is passed as the class number, not as one value per output. The
                // stride is plan.inputs, so the plan must agree with the input count
                // MotionWindowConfig gives for its interval.
                const double cls = labels[k];
                net.BackPropagate(inputs.data() + k * plan.inputs, &cls);
            }
        }

        double perClass[3];
        ClassificationAccuracy(net, validInputs, validLabels, perClass);
        // Judges a restart by its worst class: accuracies of 0.95, 0.95 and 0.70 lose to 0.85,
        // 0.86 and 0.84, although their mean is higher.
        const double weakest = std::min({perClass[0], perClass[1], perClass[2]});
        if (weakest > bestWeakest) {
            bestWeakest = weakest;
            best = WeightsOf(net);
        }
    }
    // The network still holds the last restart, which need not be the best one, so this must come
    // before the accuracies are measured.
    SetWeights(net, best);

    MotionTrainingResult r;
    r.trainingWindows = static_cast<int>(labels.size());
    r.heldOutWindows = static_cast<int>(heldLabels.size());
    r.trainingAccuracy = ClassificationAccuracy(net, inputs, labels, nullptr);
    r.heldOutAccuracy = ClassificationAccuracy(net, heldInputs, heldLabels, r.heldOutPerClass);
    net.m_dLearningRate = 0.005;
    net.m_dMomentum = 0.0;
    net.SetTrained(true);
    return r;
}

} // namespace analysis

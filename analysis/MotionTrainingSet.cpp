#include "analysis/MotionTrainingSet.h"

#include "analysis/MotionClassifier.h"
#include "analysis/NeuralNet.h"

#include <algorithm>
#include <cmath>
#include <utility>

uint64_t TrainingRandom::Next()
{
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double TrainingRandom::Uniform()
{
    return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0);
}

double TrainingRandom::Uniform(double lo, double hi)
{
    return lo + (hi - lo) * Uniform();
}

double TrainingRandom::LogUniform(double lo, double hi)
{
    return std::exp(Uniform(std::log(lo), std::log(hi)));
}

double TrainingRandom::Normal()
{
    if (m_hasSpare) {
        m_hasSpare = false;
        return m_spare;
    }
    double u1 = Uniform();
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
    if (cls == kMotionDirected) {
        // Drift against diffusion over the window: v^2 T / 4D.
        const double ratio = rng.LogUniform(1.5, 30.0);
        const double v = std::sqrt(4.0 * D * ratio / span);
        const double angle = rng.Uniform(0.0, 2.0 * 3.14159265358979323846);
        vx = v * std::cos(angle) * frameTime;
        vy = v * std::sin(angle) * frameTime;
    } else if (cls == kMotionConfined) {
        // Disc area against the free spread over the window: R^2 / 4DT.
        radius = std::sqrt(rng.LogUniform(0.01, 0.15) * 4.0 * D * span);
        const double r = radius * std::sqrt(rng.Uniform());
        const double a = rng.Uniform(0.0, 2.0 * 3.14159265358979323846);
        px = cx + r * std::cos(a);
        py = cy + r * std::sin(a);
    }

    for (int k = 0; k < length; ++k) {
        if (k > 0) {
            double nx = px + vx + sd * rng.Normal();
            double ny = py + vy + sd * rng.Normal();
            if (cls == kMotionConfined) {
                // Steps that leave the disc are drawn again; after many refusals the
                // particle stays where it is.
                int tries = 0;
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
        x[k] = (px + noise * rng.Normal()) / kTrainingPixelSize;
        y[k] = (py + noise * rng.Normal()) / kTrainingPixelSize;
    }
}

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

const MotionTrainingPlan kMotionTrainingPlans[3] = {
    {100, 29, 20000, 30, "BPNN100ms.txt"},
    {33, 89, 8000, 30, "BPNN33ms.txt"},
    {10, 290, 3000, 30, "BPNN10ms.txt"},
};

MotionTrainingResult TrainMotionNetwork(const MotionTrainingPlan& plan, CNeuralNet& net)
{
    constexpr double kStartRate = 0.2;
    constexpr double kEndRate = 0.02;
    constexpr double kTrainMomentum = 0.5;

    TrainingRandom rng(kTrainingSeed * 31 + plan.ms);
    for (int l = 1; l < net.LayerCount(); ++l)
        for (int j = 0; j < net.LayerSize(l); ++j)
            for (int i = 0; i <= net.LayerSize(l - 1); ++i) {
                net.Weight(l, j, i) = rng.Uniform(-1.0, 1.0);
                net.PrevChange(l, j, i) = 0.0;
            }
    net.m_dMomentum = kTrainMomentum;

    std::vector<double> inputs, heldInputs;
    std::vector<int> labels, heldLabels;
    MakeLabelledWindows(plan.ms, kTrainingSeed + plan.ms, plan.perClass, inputs, labels);
    MakeLabelledWindows(plan.ms, kHeldOutSeed + plan.ms, kHeldOutPerClass, heldInputs, heldLabels);

    std::vector<size_t> order(labels.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    for (int epoch = 0; epoch < plan.epochs; ++epoch) {
        const double f = plan.epochs > 1 ? static_cast<double>(epoch) / (plan.epochs - 1) : 1.0;
        net.m_dLearningRate = kStartRate + (kEndRate - kStartRate) * f;
        for (size_t k = order.size(); k > 1; --k)
            std::swap(order[k - 1], order[rng.Next() % k]);
        for (size_t k : order) {
            const double cls = labels[k];
            net.BackPropagate(inputs.data() + k * plan.inputs, &cls);
        }
    }

    MotionTrainingResult r;
    r.trainingWindows = static_cast<int>(labels.size());
    r.heldOutWindows = static_cast<int>(heldLabels.size());
    r.trainingAccuracy = ClassificationAccuracy(net, inputs, labels, nullptr);
    r.heldOutAccuracy = ClassificationAccuracy(net, heldInputs, heldLabels, r.heldOutPerClass);
    net.m_dLearningRate = 0.005;
    net.m_dMomentum = 0.0;
    return r;
}

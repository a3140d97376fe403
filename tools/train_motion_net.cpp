// Trains the three motion-classification networks (29-5-3 for 100 ms frames, 89-5-3 for
// 33 ms, 290-5-3 for 10 ms) by back-propagation on labelled windows of simulated brownian,
// confined and directed motion, reports the accuracy on held-out windows and writes the
// weight files "BPNN100ms.txt", "BPNN33ms.txt" and "BPNN10ms.txt".
//
//   train_motion_net [output folder]
//
// Everything follows from fixed seeds: running it again writes the same bytes.
#include "analysis/MotionTrainingSet.h"
#include "analysis/NeuralNet.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct NetworkPlan
{
    int ms;
    int inputs;
    int perClass;  // training windows per class
    int epochs;
    const char* file;
};

const NetworkPlan kPlans[] = {
    {100, 29, 20000, 30, "BPNN100ms.txt"},
    {33, 89, 8000, 30, "BPNN33ms.txt"},
    {10, 290, 3000, 30, "BPNN10ms.txt"},
};

constexpr int kHeldOutPerClass = 3000;
constexpr double kStartRate = 0.2;
constexpr double kEndRate = 0.02;
constexpr double kTrainMomentum = 0.5;
// What the program's networks are built with; the files carry these values.
constexpr double kProgramRate = 0.005;
constexpr double kProgramMomentum = 0.0;

bool TrainOne(const NetworkPlan& plan, const std::string& folder)
{
    const int sizes[3] = {plan.inputs, 5, 3};
    CNeuralNet net(3, sizes, kStartRate, kTrainMomentum);

    // Start weights from the fixed seed, uniform over [-1, 1].
    TrainingRandom rng(kTrainingSeed * 31 + plan.ms);
    for (int l = 1; l < 3; ++l)
        for (int j = 0; j < sizes[l]; ++j)
            for (int i = 0; i <= sizes[l - 1]; ++i) {
                net.Weight(l, j, i) = rng.Uniform(-1.0, 1.0);
                net.PrevChange(l, j, i) = 0.0;
            }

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

    double perClass[3];
    const double trainAcc = ClassificationAccuracy(net, inputs, labels, nullptr);
    const double heldAcc = ClassificationAccuracy(net, heldInputs, heldLabels, perClass);
    std::printf("%s: %d-5-3, %zu training windows, %d epochs: training accuracy %.4f, "
                "held-out accuracy %.4f (brownian %.4f, directed %.4f, confined %.4f) over %zu windows\n",
                plan.file, plan.inputs, labels.size(), plan.epochs, trainAcc, heldAcc, perClass[0],
                perClass[1], perClass[2], heldLabels.size());

    net.m_dLearningRate = kProgramRate;
    net.m_dMomentum = kProgramMomentum;
    const std::string path = folder + "/" + plan.file;
    if (!net.SaveWeightsTo(3, path.c_str())) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : ".";
    bool ok = true;
    for (const NetworkPlan& plan : kPlans)
        ok = TrainOne(plan, folder) && ok;
    return ok ? 0 : 1;
}

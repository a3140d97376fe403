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

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : ".";
    bool ok = true;
    for (const MotionTrainingPlan& plan : kMotionTrainingPlans) {
        const int sizes[3] = {plan.inputs, 5, 3};
        CNeuralNet net(3, sizes, 0.005, 0.0);
        const MotionTrainingResult r = TrainMotionNetwork(plan, net);
        std::printf("%s: %d-5-3, %d training windows, %d epochs: training accuracy %.4f, "
                    "held-out accuracy %.4f (brownian %.4f, directed %.4f, confined %.4f) "
                    "over %d windows\n",
                    plan.file, plan.inputs, r.trainingWindows, plan.epochs, r.trainingAccuracy,
                    r.heldOutAccuracy, r.heldOutPerClass[0], r.heldOutPerClass[1],
                    r.heldOutPerClass[2], r.heldOutWindows);
        const std::string path = folder + "/" + plan.file;
        if (!net.SaveWeightsTo(3, path.c_str())) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}

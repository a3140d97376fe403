// Trains the three motion-classification networks (29-5-3 for 100 ms frames, 89-5-3 for
// 33 ms, 290-5-3 for 10 ms) by back-propagation on labelled windows of simulated brownian,
// confined and directed motion, reports the accuracy on held-out windows and writes the
// weight files "BPNN100ms.txt", "BPNN33ms.txt" and "BPNN10ms.txt".
//
//   train_motion_net [output folder]
//       trains and writes the three files (a few minutes on one core)
//   train_motion_net --evaluate [folder]
//       reads the three files from the folder and prints, per network, the share of held-out
//       windows of each class that it classes right, then the directed-stack check: 15
//       purely directed particles (0.5 um/s, 0.16 um per pixel, 0.1 s per frame) generated,
//       tracked and classified, with the share of each trajectory marked directed
//
// Everything follows from fixed seeds: running it again writes the same bytes.
#include "analysis/MotionClassifier.h"
#include "analysis/MotionTrainingSet.h"
#include "analysis/NeuralNet.h"
#include "tracking/TrackStore.h"
#include "tools/synth/SyntheticStack.h"
#include "tracking/Fitter.h"
#include "tracking/HeadlessSession.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

int Train(const std::string& folder)
{
    bool ok = true;
    for (const analysis::MotionTrainingPlan& plan : analysis::kMotionTrainingPlans) {
        const int sizes[3] = {plan.inputs, 5, 3};
        analysis::CNeuralNet net(3, sizes, 0.005, 0.0);
        const analysis::MotionTrainingResult r = analysis::TrainMotionNetwork(plan, net);
        std::printf("%s: %d-5-3, %d training windows, %d epochs: training accuracy %.4f, "
                    "held-out accuracy %.4f (brownian %.4f, directed %.4f, confined %.4f) "
                    "over %d windows\n",
                    plan.file, plan.inputs, r.trainingWindows, plan.epochs, r.trainingAccuracy,
                    r.heldOutAccuracy, r.heldOutPerClass[0], r.heldOutPerClass[1],
                    r.heldOutPerClass[2], r.heldOutWindows);
        std::fflush(stdout);
        const std::string path = folder + "/" + plan.file;
        if (!net.SaveWeightsTo(3, path.c_str())) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}

// Tracks a generated stack of 15 purely directed particles (the generator's defaults
// otherwise: 256 x 256 pixels, 100 frames, D = 0.05 um2/s) and returns the share of each
// trajectory that the 100 ms network marks directed.
bool DirectedStack(uint32_t seed, std::vector<double>& shares, std::vector<double>& truthShares,
                   std::vector<int>& lengths)
{
    synth::StackConfig c;
    c.width = c.height = 256;
    c.frames = 100;
    c.particles = 15;
    c.motion = synth::Motion::Directed;
    c.velocity = 0.5;
    c.pixelSize = 0.16;
    c.frameTime = 0.1;
    c.seed = seed;
    const synth::Stack s = synth::Generate(c);
    // The same particles from their true positions, without tracking.
    {
        auto truth = std::make_unique<tracking::TrackStore>();
        for (int id = 0; id < c.particles; ++id) {
            const int t = truth->AppendParticle();
            tracking::TrackRecord& r = truth->ParticleList[t];
            r.firstFrame = 0;
            r.lastFrame = c.frames - 1;
            for (const synth::TruthRow& row : s.truth)
                if (row.id == id && row.channel == 1 && row.frame < c.frames) {
                    r.points[row.frame].x = static_cast<float>(row.x);
                    r.points[row.frame].y = static_cast<float>(row.y);
                    r.points[row.frame].present = 1;
                }
        }
        analysis::DirectedShares(*truth, analysis::MotionSettings{}, truthShares);
    }
    const std::string path =
        (std::filesystem::temp_directory_path() / ("motion_directed_" + std::to_string(seed) + ".spe")).string();
    if (!synth::WriteSpeFloat(path, s))
        return false;
    tracking::HeadlessSession session(&tracking::FitModel);
    std::string error;
    const bool open = session.Open(path, &error);
    if (open) {
        session.Detect(0.2f);
        session.FitPositions();
        session.PlayAll();
    }
    std::remove(path.c_str());
    if (!open) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    const tracking::TrackStore& store = session.Store();
    lengths.clear();
    for (int t = 0; t < store.nParticleCount; ++t)
        lengths.push_back(store.ParticleList[t].lastFrame - store.ParticleList[t].firstFrame + 1);
    return analysis::DirectedShares(store, analysis::MotionSettings{}, shares);
}

int Evaluate(const std::string& folder)
{
    static const int kSizes[3][3] = {{29, 5, 3}, {89, 5, 3}, {290, 5, 3}};
    std::printf("held-out windows (seed %llu + ms, %d per class):\n",
                static_cast<unsigned long long>(analysis::kHeldOutSeed), analysis::kHeldOutPerClass);
    std::printf("| file | frame time | brownian | directed | confined | all |\n");
    analysis::CNeuralNet* nets[3] = {};
    bool ok = true;
    for (int p = 0; p < 3; ++p) {
        const analysis::MotionTrainingPlan& plan = analysis::kMotionTrainingPlans[p];
        nets[p] = new analysis::CNeuralNet(3, kSizes[p], 0.005, 0.0);
        const std::string path = folder + "/" + plan.file;
        if (!nets[p]->LoadWeights(3, path.c_str())) {
            ok = false;
            continue;
        }
        std::vector<double> inputs;
        std::vector<int> labels;
        analysis::MakeLabelledWindows(plan.ms, analysis::kHeldOutSeed + plan.ms, analysis::kHeldOutPerClass,
                                      inputs, labels);
        double perClass[3];
        const double all = analysis::ClassificationAccuracy(*nets[p], inputs, labels, perClass);
        std::printf("| %s | %d ms | %.3f | %.3f | %.3f | %.3f |\n", plan.file, plan.ms,
                    perClass[analysis::kMotionBrownian], perClass[analysis::kMotionDirected],
                    perClass[analysis::kMotionConfined], all);
    }
    std::fflush(stdout);
    if (nets[0] && nets[0]->IsTrained()) {
        analysis::g_pNet100ms = nets[0];
        std::printf("directed stacks (15 particles, 0.5 um/s, 0.16 um/px, 0.1 s/frame, 100 frames):\n");
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            std::vector<double> shares, truthShares;
            std::vector<int> lengths;
            if (!DirectedStack(seed, shares, truthShares, lengths)) {
                ok = false;
                continue;
            }
            int marked = 0, scored = 0;
            double sum = 0.0;
            std::string list;
            for (double v : shares) {
                if (v < 0.0) {
                    list += " -";
                    continue;
                }
                ++scored;
                marked += v > 0.0;
                sum += v;
                list += " " + std::to_string(static_cast<int>(v * 100.0 + 0.5));
            }
            std::printf("seed %u: %zu trajectories, %d long enough to classify, %d of them with "
                        "directed frames, mean %.1f %% directed; per trajectory (%%, - too short):%s\n",
                        seed, shares.size(), scored, marked, scored ? 100.0 * sum / scored : 0.0,
                        list.c_str());
            int truthMarked = 0;
            for (double v : truthShares)
                truthMarked += v > 0.0;
            std::string lens;
            for (int n : lengths)
                lens += " " + std::to_string(n);
            std::printf("        true positions: %d of %zu with directed frames; tracked lengths:%s\n",
                        truthMarked, truthShares.size(), lens.c_str());
            std::fflush(stdout);
        }
        analysis::g_pNet100ms = nullptr;
    }
    for (analysis::CNeuralNet* n : nets)
        delete n;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--evaluate")
        return Evaluate(argc > 2 ? argv[2] : ".");
    return Train(argc > 1 ? argv[1] : ".");
}

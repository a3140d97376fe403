// Labelled windows of simulated motion for training and checking the classification
// networks: brownian walks, walks confined in a disc and walks with a constant drift, at a
// range of diffusion coefficients and localisation noise levels. Used by the network
// trainer in tools/ and by the tests of the shipped weight files; the program itself never
// trains. Deterministic: every window follows from the seed. No Qt here.
#pragma once

#include <cstdint>
#include <vector>

class CNeuralNet;

// Small deterministic generator (splitmix64) with uniform and normal deviates, identical on
// every platform.
class TrainingRandom
{
public:
    explicit TrainingRandom(uint64_t seed) : m_state(seed) {}
    uint64_t Next();
    double Uniform();                      // [0, 1)
    double Uniform(double lo, double hi);  // [lo, hi)
    double LogUniform(double lo, double hi);
    double Normal();                       // mean 0, sd 1 (Box-Muller)

private:
    uint64_t m_state;
    bool m_hasSpare = false;
    double m_spare = 0.0;
};

// Pixel size (um) of the simulated positions; the network inputs do not depend on it.
constexpr double kTrainingPixelSize = 0.16;

// One window of `length` positions (pixels) of motion class `cls` (MotionClass) for a frame
// time `frameTime` (s). Diffusion coefficient, noise, drift and disc size are drawn from the
// generator.
void SimulateMotionWindow(TrainingRandom& rng, int cls, int length, double frameTime,
                          double* x, double* y);

// `perClass` labelled input vectors of each class for the network of `networkMs` (100, 33 or
// 10), classes interleaved: inputs holds count x inputCount values, labels count classes.
void MakeLabelledWindows(int networkMs, uint64_t seed, int perClass, std::vector<double>& inputs,
                         std::vector<int>& labels);

// Fraction of the windows that the network classes right (largest output = label), overall
// and per class (perClass may be null).
double ClassificationAccuracy(CNeuralNet& net, const std::vector<double>& inputs,
                              const std::vector<int>& labels, double* perClass);

// Frame time (s) of the network of `networkMs`.
double NetworkFrameTime(int networkMs);

// Seeds of the shipped networks: training windows and held-out windows never share a seed.
constexpr uint64_t kTrainingSeed = 20240611;
constexpr uint64_t kHeldOutSeed = 777001;

// How one shipped network is trained.
struct MotionTrainingPlan
{
    int ms;        // frame interval of the network: 100, 33 or 10
    int inputs;    // 29, 89 or 290
    int perClass;  // training windows per class
    int epochs;
    const char* file;
};

// The plans of the three shipped weight files.
extern const MotionTrainingPlan kMotionTrainingPlans[3];
constexpr int kHeldOutPerClass = 3000;

struct MotionTrainingResult
{
    double trainingAccuracy = 0.0;
    double heldOutAccuracy = 0.0;
    double heldOutPerClass[3] = {0.0, 0.0, 0.0};
    int trainingWindows = 0;
    int heldOutWindows = 0;
};

// Trains `net` (plan.inputs-5-3) by back-propagation from start weights drawn from the fixed
// seed, with a learning rate falling from 0.2 to 0.02 and momentum 0.5, on shuffled windows;
// measures it on the held-out windows; leaves it with the program's learning rate 0.005 and
// momentum 0.0, ready to be saved.
MotionTrainingResult TrainMotionNetwork(const MotionTrainingPlan& plan, CNeuralNet& net);

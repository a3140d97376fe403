// Labelled windows of simulated motion for training and checking the classification
// networks: brownian walks, walks confined in a disc and walks with a constant drift, at a
// range of diffusion coefficients and localisation noise levels. Used by the network
// trainer in tools/ and by the tests of the shipped weight files; the program itself never
// trains. Deterministic: every window follows from the seed. No Qt here.
#pragma once

#include <cstdint>
#include <vector>

namespace tracking { class TrackStore; }

namespace analysis {

class CNeuralNet;
struct MotionSettings;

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

// Share of each trajectory of the particle list that the classification marks directed:
// directed frames over the frames that got a score (as the motion-type curve counts them),
// -1 for a trajectory too short to get any score. Classifies every trajectory with `settings` (which overwrites its rows of the
// result arrays). False, with `shares` empty, when the classifier cannot run.
bool DirectedShares(const tracking::TrackStore& store, const MotionSettings& settings,
                    std::vector<double>& shares);

// Frame time (s) of the network of `networkMs`.
double NetworkFrameTime(int networkMs);

// Seeds of the shipped networks: training windows and held-out windows never share a seed.
constexpr uint64_t kTrainingSeed = 20240611;
constexpr uint64_t kHeldOutSeed = 777001;

// Windows that choose among the restarts of a training; never used to train or to report.
constexpr uint64_t kValidationSeed = 5150493;

// How one shipped network is trained.
struct MotionTrainingPlan
{
    int ms;            // frame interval of the network: 100, 33 or 10
    int inputs;        // 29, 89 or 290
    int perClass;      // training windows per class
    int epochs;        // passes over the training windows, in a new order each time
    int restarts;      // trainings from different start weights; the best one is kept
    double startRate;  // learning rate of the first pass, falling linearly to endRate
    double endRate;
    double momentum;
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

// Trains `net` (plan.inputs-5-3) by back-propagation, plan.restarts times from start weights
// drawn from fixed seeds, on shuffled windows with the plan's learning rates and momentum;
// keeps the training whose weakest class does best on the validation windows; measures it
// on the held-out windows; leaves it with the program's learning rate 0.005 and momentum 0.0,
// marked trained and ready to be saved.
MotionTrainingResult TrainMotionNetwork(const MotionTrainingPlan& plan, CNeuralNet& net);

} // namespace analysis

// Small fully connected feed-forward network with sigmoid units, trained by error
// back-propagation with a momentum term. Used to classify the motion of a particle in a
// window of frames (brownian, directed, confined). No Qt here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace analysis {

class CNeuralNet
{
public:
    // Where the network's messages go ("file no find", refused weight files). The
    // application points it at its message-box service; by default it writes to stderr.
    using MessageSink = std::function<void(const std::string&)>;
    static void SetMessageSink(MessageSink sink);
    static void Message(const std::string& text);

    CNeuralNet(int nLayers, const int* pLayerSize, double dLearningRate, double dMomentum);
    ~CNeuralNet();
    CNeuralNet(const CNeuralNet&) = delete;
    CNeuralNet& operator=(const CNeuralNet&) = delete;

    static double Sigmoid(double x);
    void FeedForward(const double* pInput);
    double GetOutput(int i) const;
    double MeanSquareError(const double* pTarget) const;
    void BackPropagate(const double* pInput, const double* pClass);

    // Writes "RN0a.txt" in the current directory.
    void SaveWeights(int nLayers);
    // Writes the weight file to pszPath (temporary file, then rename). False on failure,
    // with a message.
    bool SaveWeightsTo(int nLayers, const char* pszPath);
    // Reads a weight file. A missing file gives "file no find"; a file whose size is not
    // exactly what the network needs (another network's file, or one cut short), or which
    // holds a value that is not finite, is refused with a message. On any failure the
    // network keeps the weights it had, and stays untrained when it had none from a file.
    bool LoadWeights(int nLayers, const char* pszPath);

    // True while the network holds trained weights: set by a weight file read in full (or by
    // the trainer through SetTrained), never by the random start weights. A network without
    // them must not be used to classify.
    bool IsTrained() const { return m_bTrained; }
    void SetTrained(bool trained);
    // The classifier's "not run" message for this network is shown once: until the next
    // attempt to read its weights. Atomic: the playback worker's curve refresh may be first.
    std::atomic<bool> m_bNotTrainedShown{false};

    // Number of doubles a weight file holds for the first nLayers layers of this network
    // (momentum, learning rate, weights, previous changes); 0 when nLayers is out of range.
    int64_t WeightFileValueCount(int nLayers) const;

    // Read access for callers and tests.
    int LayerCount() const { return m_nLayers; }
    int LayerSize(int l) const { return m_pLayerSize[l]; }
    double LearningRate() const { return m_dLearningRate; }
    double Momentum() const { return m_dMomentum; }
    double& Weight(int l, int j, int i) { return m_pppWeight[l][j][i]; }
    double& PrevChange(int l, int j, int i) { return m_pppPrevChange[l][j][i]; }
    double Activation(int l, int j) const { return m_ppActivation[l][j]; }
    double Delta(int l, int j) const { return m_ppDelta[l][j]; }

    double** m_ppActivation = nullptr;
    double** m_ppDelta = nullptr;
    double*** m_pppWeight = nullptr;
    int32_t m_nLayers = 0;
    int32_t* m_pLayerSize = nullptr;
    double m_dLearningRate = 0.0;
    double m_dMomentum = 0.0;
    double*** m_pppPrevChange = nullptr;

private:
    bool m_bTrained = false;
};

// The three networks of the program, made at start-up (29-5-3, 89-5-3, 290-5-3) and never
// destroyed. Null until then.
extern CNeuralNet* g_pNet100ms;
extern CNeuralNet* g_pNet33ms;
extern CNeuralNet* g_pNet10ms;

} // namespace analysis

/*
 * Evaluates and trains a fully connected sigmoid network and moves its parameters to and from a
 * binary file. FeedForward fills the activation arrays that GetOutput and MeanSquareError read, so
 * both answer for the last input given; BackPropagate makes its own forward pass before it changes
 * weights. Weights are indexed by layer, neuron and input, with the bias in the slot after the
 * last input, and layer 0 has neither weights nor deltas. Saving and loading walk the tables in
 * the same order, which is the file format, and a refused file leaves every weight as it was.
 */
#include "analysis/NeuralNet.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace analysis {

CNeuralNet* g_pNet100ms = nullptr;
CNeuralNet* g_pNet33ms = nullptr;
CNeuralNet* g_pNet10ms = nullptr;

namespace {

// A function-local static is built at first use, so a message sent while other globals are still
// being initialised finds a constructed sink.
CNeuralNet::MessageSink& Sink()
{
    static CNeuralNet::MessageSink sink;
    return sink;
}

// Weight files hold little-endian IEEE-754 doubles whatever the host's byte order.
void PutDouble(unsigned char* p, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    // Shifting puts the lowest byte first on any host: 1.0 has the bits 0x3FF0000000000000, so
    // p[6] is 0xF0, p[7] is 0x3F and the rest are 0.
    for (int b = 0; b < 8; ++b)
        p[b] = static_cast<unsigned char>(bits >> (8 * b));
}

double GetDouble(const unsigned char* p)
{
    uint64_t bits = 0;
    // The cast comes before the shift because a byte promotes to int, which cannot be shifted by
    // 32 bits or more.
    for (int b = 0; b < 8; ++b)
        bits |= static_cast<uint64_t>(p[b]) << (8 * b);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

} // namespace

void CNeuralNet::SetMessageSink(MessageSink sink)
{
    Sink() = std::move(sink);
}

void CNeuralNet::Message(const std::string& text)
{
    // An empty function tests false, so passing an empty sink to SetMessageSink brings back the
    // stderr output.
    if (Sink())
        Sink()(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

CNeuralNet::CNeuralNet(int nLayers, const int* pLayerSize, double dLearningRate, double dMomentum)
{
    // Both checks stand before the first allocation: the destructor does not run for a constructor
    // that throws, so nothing may be owned yet.
    if (nLayers < 2 || pLayerSize == nullptr)
        throw std::invalid_argument("CNeuralNet: a network needs at least two layers");
    for (int l = 0; l < nLayers; ++l)
        if (pLayerSize[l] < 1)
            throw std::invalid_argument("CNeuralNet: every layer needs at least one neuron");

    m_dLearningRate = dLearningRate;
    m_dMomentum = dMomentum;
    m_nLayers = nLayers;
    m_pLayerSize = new int32_t[nLayers];
    for (int l = 0; l < nLayers; ++l)
        m_pLayerSize[l] = pLayerSize[l];

    m_ppActivation = new double*[nLayers];
    m_ppDelta = new double*[nLayers];
    m_pppWeight = new double**[nLayers];
    m_pppPrevChange = new double**[nLayers];
    for (int l = 0; l < nLayers; ++l) {
        // The trailing parentheses zero the array, so GetOutput gives 0 before the first
        // FeedForward.
        m_ppActivation[l] = new double[m_pLayerSize[l]]();
        // Layer 0 keeps null entries here; the destructor relies on that when it deletes its delta
        // array.
        m_ppDelta[l] = nullptr;
        m_pppWeight[l] = nullptr;
        m_pppPrevChange[l] = nullptr;
        if (l == 0)
            continue;
        m_ppDelta[l] = new double[m_pLayerSize[l]]();
        m_pppWeight[l] = new double*[m_pLayerSize[l]];
        m_pppPrevChange[l] = new double*[m_pLayerSize[l]];
        for (int j = 0; j < m_pLayerSize[l]; ++j) {
            // One slot more than the layer below has neurons, for the bias. In a 29-5-3 network a
            // hidden neuron has 30 weights and an output neuron 6.
            m_pppWeight[l][j] = new double[m_pLayerSize[l - 1] + 1]();
            m_pppPrevChange[l][j] = new double[m_pLayerSize[l - 1] + 1]();
        }
    }

    // Start weights uniform over [-1, 1]: 15-bit draws, whatever the C library's RAND_MAX.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // The inclusive bound on i draws the bias too. A draw of 0 gives -1 and 16383 gives 0. The
    // previous changes stay zero, so the first momentum pass adds nothing.
    for (int l = 1; l < nLayers; ++l)
        for (int j = 0; j < m_pLayerSize[l]; ++j)
            for (int i = 0; i <= m_pLayerSize[l - 1]; ++i)
                m_pppWeight[l][j][i] = (std::rand() & 0x7FFF) / 16383.0 - 1.0;
}

CNeuralNet::~CNeuralNet()
{
    // The layer sizes steer these loops, so their array is freed last.
    for (int l = 0; l < m_nLayers; ++l) {
        delete[] m_ppActivation[l];
        delete[] m_ppDelta[l];
        if (l == 0)
            continue;
        for (int j = 0; j < m_pLayerSize[l]; ++j) {
            delete[] m_pppWeight[l][j];
            delete[] m_pppPrevChange[l][j];
        }
        delete[] m_pppWeight[l];
        delete[] m_pppPrevChange[l];
    }
    delete[] m_ppActivation;
    delete[] m_ppDelta;
    delete[] m_pppWeight;
    delete[] m_pppPrevChange;
    delete[] m_pLayerSize;
}

double CNeuralNet::Sigmoid(double x)
{
    // Large arguments need no guard: for a very negative x the exponential becomes infinite and
    // the result 0, for a very positive x the result is 1. Sigmoid(0) is 0.5.
    return 1.0 / (std::exp(-x) + 1.0);
}

void CNeuralNet::FeedForward(const double* pInput)
{
    // The input is copied into layer 0, so the loop below and the weight update treat it like any
    // other layer. pInput must hold as many values as layer 0 has neurons.
    for (int i = 0; i < m_pLayerSize[0]; ++i)
        m_ppActivation[0][i] = pInput[i];
    for (int l = 1; l < m_nLayers; ++l) {
        const int nIn = m_pLayerSize[l - 1];
        for (int j = 0; j < m_pLayerSize[l]; ++j) {
            const double* w = m_pppWeight[l][j];
            double s = 0.0;
            for (int i = 0; i < nIn; ++i)
                s += m_ppActivation[l - 1][i] * w[i];
            s += w[nIn];
            m_ppActivation[l][j] = Sigmoid(s);
        }
    }
}

double CNeuralNet::GetOutput(int i) const
{
    return m_ppActivation[m_nLayers - 1][i];
}

// Half the sum of the squared errors, not divided by the number of outputs; the half cancels the 2
// of the derivative. Targets 1, 0, 0 with outputs 0.8, 0.1, 0.1 give 0.06 / 2 = 0.03.
double CNeuralNet::MeanSquareError(const double* pTarget) const
{
    double sum = 0.0;
    const int last = m_nLayers - 1;
    for (int k = 0; k < m_pLayerSize[last]; ++k) {
        const double e = pTarget[k] - m_ppActivation[last][k];
        sum += e * e;
    }
    return sum / 2.0;
}

void CNeuralNet::BackPropagate(const double* pInput, const double* pClass)
{
    FeedForward(pInput);

    // Target: one-hot of the class code (0 brownian, 1 directed, 2 confined). A code outside
    // the output range gives an all-zero target.
    const int last = m_nLayers - 1;
    const int nOut = m_pLayerSize[last];
    std::vector<double> target(nOut, 0.0);
    const double code = *pClass;
    for (int k = 0; k < nOut; ++k)
        if (code == static_cast<double>(k))
            target[k] = 1.0;

    // The slope of the sigmoid, o(1 - o), times the error. With output 0.8 and target 1 the delta
    // is 0.2 * 0.8 * 0.2 = 0.032; it is positive when the output must rise, which is why changes
    // are added to the weights.
    for (int k = 0; k < nOut; ++k) {
        const double o = m_ppActivation[last][k];
        m_ppDelta[last][k] = (1.0 - o) * o * (target[k] - o);
    }
    // Runs downwards because a layer's deltas need those of the layer above. All deltas are
    // finished before any weight moves, so they belong to the weights that produced the
    // activations.
    for (int l = last - 1; l >= 1; --l) {
        for (int j = 0; j < m_pLayerSize[l]; ++j) {
            double s = 0.0;
            for (int k = 0; k < m_pLayerSize[l + 1]; ++k)
                s += m_ppDelta[l + 1][k] * m_pppWeight[l + 1][k][j];
            const double a = m_ppActivation[l][j];
            m_ppDelta[l][j] = (1.0 - a) * a * s;
        }
    }

    // Momentum pass, then the gradient pass; the stored change is the gradient term only.
    for (int l = 1; l < m_nLayers; ++l)
        for (int j = 0; j < m_pLayerSize[l]; ++j)
            for (int i = 0; i <= m_pLayerSize[l - 1]; ++i)
                m_pppWeight[l][j][i] += m_dMomentum * m_pppPrevChange[l][j][i];

    // The bias counts as an input fixed at 1, so its change is rate times delta. With rate 0.005,
    // delta 0.032 and activation 0.5 a weight moves by 0.00008. Each change overwrites the stored
    // one for the next call's momentum pass.
    for (int l = 1; l < m_nLayers; ++l) {
        const int nIn = m_pLayerSize[l - 1];
        for (int j = 0; j < m_pLayerSize[l]; ++j) {
            double* w = m_pppWeight[l][j];
            double* c = m_pppPrevChange[l][j];
            const double d = m_ppDelta[l][j];
            for (int i = 0; i < nIn; ++i) {
                c[i] = m_dLearningRate * d * m_ppActivation[l - 1][i];
                w[i] += c[i];
            }
            c[nIn] = m_dLearningRate * d;
            w[nIn] += c[nIn];
        }
    }
}

// A 29-5-3 network has 5 * 30 + 3 * 6 = 168 weights, so its file holds 2 + 2 * 168 = 338 values,
// or 2704 bytes. A valid count is never 0, which lets 0 mean a bad nLayers.
int64_t CNeuralNet::WeightFileValueCount(int nLayers) const
{
    if (nLayers < 2 || nLayers > m_nLayers)
        return 0;
    int64_t nWeights = 0;
    for (int l = 1; l < nLayers; ++l)
        nWeights += static_cast<int64_t>(m_pLayerSize[l]) * (m_pLayerSize[l - 1] + 1);
    return 2 + 2 * nWeights;
}

void CNeuralNet::SaveWeights(int nLayers)
{
    SaveWeightsTo(nLayers, "RN0a.txt");
}

bool CNeuralNet::SaveWeightsTo(int nLayers, const char* pszPath)
{
    const int64_t nValues = WeightFileValueCount(nLayers);
    if (nValues == 0) {
        Message("Cannot write the weight file: the network has no layer " + std::to_string(nLayers - 1) + ".");
        return false;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(nValues) * 8);
    unsigned char* p = bytes.data();
    PutDouble(p, m_dMomentum); p += 8;
    PutDouble(p, m_dLearningRate); p += 8;
    // All weights come first, then all previous changes. LoadWeights must keep this order, as the
    // file has no header to tell them apart.
    for (double*** table : {m_pppWeight, m_pppPrevChange})
        for (int l = 1; l < nLayers; ++l)
            for (int j = 0; j < m_pLayerSize[l]; ++j)
                for (int i = 0; i <= m_pLayerSize[l - 1]; ++i) {
                    PutDouble(p, table[l][j][i]);
                    p += 8;
                }

    const std::string path = pszPath;
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        Message("Cannot create the weight file " + path + ".");
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing flushes the buffer, so a full disk may show only here. The file is closed even when
    // the write failed.
    const bool closed = std::fclose(f) == 0;
    // The rename comes last, so a failed write does not touch the file already at the path; the
    // temporary file is removed.
    if (!written || !closed || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        Message("Cannot write the weight file " + path + ".");
        return false;
    }
    return true;
}

void CNeuralNet::SetTrained(bool trained)
{
    m_bTrained = trained;
    m_bNotTrainedShown = false;
}

bool CNeuralNet::LoadWeights(int nLayers, const char* pszPath)
{
    // Each reading is a fresh start for the classifier's message.
    m_bNotTrainedShown = false;
    // A null path is handled like a missing file.
    FILE* f = pszPath ? std::fopen(pszPath, "rb") : nullptr;
    if (!f) {
        Message("file no find");
        return false;
    }
    const std::string path = pszPath;
    const int64_t nValues = WeightFileValueCount(nLayers);
    if (nValues == 0) {
        std::fclose(f);
        Message("Weight file " + path + " not read: the network has no layer " + std::to_string(nLayers - 1) + ".");
        return false;
    }

    // The file must hold exactly the values this network needs: a file of another size
    // belongs to another network (or is cut short) and would give wrong weights.
    const size_t expected = static_cast<size_t>(nValues) * 8;
    // One byte more than needed, so that a longer file shows up as got > expected without being
    // read whole.
    std::vector<unsigned char> bytes(expected + 1);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    int64_t fileSize = static_cast<int64_t>(got);
    // The true length serves only the message; if it cannot be found, the count of bytes read
    // stands in.
    if (got > expected && std::fseek(f, 0, SEEK_END) == 0) {
        const long end = std::ftell(f);
        if (end > 0)
            fileSize = end;
    }
    std::fclose(f);

    // What the refusal leaves: the weights of an earlier file, or none to classify with.
    const auto KeptWeightsText = [this]() -> std::string {
        return m_bTrained ? "The network keeps the weights it had."
                          : "The network has no trained weights: the motion classification will not run.";
    };
    std::string shape;
    for (int l = 0; l < nLayers; ++l)
        shape += (l ? "-" : "") + std::to_string(m_pLayerSize[l]);
    if (got != expected) {
        Message("Weight file " + path + " not read: a " + shape + " network needs " +
                std::to_string(expected) + " bytes, the file has " + std::to_string(fileSize) +
                ". " + KeptWeightsText());
        return false;
    }

    // Values are decoded into a separate list first, so a non-finite number near the end of the
    // file cannot leave the network half replaced.
    std::vector<double> v(static_cast<size_t>(nValues));
    for (size_t k = 0; k < v.size(); ++k) {
        v[k] = GetDouble(bytes.data() + 8 * k);
        if (!std::isfinite(v[k])) {
            Message("Weight file " + path + " not read: value " + std::to_string(k + 1) +
                    " is not a finite number. " + KeptWeightsText());
            return false;
        }
    }

    // The file's momentum and learning rate replace those given to the constructor.
    size_t k = 0;
    m_dMomentum = v[k++];
    m_dLearningRate = v[k++];
    for (double*** table : {m_pppWeight, m_pppPrevChange})
        for (int l = 1; l < nLayers; ++l)
            for (int j = 0; j < m_pLayerSize[l]; ++j)
                for (int i = 0; i <= m_pLayerSize[l - 1]; ++i)
                    table[l][j][i] = v[k++];
    // A file that covers fewer layers than the network has leaves the others untrained.
    m_bTrained = nLayers == m_nLayers;
    return true;
}

} // namespace analysis

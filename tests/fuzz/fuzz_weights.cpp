// The weight-file loader of the motion-classification networks. The file's length picks
// the network it is read into (each of the program's three shapes, 29-5-3 otherwise); a
// network that took the weights is run once.
#include "tests/fuzz/FuzzSupport.h"

#include "analysis/NeuralNet.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<analysis::CNeuralNet> g_nets[3];

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Init();
    const int shapes[3][3] = {{29, 5, 3}, {89, 5, 3}, {290, 5, 3}};
    for (int i = 0; i < 3; ++i)
        g_nets[i] = std::make_unique<analysis::CNeuralNet>(3, shapes[i], 0.005, 0.0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    analysis::CNeuralNet* net = g_nets[0].get();
    for (auto& n : g_nets)
        if (size_t(n->WeightFileValueCount(3)) * 8 == size)
            net = n.get();
    const std::string path = fuzz::WriteScratchFile("BPNN.txt", data, size);
    // Two layers walked as well as three: a caller may load fewer layers than the network has.
    if (net->LoadWeights(3, path.c_str()) || net->LoadWeights(2, path.c_str())) {
        std::vector<double> input(size_t(net->LayerSize(0)), 0.25);
        net->FeedForward(input.data());
        for (int k = 0; k < net->LayerSize(2); ++k)
            (void)net->GetOutput(k);
    }
    return 0;
}

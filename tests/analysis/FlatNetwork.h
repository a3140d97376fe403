// A trained 29-5-3 network whose weights are all 0, installed in place of the program's
// 100 ms network while it lives: every score is 0.5, so no frame is marked and every run
// gives the same result.
#pragma once

#include "analysis/NeuralNet.h"

struct FlatNetwork
{
    static constexpr int kSizes[3] = {29, 5, 3};
    analysis::CNeuralNet net{3, kSizes, 0.005, 0.0};
    analysis::CNeuralNet* saved = analysis::g_pNet100ms;
    FlatNetwork()
    {
        for (int l = 1; l < 3; ++l)
            for (int j = 0; j < net.LayerSize(l); ++j)
                for (int i = 0; i <= net.LayerSize(l - 1); ++i)
                    net.Weight(l, j, i) = 0.0;
        net.SetTrained(true);
        analysis::g_pNet100ms = &net;
    }
    ~FlatNetwork() { analysis::g_pNet100ms = saved; }
    // Constant outputs: the sigmoid of each output neuron's bias.
    void SetBiases(double b, double d, double c)
    {
        net.Weight(2, 0, 5) = b;
        net.Weight(2, 1, 5) = d;
        net.Weight(2, 2, 5) = c;
    }
};

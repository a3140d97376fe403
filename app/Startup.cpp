// The application object and the start-up objects, built by static initialisation in this
// order: the application, the three networks, the six work buffers, the point lists; the
// report lines are the motion report's own (analysis/MotionReport.cpp), empty strings that
// no other start-up object reads. The networks, buffers and lists are never released.
#include "app/CzefoApp.h"
#include "app/StartupObjects.h"
#include "analysis/NeuralNet.h"

#include <cstring>

CzefoApp theApp;

namespace {

analysis::CNeuralNet* MakeNetwork(int inputs)
{
    const int sizes[3] = {inputs, 5, 3};
    return new analysis::CNeuralNet(3, sizes, 0.005, 0.0);
}

float* ZeroedWorkBuffer() { return new float[kWorkBufferElements](); }

// Runs after theApp, before the work buffers.
struct MakeNetworks
{
    MakeNetworks()
    {
        analysis::g_pNet100ms = MakeNetwork(29);
        analysis::g_pNet33ms = MakeNetwork(89);
        analysis::g_pNet10ms = MakeNetwork(290);
    }
} s_makeNetworks;

} // namespace

WorkBuffers g_filterWork = {{ZeroedWorkBuffer(), ZeroedWorkBuffer(), ZeroedWorkBuffer()}};
WorkBuffers g_detectWork = {{ZeroedWorkBuffer(), ZeroedWorkBuffer(), ZeroedWorkBuffer()}};

CubePointLists g_cubePoints = {new int32_t[kCubePointCapacity], new int32_t[kCubePointCapacity],
                               new int32_t[kCubePointCapacity]};

char g_szAppDir[kAppDirSize] = "";
int g_bOpenTwoChannels = 0;

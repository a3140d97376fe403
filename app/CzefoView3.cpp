#include "app/CzefoView3.h"

#include "analysis/NeuralNet.h"
#include "app/CzefoDoc.h"
#include "app/StartupObjects.h"
#include "res/ResourceIds.h"

CzefoView3::CzefoView3()
{
    LoadNetworkWeights();
    // A toolbar button whose command does nothing.
    OnCommand(CMD_TOOL_3280, [] {});
}

CzefoView3::~CzefoView3() = default;

CzefoDoc* CzefoView3::GetDocument() const { return static_cast<CzefoDoc*>(View::GetDocument()); }

void CzefoView3::LoadNetworkWeights()
{
    const std::string dir = g_szAppDir;
    if (g_pNet10ms)
        g_pNet10ms->LoadWeights(3, (dir + "/BPNN10ms.txt").c_str());
    if (g_pNet100ms)
        g_pNet100ms->LoadWeights(3, (dir + "/BPNN100ms.txt").c_str());
    if (g_pNet33ms)
        g_pNet33ms->LoadWeights(3, (dir + "/BPNN33ms.txt").c_str());
}

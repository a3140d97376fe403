// Objects that exist before the application starts and live for the whole run: the
// report lines (declared in analysis/MotionReport.h), the work buffers of the band-pass
// filter and the detection, the point lists of the 3-D view, the program folder and the
// "Open two channels" flag. The three networks
// (g_pNet100ms, g_pNet33ms, g_pNet10ms) are declared in analysis/NeuralNet.h and made here.
// No Qt here.
#pragma once

#include "analysis/MotionReport.h"

#include <cstdint>
#include <string>

constexpr int kWorkBufferElements = 1024 * 1024;       // four-byte elements per work buffer
constexpr int kCubePointCapacity = 210 * 1024;         // signed 32-bit values per point list
constexpr int kAppDirSize = 300;

// Three zero-filled buffers each for the band-pass filter and the detection.
struct WorkBuffers
{
    float* buffer[3];
};
extern WorkBuffers g_filterWork;
extern WorkBuffers g_detectWork;

// x, y and frame lists of the 3-D view's point mode (-1 separates trajectories, -2 ends).
struct CubePointLists
{
    int32_t* x;
    int32_t* y;
    int32_t* frame;
};
extern CubePointLists g_cubePoints;

// The executable's folder, without a trailing separator; set at start-up.
extern char g_szAppDir[kAppDirSize];

// Set by "Open two channels"; read and cleared by the next document opening.
extern int g_bOpenTwoChannels;

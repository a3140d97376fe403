// A document holding a synthetic stack as if it had been opened: the stack written as a
// 16-bit SPE file at `path` and opened by its reader, the geometry fields set, frame 0 current, the display images
// and every frame plane allocated and zero.
#pragma once

#include "app/CzefoDoc.h"
#include "imagelib/CpImage.h"
#include "tools/synth/SyntheticStack.h"

#include <gtest/gtest.h>

#include <string>

inline void AttachSpeStack(CzefoDoc& doc, const synth::Stack& stack, const std::string& path)
{
    EXPECT_TRUE(synth::WriteSpe16(path, stack));
    const int W = stack.width, H = stack.height;
    const size_t n = size_t(W) * H;
    doc.m_strStackPath = path;
    doc.m_nFileKind = 1;
    doc.m_nBytesPerSample = 2;
    doc.m_pStackReader = stacks::OpenStackReader(path, stacks::StackKind::Spe, nullptr);
    doc.m_nFrameCount = stack.frames;
    doc.m_nHalfFrameCount = stack.frames / 2;
    doc.m_nCurrentFrame = 0;
    doc.m_pImageCopy[0] = new CpImage(W, H, 24);
    doc.m_pImage = new CpImage(W, H, 24);
    for (float** p : {&doc.m_pWorkFrame, &doc.m_pRawFrame, &doc.m_pAlignedFrame, &doc.m_pAltFrame,
                      &doc.m_pFrameCopy, &doc.m_pSecondCopy})
        *p = new float[n]();
    for (double** p : {&doc.m_pStackSum, &doc.m_pStackFrame, &doc.m_pStackWork})
        *p = new double[n]();
}

// An image view over a document of known trajectories, for the tests of the dialogs that
// analyse them (P(R2,tlag), Two Component, Compute Diffusion Coeff.).
#pragma once

#include "tests/analysis/FlatNetwork.h"
#include "tests/analysis/TrackFixtures.h"

#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "imagelib/CpImage.h"
#include "platform/Dialog.h"

#include <QAbstractButton>
#include <QComboBox>

#include <string>

struct ReportScene
{
    FlatNetwork network;
    CzefoDoc doc;
    CzefoView3 view;

    // A 32 x 32 document of `frames` frames, the current frame the last one.
    explicit ReportScene(int frames)
    {
        const int w = 32, h = 32;
        const size_t n = size_t(w) * h;
        doc.m_nFileKind = 1;
        doc.m_nBytesPerSample = 2;
        doc.m_nFrameCount = frames;
        doc.m_nCurrentFrame = frames - 1;
        doc.m_pImageCopy[0] = new CpImage(w, h, 24);
        doc.m_pImage = new CpImage(w, h, 24);
        for (float** p : {&doc.m_pWorkFrame, &doc.m_pRawFrame, &doc.m_pAlignedFrame, &doc.m_pAltFrame})
            *p = new float[n]();
        for (double** p : {&doc.m_pStackSum, &doc.m_pStackFrame, &doc.m_pStackWork})
            *p = new double[n]();
        view.SetDocument(&doc);
        view.m_fFrameTime = 0.1f;
        view.m_fPixelSize = 0.5f;
    }
    tracking::TrackStore& store() { return *doc.m_pTrackStore; }
};

inline void ClickButton(Dialog& dlg, int id)
{
    qobject_cast<QAbstractButton*>(dlg.GetDlgItem(id))->click();
}

// A user's choice of a list entry (the selection-change notification follows).
inline void ChooseItem(Dialog& dlg, int id, int index)
{
    auto* cb = qobject_cast<QComboBox*>(dlg.GetDlgItem(id));
    cb->setCurrentIndex(index);
    emit cb->activated(index);
}

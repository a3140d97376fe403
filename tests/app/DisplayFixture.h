// A document holding a small synthetic frame, with its image view and colour-scale
// pane, for the display tests.
#pragma once

#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "stacks/StackReader.h"
#include "app/zefoView2.h"
#include "imagelib/CpImage.h"

#include <QImage>

#include <algorithm>
#include <memory>
#include <vector>

struct DisplayFixture {
    CzefoDoc* doc = new CzefoDoc;
    CzefoView3* view = new CzefoView3;
    zefoView2* pane = new zefoView2;

    DisplayFixture()
    {
        view->SetDocument(doc);
        pane->SetDocument(doc);
        view->resize(300, 200);
        pane->resize(75, 250);
    }
    ~DisplayFixture()
    {
        delete pane;
        delete view;
        delete doc;
    }

    // Gives the document a W x H frame (row-major, row 0 the top) shown through
    // the current colour map, as the loader does.
    void Load(int W, int H, const std::vector<float>& samples)
    {
        doc->m_pImage = new CpImage(W, H, 24);
        for (CpImage*& copy : doc->m_pImageCopy)
            copy = new CpImage(W, H, 24);
        for (float** plane : {&doc->m_pWorkFrame, &doc->m_pAlignedFrame, &doc->m_pFrameCopy,
                              &doc->m_pSecondCopy, &doc->m_pBackground}) {
            *plane = new float[size_t(W) * H]();
        }
        std::copy(samples.begin(), samples.end(), doc->m_pWorkFrame);
        stacks::MeasurePositiveRange(doc->m_pWorkFrame, int64_t(W) * H, doc->m_nDisplayMin, doc->m_nDisplayMax);
        doc->m_nFrameCount = 1;
        doc->m_nCurrentFrame = 0;
        doc->BuildPalette(doc->m_nColorMap);
        doc->RenderFrame();
    }

    // The display image's colour at column x, row y (0 the top) as 0xRRGGBB.
    unsigned ImagePixel(int x, int y) const
    {
        const RGBQUAD c = doc->m_pImage->GetPixelColor(x, doc->m_pImage->GetHeight() - 1 - y);
        return unsigned(c.rgbRed) << 16 | unsigned(c.rgbGreen) << 8 | c.rgbBlue;
    }
    static unsigned Rgb(const QImage& im, int x, int y) { return im.pixel(x, y) & 0xFFFFFF; }
};

// Opening a stack into the document: the channel merge when "Open two channels" was
// chosen, the stack's geometry and frame planes, frame 0, its display range and display
// image, and the two notifications of the views.
#include "app/ColorMaps.h"
#include "app/CzefoDoc.h"
#include "app/FrameRender.h"
#include "stacks/StackPaths.h"
#include "app/StartupObjects.h"
#include "imagelib/CpImage.h"
#include "platform/Services.h"

#include <cstring>

namespace {

void ShowMessage(const std::string& text) { MsgBox::Show(text); }

} // namespace

std::string CzefoDoc::FindExtension(const std::string& path) { return stacks::FindExtension(path); }
std::string CzefoDoc::FindFileName(const std::string& path) { return stacks::FindFileName(path); }
std::string CzefoDoc::RemoveExtension(const std::string& path) { return stacks::RemoveExtension(path); }
int CzefoDoc::FindType(const std::string& ext) { return stacks::FindType(ext); }
void CzefoDoc::SwapBytes16(uint16_t* sample) { stacks::SwapBytes16(sample); }

bool CzefoDoc::OnOpenDocument(const std::string& path)
{
    std::string chosen = path;
    const std::string ext = stacks::ToLowerAscii(FindExtension(path));
    if (ext != "bin" && g_bOpenTwoChannels) {
        g_bOpenTwoChannels = 0;
        chosen = MergeChannelsSpe(chosen);
        chosen = ConvertTiffToSpe(chosen);
    }
    if (!LoadStack(chosen))
        return false;
    if (!Document::OnOpenDocument(chosen))
        return false;
    // Nothing to save yet: the store is empty and the settings are the view's own.
    MarkSaved();
    return true;
}

std::string CzefoDoc::MergeChannelsSpe(const std::string& path)
{
    if (!stacks::IsChannelOnePath(path, false))
        return path;
    m_nFileKind = 0;
    bool merged = false;
    const std::string out = stacks::MergeChannelPair(path, ShowMessage, &merged);
    if (merged)
        m_bSideBySide = 1;
    return out;
}

bool CzefoDoc::LoadStack(const std::string& path)
{
    m_nBytesPerSample = 4;
    m_bRedrawZoom = 0;
    m_bFirstLayout = 0;
    m_nDisplayMin = stacks::kRangeMinStart;
    m_nDisplayMax = stacks::kRangeMaxStart;

    // The stack's own reader gives its geometry, and every frame from now on.
    std::unique_ptr<stacks::StackFrameReader> reader =
        stacks::OpenStackReader(path, stacks::StackKindOfPath(path), ShowMessage);
    if (!reader)
        return false;   // nothing of this document was set up; the framework discards it
    const stacks::StackInfo& info = reader->Info();

    // Frames are read from info.path (an ifi stack's converted SPE file); the stack keeps
    // the name of the file that was opened, which project files are checked against.
    m_strStackPath = info.path;
    std::snprintf(m_szStackName, sizeof m_szStackName, "%s", stacks::FindFileName(path).c_str());
    if (info.kind != stacks::StackKind::Raw)
        m_nFileKind = int(info.kind);
    if (info.sideBySide)
        m_bSideBySide = 1;
    m_nBytesPerSample = info.bytesPerSample;
    m_nFrameCount = info.frameCount;
    const int width = info.width, height = info.height;
    m_pStackReader = std::move(reader);
    m_pTiffStack = m_pStackReader->TiffImage();

    AllocateStackPlanes(width, height);

    // Frame 0 into the working plane; the file is let go until the frame loop reads on.
    const size_t n = size_t(width) * height;
    if (n > 0)
        m_pStackReader->ReadFrame(0, m_pWorkFrame);
    m_pStackReader->Close();

    // Display range of the positive samples; all three ranges start from it.
    int32_t lo = stacks::kRangeMinStart, hi = stacks::kRangeMaxStart;
    if (n > 0)
        stacks::MeasurePositiveRange(m_pWorkFrame, int64_t(n), lo, hi);
    m_nDisplayMin = m_nRightMin = m_nLeftMin = lo;
    m_nDisplayMax = m_nRightMax = m_nLeftMax = hi;

    if (n > 0) {
        std::memcpy(m_pRawFrame, m_pWorkFrame, n * sizeof(float));
        std::memcpy(m_pSecondCopy, m_pRawFrame, n * sizeof(float));
    }

    // Frame 0 through the colour table, frame row 0 at the top of the picture.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float g = GreyLevel(m_pWorkFrame[size_t(y) * width + x], lo, hi);
            g = g < 0.0f ? 0.0f : g > 255.0f ? 255.0f : g;
            m_pImage->SetPixelColor(x, height - 1 - y, m_pLut[int(g)]);
        }
    for (CpImage*& copy : m_pImageCopy) {
        delete copy;
        copy = new CpImage(*m_pImage);
    }

    m_bOpenPlayback = 1;
    UpdateAllViews(nullptr);
    m_bOpenPlayback = 0;
    m_bFirstLayout = 1;
    m_nCurrentFrame = 0;
    UpdateAllViews(nullptr);
    return true;
}

void CzefoDoc::AllocateStackPlanes(int width, int height)
{
    m_nCentreX = width / 2;
    m_nCentreY = height / 2;
    m_rcSelection = {0, 0, width - 1, height - 1};

    delete m_pImage;
    m_pImage = new CpImage(DWORD(width), DWORD(height), 24, 6);
    const PaletteTables tables{m_pLut, m_pLutTwoChannel, m_pLutWork, m_pLutTwoChannelWork};
    m_pImage->SetPalette(::BuildPalette(tables, m_nColorMap, m_nLevel), 256);

    ReleasePlanes();
    const size_t n = size_t(width) * size_t(height);
    for (float** p : {&m_pWarpWork, &m_pWorkFrame, &m_pAlignedFrame, &m_pFrameCopy, &m_pAltFrame, &m_pRawFrame,
                      &m_pSecondCopy, &m_pBackground})
        *p = new float[n ? n : 1]();
    for (double** p : {&m_pStackSum, &m_pStackFrame, &m_pStackWork, &m_pSurfaceWork})
        *p = new double[n ? n : 1]();
    m_nHalfFrameCount = m_nFrameCount / 2;
}

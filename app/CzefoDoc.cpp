// The document: construction, destruction, zoom, colour-map, mouse-mode, dialog-request and
// help commands with their update rules.
#include "app/CzefoDoc.h"

#include "app/ColorMaps.h"
#include "app/CzefoView3.h"

#include "app/StartupObjects.h"
#include "tracking/Fitter.h"
#include "tracking/TrackStore.h"
#include "tracking/TrackingSession.h"
#include "imagelib/CpImage.h"
#include "platform/Services.h"
#include "res/ResourceIds.h"
#include "app/trackingwindows/DialPlay2.h"

#include <sys/stat.h>

// Owns the colour tables, planes, images and tracking session of one stack, and turns menu
// commands into state changes. A handler sets fields such as the zoom factors, mouse mode or
// request bytes, then calls UpdateAllViews so that the views act on them. The constructor creates
// the session before anything reads its store, and the destructor stops playback before freeing
// what the worker uses.
CzefoDoc::CzefoDoc()
{
    m_pLut = new RGBQUAD[256]();
    m_pLutWork = new RGBQUAD[256]();
    m_pLutTwoChannel = new RGBQUAD[256]();
    m_pLutTwoChannelWork = new RGBQUAD[256]();
    m_pSession.reset(new tracking::TrackingSession(&tracking::FitModel));
    m_pTrackStore = &m_pSession->Store();
    CreatePsfWindow();
    // Needs the store pointer set above: with a null store the fingerprint would leave out the
    // record counts, and the document would later count as modified.
    MarkSaved();

    OnCommand(CMD_ZOOM_ONE, [this] { OnZoomOneToOne(); });
    OnCommand(CMD_ZOOM_IN, [this] { OnZoomIn(); });
    OnCommand(CMD_ZOOM_OUT, [this] { OnZoomOut(); });
    OnCommand(CMD_ZOOM_TWO, [this] { OnZoomTimesTwo(); });
    OnCommand(CMD_ZOOM_SELECTION, [this] { OnZoomToSelection(); });
    OnCommand(CMD_SELECT_RECT_MODE, [this] { OnSelectRectangleMode(); });
    OnCommand(CMD_MEASURE_LINE_MODE, [this] { OnMeasureLineMode(); });
    OnCommand(CMD_COLOR_MAP_0, [this] { OnColorMap0(); });
    OnCommand(CMD_COLOR_MAP_3, [this] { OnColorMap3(); });
    OnCommand(CMD_COLOR_MAP_2, [this] { OnColorMap2(); });
    // The lambda copies id, so each command keeps its own value after the loop ends.
    for (int id : kDialogRequestCommands)
        OnCommand(id, [this, id] { OnRequestDialog(id); });
    OnCommand(CMD_HELP_MANUAL, [this] { OnHelpManual(); });

    OnUpdate(CMD_ZOOM_ONE, [this](CmdUI& ui) { ui.Enable(!(m_fZoom[0] == 1.0f && m_fZoom[1] == 1.0f)); });
    OnUpdate(CMD_ZOOM_IN, [this](CmdUI& ui) { ui.Enable(!(m_fZoom[0] >= kZoomMax || m_fZoom[1] >= kZoomMax)); });
    OnUpdate(CMD_ZOOM_OUT, [this](CmdUI& ui) { ui.Enable(!(m_fZoom[0] <= kZoomMin || m_fZoom[1] <= kZoomMin)); });
    // One stack at a time: no opening while a document window is active.
    OnUpdate(CMD_FILE_OPEN, [](CmdUI& ui) { ui.Enable(false); });
    OnUpdateRange(CMD_FILE_MRU_FIRST, CMD_FILE_MRU_LAST, [](CmdUI& ui) { ui.Enable(false); });
}

CzefoDoc::~CzefoDoc()
{
    // A playback worker still running uses the planes and the store: it ends first.
    StopPlayback();
    // The store belongs to the session, so this borrowed pointer is cleared rather than deleted.
    m_pTrackStore = nullptr;
    m_pSession.reset();
    ReleasePlanes();
    delete[] m_pLut;
    delete[] m_pLutWork;
    delete[] m_pLutTwoChannel;
    delete[] m_pLutTwoChannelWork;
    delete m_pImage;
    for (CpImage*& copy : m_pImageCopy) {
        delete copy;
        copy = nullptr;
    }
    DestroyPsfWindow();
}

// Deleting null is harmless and each pointer is nulled afterwards, so a repeated call or a stack
// that was never loaded does no damage.
void CzefoDoc::ReleasePlanes()
{
    for (float** p : {&m_pWarpWork, &m_pWorkFrame, &m_pAlignedFrame, &m_pFrameCopy, &m_pAltFrame, &m_pRawFrame,
                      &m_pSecondCopy, &m_pBackground}) {
        delete[] *p;
        *p = nullptr;
    }
    for (double** p : {&m_pStackSum, &m_pStackFrame, &m_pStackWork, &m_pSurfaceWork}) {
        delete[] *p;
        *p = nullptr;
    }
}

void CzefoDoc::OnZoomOneToOne()
{
    m_fZoom[0] = m_fZoom[1] = 1.0f;
    m_fPrevZoom[0] = m_fPrevZoom[1] = 1.0f;
    if (m_pImage) {
        // The centre is kept in zoomed pixels, which equal image pixels at factor 1, so half the
        // image size is the middle.
        m_nCentreX = int(m_pImage->GetWidth()) / 2;
        m_nCentreY = int(m_pImage->GetHeight()) / 2;
    }
    m_bRedrawZoom = 1;
    UpdateAllViews(nullptr);
}

// One zoom step: the centre goes back to image pixels, the factors change, the centre goes
// to the new zoomed pixels; every conversion to int truncates.
void CzefoDoc::ZoomStep(float factor, bool divide)
{
    m_fPrevZoom[0] = m_fZoom[0];
    m_fPrevZoom[1] = m_fZoom[1];
    // Must divide by the old factors, before the loop changes them. Truncation can shift the
    // centre slightly: 151 at zoom 1.5 gives image pixel 100, then 225 at zoom 2.25.
    m_nCentreX = int(float(m_nCentreX) / m_fZoom[0]);
    m_nCentreY = int(float(m_nCentreY) / m_fZoom[1]);
    for (float& z : m_fZoom)
        z = divide ? z / factor : z * factor;
    m_nCentreX = int(float(m_nCentreX) * m_fZoom[0]);
    m_nCentreY = int(float(m_nCentreY) * m_fZoom[1]);
    m_bRedrawZoom = 1;
    UpdateAllViews(nullptr);
}

void CzefoDoc::OnZoomIn()
{
    // The limit is tested before the step, so one step may pass it: 300 becomes 450, and further
    // zooming in is then refused.
    if (m_fZoom[0] < kZoomMax && m_fZoom[1] < kZoomMax)
        ZoomStep(1.5f, false);
}

void CzefoDoc::OnZoomOut()
{
    if (m_fZoom[0] > kZoomMin && m_fZoom[1] > kZoomMin)
        ZoomStep(1.5f, true);
}

void CzefoDoc::OnZoomTimesTwo()
{
    if (m_fZoom[0] < kZoomMax && m_fZoom[1] < kZoomMax)
        ZoomStep(2.0f, false);
}

// Only raises the redraw flag; the factors stay untouched here, and without a selection the views
// are merely updated.
void CzefoDoc::OnZoomToSelection()
{
    if (m_bSelectionMade)
        m_bRedrawZoom = 1;
    UpdateAllViews(nullptr);
}

void CzefoDoc::OnSelectRectangleMode()
{
    // The two mouse modes exclude each other, so each handler sets one flag and clears the other.
    m_bRectangleMode = 1;
    m_bMeasureMode = 0;
    UpdateAllViews(nullptr);
}

void CzefoDoc::OnMeasureLineMode()
{
    m_bRectangleMode = 0;
    m_bMeasureMode = 1;
    UpdateAllViews(nullptr);
}

void CzefoDoc::ApplyColorMap(int map)
{
    // The two-colour display keeps its own tables.
    if (m_nChannelMode != 0 && m_bMultiColor)
        return;
    m_nColorMap = map;
    // Each call refills the same m_pLut with the same map and levels, so all the images present
    // receive identical entries.
    for (CpImage* image : {m_pImage, m_pImageCopy[0], m_pImageCopy[1], m_pImageCopy[2]})
        if (image)
            image->SetPalette(BuildPalette(map), 256);
    RenderFrame();
    UpdateAllViews(nullptr);
}

void CzefoDoc::OnRequestDialog(int commandId)
{
    // The position in kDialogRequestCommands is also the index of the request byte. An unlisted
    // command sets no byte, but the views are still updated.
    for (int i = 0; i < kDialogRequestCount; ++i)
        if (kDialogRequestCommands[i] == commandId)
            m_bRequestDialog[i] = 1;
    UpdateAllViews(nullptr);
}

std::string CzefoDoc::ManualPath()
{
    return std::string(g_szAppDir) + "/Quendil Users Manual.pdf";
}

void CzefoDoc::OnHelpManual()
{
    std::string path = ManualPath();
    struct stat st;
    // A directory or other non-regular file of that name counts as not found, so the second
    // message is left for a manual that exists but fails to open.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        MsgBox::Show("The user's manual was not found:\n" + path, MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (!Desktop::OpenFile(path))
        MsgBox::Show("The user's manual could not be opened:\n" + path, MB_OK | MB_ICONINFORMATION);
}

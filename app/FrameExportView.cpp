// The image view's frame exports and background image: the File-menu commands, the
// exports that the next rendering of the frame carries out, and the background loader.
#include "app/CzefoView3.h"

#include "app/Background.h"
#include "app/CzefoDoc.h"
#include "app/FrameExport.h"
#include "app/ProjectFileDialogs.h"
#include "imagelib/CpImage.h"
#include "platform/Services.h"
#include "res/ResourceIds.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

const char* const kNeedSpe = "No valid format file ( need spe extension )!!! %s";

// Copies a path into one of the view's 255-byte buffers; false when it does not fit.
bool StorePath(char (&buffer)[255], const std::string& path)
{
    if (path.size() >= sizeof buffer) {
        MsgBox::Show("The path is too long to be used for an export:\n" + path, MB_OK | MB_ICONWARNING);
        return false;
    }
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, path.data(), path.size());
    return true;
}

// The plane the display shows: the aligned one while a transform is applied to two channels.
const float* ExportPlane(const CzefoDoc& d)
{
    return d.m_bAlignOn && d.m_bTwoChannels ? d.m_pAlignedFrame : d.m_pWorkFrame;
}

bool FrameSize(const CzefoDoc& d, int& width, int& height)
{
    if (!d.m_pImage || !d.m_pImage->IsValid())
        return false;
    width = int(d.m_pImage->GetWidth());
    height = int(d.m_pImage->GetHeight());
    return width > 0 && height > 0;
}

// The save dialog for an export; true when a path was chosen and fits the buffer.
bool AskExportPath(char (&buffer)[255])
{
    std::string path;
    return FileDialog::GetSavePath(path) && StorePath(buffer, path);
}

// The displayed plane as one SPE file, or as two channel files.
void ExportSpe(const CzefoDoc* d, const std::string& path, bool channels)
{
    int W = 0, H = 0;
    if (!d || !FrameSize(*d, W, H))
        return;
    if (!HasSpeExtension(path)) {
        MsgBox::Printf(kNeedSpe, path.c_str());
        return;
    }
    // A file that cannot be created is passed over in silence; one that fails on the way
    // (a full disk) is reported, so that an incomplete file is not taken for the frame.
    bool created = false;
    const bool written = channels ? WriteFrameSpeChannels(path, SecondChannelPath(path), ExportPlane(*d), W, H, &created)
                                  : WriteFrameSpe(path, ExportPlane(*d), W, H, &created);
    if (!written && created)
        MsgBox::Show("The frame could not be written completely; the file is incomplete.\n" + path,
                     MB_OK | MB_ICONWARNING);
}

} // namespace

void CzefoView3::RegisterFileCommands()
{
    OnCommand(CMD_SAVE_PROJECT_AS, [this] { OnSaveProjectAs(); });
    OnCommand(CMD_OPEN_PROJECT, [this] { OnOpenProject(); });
    CmdTarget::OnUpdate(CMD_SAVE_PROJECT_AS, [](CmdUI& ui) { ui.Enable(true); });
    CmdTarget::OnUpdate(CMD_OPEN_PROJECT, [](CmdUI& ui) { ui.Enable(true); });
    OnCommand(CMD_OPEN_BACKGROUND, [this] { OnOpenBackgroundImage(); });
    CmdTarget::OnUpdate(CMD_OPEN_BACKGROUND, [](CmdUI& ui) { ui.Enable(true); });
    OnCommand(CMD_SAVE_FRAME_SPE, [this] { OnSaveFrameSpe(); });
    OnCommand(CMD_SAVE_FRAME_SPE_CHANNELS, [this] { OnSaveFrameSpeChannels(); });
    OnCommand(CMD_SAVE_FRAME_BMP, [this] { OnSaveFrameBmp(); });
}

// ---- commands ----------------------------------------------------------------------------

void CzefoView3::OnOpenBackgroundImage()
{
    std::string path;
    if (FileDialog::GetOpenPath(path))
        LoadBackgroundImage(path);
}

void CzefoView3::OnSaveFrameSpe()
{
    if (AskExportPath(m_szSpePath)) {
        m_nSaveSpeRequest = 1;
        RenderFrameImage();
    }
}

void CzefoView3::OnSaveFrameSpeChannels()
{
    if (AskExportPath(m_szSpePath)) {
        m_nSaveSpeRequest = 2;
        RenderFrameImage();
    }
}

void CzefoView3::OnSaveFrameBmp()
{
    if (AskExportPath(m_szBmpPath)) {
        m_bSaveBmpRequest = 1;
        RenderFrameImage();
    }
}

// ---- exports -----------------------------------------------------------------------------

void CzefoView3::CarryOutPendingExports()
{
    if (m_bSaveBmpRequest) {
        m_bSaveBmpRequest = 0;
        const std::string path = m_szBmpPath;
        // The view is rendered and the dialogs are hidden and shown on the user-interface
        // thread only; a request met by the playback worker's rendering is handed over.
        if (IsGuiThread()) {
            SaveFrameBmp(path);
        } else {
            QPointer<CzefoView3> self(this);
            PostToGuiThread([self, path] {
                if (self)
                    self->SaveFrameBmp(path);
            });
        }
    }
    if (m_nSaveSpeRequest) {
        const int request = m_nSaveSpeRequest;
        m_nSaveSpeRequest = 0;
        if (request == 2)
            SaveFrameSpeChannels(m_szSpePath);
        else
            SaveFrameSpe(m_szSpePath);
    }
}

void CzefoView3::SaveFrameSpe(const std::string& path) { ExportSpe(GetDocument(), path, false); }

void CzefoView3::SaveFrameSpeChannels(const std::string& path) { ExportSpe(GetDocument(), path, true); }

void CzefoView3::SaveFrameBmp(const std::string& path)
{
    // Each dialog comes back where the user put it and at the size it had: a window shown
    // again is otherwise placed anew by the window manager. One never shown yet is placed
    // as any new window.
    struct Placement
    {
        QPointer<QWidget> window;
        bool placed;
        QPoint pos;
        QSize size;
    };
    std::vector<Placement> windows;
    for (QWidget* w : project_dialogs::ExportHiddenWindows(*this))
        windows.push_back({w, w->testAttribute(Qt::WA_WState_Created), w->pos(), w->size()});
    for (const Placement& p : windows)
        p.window->hide();
    RefreshView();
    const QImage shot = RenderToImage();
    CpImage image;
    image.CreateFromHBITMAP(&shot);
    image.Save(path.c_str(), 1);
    // Every one of them is shown again, also one that was hidden before.
    for (const Placement& p : windows) {
        if (!p.window)
            continue;
        if (p.placed) {
            p.window->resize(p.size);
            p.window->move(p.pos);
        }
        p.window->showNormal();
        if (p.placed && p.window) {
            p.window->resize(p.size);
            p.window->move(p.pos);
        }
    }
}

// ---- background --------------------------------------------------------------------------

void CzefoView3::LoadBackgroundImage(const std::string& path)
{
    CzefoDoc* d = GetDocument();
    if (!d)
        return;
    int W = 0, H = 0;
    FrameSize(*d, W, H);
    std::vector<float> plane;
    std::string why;
    switch (ReadBackgroundFile(path, W, H, plane, &why)) {
    case BackgroundRead::Ok:
        break;
    case BackgroundRead::BadExtension:
        MsgBox::Show("No valid format file !!!");
        return;
    case BackgroundRead::CannotOpen:
        return;
    case BackgroundRead::SizeDiffers:
        MsgBox::Show(" Size backround image and size current image differs !!!");
        return;
    case BackgroundRead::Damaged:
        MsgBox::Show("The background image cannot be read: the file is shorter than its image.\n" + path,
                     MB_OK | MB_ICONWARNING);
        return;
    case BackgroundRead::NotDecoded:
        MsgBox::Show("The background image cannot be read: it is not a TIFF image that can be decoded.\n" + path,
                     MB_OK | MB_ICONWARNING);
        return;
    case BackgroundRead::Unsupported:
        MsgBox::Show("The background image cannot be read (" + why + ").\n" + path, MB_OK | MB_ICONWARNING);
        return;
    case BackgroundRead::ColourImage:
        MsgBox::Show("The background image cannot be read: its pixels are colours, not grey samples.\n" + path,
                     MB_OK | MB_ICONWARNING);
        return;
    case BackgroundRead::NotNumbers:
        MsgBox::Show("The background image cannot be read: it holds samples that are not numbers.\n" + path,
                     MB_OK | MB_ICONWARNING);
        return;
    }
    if (!d->m_pBackground)
        return;
    ScaleBackground(plane.data(), int64_t(plane.size()), m_nBackgroundMin, m_nBackgroundMax);
    {
        std::lock_guard<std::mutex> hold(d->m_displayLock);
        std::copy(plane.begin(), plane.end(), d->m_pBackground);
        CpImage* third = d->GetImageCopy3();
        if (third && third->IsValid() && d->m_pLut && int(third->GetWidth()) == W && int(third->GetHeight()) == H) {
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    third->SetPixelColor(x, H - 1 - y, d->m_pLut[int(plane[size_t(y) * W + x]) & 0xFF]);
        }
    }
    d->m_bBackgroundLoaded = 1;
    project_dialogs::CheckPlaybackViewBackground(*this);
    d->m_bViewBackground = 1;
    RenderFrameImage();
    d->UpdateAllViews(nullptr);
}

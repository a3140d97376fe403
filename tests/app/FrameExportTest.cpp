// Frame exports: one SPE file, two channel files, a BMP of the view; the requests are
// carried out by the next rendering of the frame.
#include "DisplayFixture.h"

#include "app/FrameExport.h"
#include "stacks/SpeFile.h"
#include "platform/Services.h"
#include "app/trackingwindows/CDialAlign.h"
#include "app/trackingwindows/DialPlay2.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

int64_t SizeOf(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    const int64_t n = stacks::FileSize(f);
    std::fclose(f);
    return n;
}

// Reads an exported file back as one frame.
std::vector<float> ReadBack(const std::string& path, stacks::SpeHeaderFields& h)
{
    std::vector<float> plane;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || !stacks::ReadSpeHeader(f, h)) {
        if (f)
            std::fclose(f);
        return plane;
    }
    stacks::SpeLayout layout;
    layout.fileWidth = layout.width = h.width;
    layout.fileHeight = layout.height = h.height;
    layout.bytesPerSample = h.dataType == 0 ? 4 : 2;
    layout.frameCount = h.frameCount;
    plane.resize(size_t(h.width) * size_t(h.height));
    if (!stacks::ReadSpeFrame(f, layout, 0, plane.data()))
        plane.clear();
    std::fclose(f);
    return plane;
}

// A frame whose sample at (x, y) is 1000 y + x, so every position shows in the file.
std::vector<float> Ramp(int w, int h)
{
    std::vector<float> p(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[size_t(y) * w + x] = float(1000 * y + x);
    return p;
}

class FrameExportTest : public ::testing::Test
{
protected:
    std::string dir = testing::TempDir();
    void SetUp() override
    {
        MsgBox::SetScripted(true);
        FileDialog::SetScripted(true);
    }
    void TearDown() override
    {
        MsgBox::SetScripted(false);
        FileDialog::SetScripted(false);
    }
};

} // namespace

TEST_F(FrameExportTest, ChannelExportSplitsTheFrameInHalves)
{
    const std::vector<float> frame = Ramp(512, 256);
    const std::string path = dir + "cells.spe";
    ASSERT_EQ(SecondChannelPath(path), dir + "cells-2.spe");
    ASSERT_TRUE(WriteFrameSpeChannels(path, SecondChannelPath(path), frame.data(), 512, 256));
    for (const std::string& p : {path, SecondChannelPath(path)}) {
        EXPECT_EQ(SizeOf(p), 4100 + 256 * 256 * 4) << p;
        stacks::SpeHeaderFields h;
        const std::vector<float> back = ReadBack(p, h);
        EXPECT_EQ(h.width, 256);
        EXPECT_EQ(h.height, 256);
        EXPECT_EQ(h.frameCount, 1);
        ASSERT_EQ(back.size(), 256u * 256u);
        const float offset = p == path ? 0.0f : 256.0f;
        EXPECT_FLOAT_EQ(back[0], offset);
        EXPECT_FLOAT_EQ(back[size_t(7) * 256 + 255], 7000.0f + 255.0f + offset);
        std::remove(p.c_str());
    }
}

TEST_F(FrameExportTest, ExtensionTest)
{
    struct Case {
        const char* path;
        bool spe;
    };
    for (const Case& c : {Case{"a.spe", true}, Case{"/d/A.SPE", true}, Case{"a.Spe", true}, Case{"a.tif", false},
                          Case{"spe", false}, Case{"a.spe.bak", false}})
        EXPECT_EQ(HasSpeExtension(c.path), c.spe) << c.path;
}

// The commands store the path and a request; the rendering writes the file and clears it.
TEST_F(FrameExportTest, ViewExportsThePlaneTheDisplayShows)
{
    DisplayFixture f;
    f.Load(8, 6, Ramp(8, 6));
    const std::string path = dir + "frame.SPE";
    FileDialog::QueueAnswer(path);
    f.view->OnSaveFrameSpe();
    EXPECT_EQ(f.view->m_nSaveSpeRequest, 0);
    EXPECT_EQ(SizeOf(path), 4100 + 8 * 6 * 4);
    stacks::SpeHeaderFields h;
    EXPECT_EQ(ReadBack(path, h), Ramp(8, 6));

    // With a transform applied to two channels, the aligned plane is written.
    for (int i = 0; i < 48; ++i)
        f.doc->m_pAlignedFrame[i] = -1.0f - float(i);
    f.doc->m_bAlignOn = 1;
    f.doc->m_bTwoChannels = 1;
    FileDialog::QueueAnswer(path);
    f.view->OnSaveFrameSpeChannels();
    const std::vector<float> left = ReadBack(path, h);
    ASSERT_EQ(left.size(), 4u * 6u);
    EXPECT_EQ(h.width, 4);
    EXPECT_FLOAT_EQ(left[5], -1.0f - 9.0f);   // row 1, column 1
    EXPECT_EQ(SizeOf(dir + "frame-2.spe"), 4100 + 4 * 6 * 4);
    EXPECT_TRUE(MsgBox::Shown().empty());
    std::remove(path.c_str());
    std::remove((dir + "frame-2.spe").c_str());
}

TEST_F(FrameExportTest, WrongExtensionWritesNothing)
{
    DisplayFixture f;
    f.Load(8, 6, Ramp(8, 6));
    for (int request : {1, 2}) {
        MsgBox::ClearShown();
        const std::string path = dir + "frame.tif";
        FileDialog::QueueAnswer(path);
        if (request == 1)
            f.view->OnSaveFrameSpe();
        else
            f.view->OnSaveFrameSpeChannels();
        ASSERT_EQ(MsgBox::Shown().size(), 1u);
        EXPECT_EQ(MsgBox::Shown()[0].text, "No valid format file ( need spe extension )!!! " + path);
        EXPECT_EQ(SizeOf(path), -1);
        EXPECT_EQ(SizeOf(dir + "frame-2.spe"), -1);
    }
}

// A file that cannot be created gives no message; one whose writing fails (a full device)
// is reported instead of passing for the frame.
TEST_F(FrameExportTest, FailedWritingIsReported)
{
    DisplayFixture f;
    f.Load(8, 6, Ramp(8, 6));
    const std::string full = dir + "full.spe";
    std::remove(full.c_str());
    std::error_code ec;
    std::filesystem::create_symlink("/dev/full", full, ec);
    if (ec)
        GTEST_SKIP() << "no full device to write to";
    const std::string incomplete = "The frame could not be written completely; the file is incomplete.\n";
    struct Case {
        const char* what;
        std::string path;
        int request;
        std::string text;   // empty: no message
    };
    const Case cases[] = {
        {"one file on a full device", full, 1, incomplete + full},
        {"channel files, the first on a full device", full, 2, incomplete + full},
        {"folder that does not exist", dir + "no/such/folder/frame.spe", 1, ""},
    };
    for (const Case& c : cases) {
        MsgBox::ClearShown();
        FileDialog::QueueAnswer(c.path);
        if (c.request == 1)
            f.view->OnSaveFrameSpe();
        else
            f.view->OnSaveFrameSpeChannels();
        std::vector<std::string> shown;
        for (const ShownMessage& m : MsgBox::Shown())
            shown.push_back(m.text);
        EXPECT_EQ(shown, c.text.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.text}) << c.what;
    }
    std::remove(full.c_str());
    std::remove((dir + "full-2.spe").c_str());
}

// The BMP holds what the view shows; the tool windows are shown again afterwards, also one
// that was hidden.
TEST_F(FrameExportTest, BmpExportRendersTheView)
{
    DisplayFixture f;
    f.Load(8, 6, Ramp(8, 6));
    f.view->OpenAlignmentDialog();   // made hidden
    QWidget* alignment = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() == "Alignment")
            alignment = w;
    }
    ASSERT_NE(alignment, nullptr);
    ASSERT_FALSE(alignment->isVisible());
    const std::string path = dir + "view.bmp";
    FileDialog::QueueAnswer(path);
    f.view->OnSaveFrameBmp();
    EXPECT_EQ(f.view->m_bSaveBmpRequest, 0);
    CpImage back;
    ASSERT_TRUE(back.Load(path.c_str(), 1));
    EXPECT_EQ(int(back.GetWidth()), f.view->viewport()->width());
    EXPECT_EQ(int(back.GetHeight()), f.view->viewport()->height());
    // The frame's top-left pixel at zoom 1 is the darkest of the ramp.
    const QImage shot = f.view->RenderToImage();
    const RGBQUAD c = back.GetPixelColor(0, long(back.GetHeight()) - 1);
    EXPECT_EQ(unsigned(c.rgbRed) << 16 | unsigned(c.rgbGreen) << 8 | c.rgbBlue, DisplayFixture::Rgb(shot, 0, 0));
    EXPECT_TRUE(alignment->isVisible());
    std::remove(path.c_str());
}

// Stands in for a window manager that places a window shown again at its own default place
// and size.
class DefaultPlacement : public QObject
{
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            if (auto* w = qobject_cast<QWidget*>(o)) {
                w->move(0, 0);
                w->resize(200, 150);
            }
        return false;
    }
};

// The tool windows hidden for the BMP come back where the user put them and at their size,
// the one that was open and the one the user had closed alike.
TEST_F(FrameExportTest, BmpExportKeepsWhereTheDialogsWere)
{
    DisplayFixture f;
    f.Load(8, 6, Ramp(8, 6));
    f.view->OpenPlaybackDialog();
    f.view->OnAlignment();
    QWidget* playback = f.view->m_pPlaybackDlg;
    QWidget* alignment = f.view->m_pAlignmentDlg;
    ASSERT_NE(playback, nullptr);
    ASSERT_NE(alignment, nullptr);
    // Placed (and sized, as far as the dialog lets itself be) by the user.
    playback->move(137, 91);
    playback->resize(playback->size() + QSize(40, 30));
    alignment->move(301, 222);
    alignment->resize(alignment->size() + QSize(24, 16));
    const QSize playbackSize = playback->size(), alignmentSize = alignment->size();
    alignment->hide();   // closed by the user
    DefaultPlacement wm;
    playback->installEventFilter(&wm);
    alignment->installEventFilter(&wm);

    const std::string path = dir + "placed.bmp";
    f.view->SaveFrameBmp(path);
    EXPECT_TRUE(playback->isVisible());
    EXPECT_TRUE(alignment->isVisible());
    EXPECT_EQ(playback->pos(), QPoint(137, 91));
    EXPECT_EQ(playback->size(), playbackSize);
    EXPECT_EQ(alignment->pos(), QPoint(301, 222));
    EXPECT_EQ(alignment->size(), alignmentSize);
    playback->removeEventFilter(&wm);
    alignment->removeEventFilter(&wm);
    std::remove(path.c_str());
}

// A BMP request met by the playback worker's rendering is carried out on the user-interface
// thread, which alone may paint the view and hide and show the dialogs.
TEST_F(FrameExportTest, BmpRequestFromTheWorkerIsHandedOver)
{
    DisplayFixture f;
    f.Load(8, 6, Ramp(8, 6));
    const std::string path = dir + "worker.bmp";
    std::snprintf(f.view->m_szBmpPath, sizeof f.view->m_szBmpPath, "%s", path.c_str());
    f.view->m_bSaveBmpRequest = 1;
    std::thread worker([&] { f.view->RenderFrameImage(); });
    worker.join();
    EXPECT_EQ(f.view->m_bSaveBmpRequest, 0);
    EXPECT_EQ(SizeOf(path), -1);   // not yet: waiting for the user-interface thread
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    CpImage back;
    EXPECT_TRUE(back.Load(path.c_str(), 1));
    std::remove(path.c_str());
}

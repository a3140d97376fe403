#include "app/CzefoApp.h"

#include "analysis/NeuralNet.h"
#include "app/CAboutBox.h"
#include "app/CChildFrame.h"
#include "app/CMainFrame.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "app/StartupObjects.h"
#include "imagelib/CpImageTIF.h"
#include "imagelib/formats/MetafilePlayer.h"
#include "platform/Services.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <unistd.h>

namespace {

// The application icon: a few spots joined by a trajectory.
QIcon AppIcon()
{
    QPixmap pm(32, 32);
    pm.fill(QColor(0, 0, 60));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 200, 0), 2));
    const QPointF path[] = {{5, 26}, {11, 18}, {17, 21}, {22, 11}, {27, 6}};
    p.drawPolyline(path, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 255, 160));
    for (const QPointF& c : path)
        p.drawEllipse(c, 2.5, 2.5);
    p.end();
    return QIcon(pm);
}

} // namespace

CzefoApp::CzefoApp()
{
    OnCommand(CMD_APP_ABOUT, [this] { OnAppAbout(); });
    OnCommand(CMD_OPEN_TWO_CHANNELS, [this] { OnFileOpenTwoChannels(); });
}

bool CzefoApp::InitInstance()
{
    std::vector<std::string>& log = StartupLog();
    log.clear();
    // Windows are built from the program's resource tables.
    pl::SetResourceProvider(&ProgramResources());
    // The networks' messages ("file no find", refused weight files) are message boxes.
    analysis::CNeuralNet::SetMessageSink(MsgBox::Sink());
    // So are the TIFF library's warnings and errors.
    ConnectTiffMessageBoxes();
    // Metafiles are played by the image library's QPainter player.
    InstallMetafilePlayer();

    log.push_back("common controls");
    log.push_back("base initialisation");
    log.push_back("OLE");
    log.push_back("control containment");
    SetRegistryKey("Applications locales générées par AppWizard");
    log.push_back("registry key");
    LoadStdProfileSettings(4);
    log.push_back("profile");

    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setWindowIcon(AppIcon());
    auto* frame = new CMainFrame;
    if (!frame->LoadFrame(IDR_MAINFRAME)) {
        delete frame;
        return false;
    }
    SetMainWnd(frame);
    log.push_back("main frame");

    CommandLineInfo cmdInfo = ParseCommandLine(argc, argv);
    // No document type exists yet: a file named on the command line is opened at the end.
    std::string startFile;
    if (!cmdInfo.fileName.empty()) {
        startFile = QFileInfo(QString::fromStdString(cmdInfo.fileName)).absoluteFilePath().toStdString();
        cmdInfo.fileName.clear();
    }
    if (!ProcessShellCommand(cmdInfo))
        return false;
    log.push_back("shell command");

    frame->show();
    log.push_back("show");

    AddDocTemplate(new DocTemplate(
        IDR_ZEFOTYPE, [] { return new CzefoDoc; }, [] { return new CChildFrame; },
        [] { return new CzefoView3; }));
    log.push_back("document template");

    // The program folder, made the current directory.
    std::string dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath().toStdString()
                                                   : std::string(".");
    std::memset(g_szAppDir, 0, sizeof(g_szAppDir));
    std::strncpy(g_szAppDir, dir.c_str(), sizeof(g_szAppDir) - 1);
    if (chdir(g_szAppDir) != 0)
        Trace("Cannot make %s the current directory\n", g_szAppDir);
    log.push_back("program folder");
    if (!startFile.empty())
        OpenDocumentFile(startFile);
    frame->UpdateCommandUI();
    return true;
}

void CzefoApp::OnFileOpenTwoChannels()
{
    g_bOpenTwoChannels = 1;
    OnFileOpen();
}

void CzefoApp::OnAppAbout()
{
    CAboutBox about(GetMainWnd());
    about.DoModal();
}

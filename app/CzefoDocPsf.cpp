// The document's PSF window: made with the document, destroyed with it.
#include "app/CzefoDoc.h"
#include "platform/Services.h"
#include "app/trackingwindows/CDialogWindow.h"

#include <QApplication>

void CzefoDoc::CreatePsfWindow()
{
    // A window needs the user-interface thread of a running application.
    if (!QApplication::instance() || !IsGuiThread())
        return;
    m_pDialogWindow = new CDialogWindow;
    if (!m_pDialogWindow->CreateDialogWindow())
        MsgBox::Show("Couldn't create DialogWindow!", MB_OK);
}

void CzefoDoc::DestroyPsfWindow()
{
    if (!m_pDialogWindow)
        return;
    m_pDialogWindow->DestroyWindow();
    delete m_pDialogWindow;
    m_pDialogWindow = nullptr;
}

// Printing of the image view: one page showing what the window shows, at the
// window's physical size, through QPrinter (print dialog, direct print, preview).
#include "app/CzefoView3.h"

#include "app/CzefoDoc.h"
#include "app/DisplayImage.h"
#include "imagelib/CpImage.h"
#include "platform/PrintService.h"
#include "platform/Services.h"

#include <QPainter>
#include <QPrinter>

void CzefoView3::PrintDraw(DeviceContext& dc, CzefoDoc* doc)
{
    const DcRect client = GetClientRect();
    const int Wc = client.Width(), Hc = client.Height();
    int left = 0, top = 0, right = Wc, bottom = Hc;
    ClientToImage(doc, doc->m_pImage, &left, &top);
    ClientToImage(doc, doc->m_pImage, &right, &bottom);

    const int screenX = logicalDpiX(), screenY = logicalDpiY();
    const int pageW = MulDivRound(Wc, m_nPrintDpiX, screenX), pageH = MulDivRound(Hc, m_nPrintDpiY, screenY);

    // Only the part of the window's rectangle that lies on the image is printed,
    // in its place on the page; the rest of the page stays blank.
    RECT part, target;
    const int W = int(doc->m_pImage->GetWidth()), H = int(doc->m_pImage->GetHeight());
    const bool onImage = PrintedPart(left, top, right, bottom, W, H, pageW, pageH, &part, &target);
    CpImage copy;
    bool cut = false;
    {
        // The page is drawn from a private copy, taken while no frame is being rendered.
        std::lock_guard<std::mutex> hold(doc->m_displayLock);
        CpImage* source = doc->m_bViewBackground && doc->GetImageCopy3() ? doc->GetImageCopy3() : doc->m_pImage;
        copy.Copy(*source, true, true, true);
        cut = onImage && CopyImageRect(*doc->m_pImage, part.left, part.top, part.right, part.bottom, &copy);
    }
    if (cut)
        DrawDisplayImage(dc, copy, target.left, target.top, target.right - target.left, target.bottom - target.top);
    else
        DrawDisplayImage(dc, copy, 0, 0, pageW, pageH);
    DrawOverlays(doc->m_nCurrentFrame, dc, RECT{left, top, right, bottom});
}

bool CzefoView3::PrintPage(QPrinter& printer)
{
    CzefoDoc* doc = GetDocument();
    QPainter painter;
    if (!doc || !painter.begin(&printer))
        return false;
    const QRect page = painter.viewport();
    DeviceContext dc(&painter, page.width(), page.height());
    m_bPrinting = true;
    m_nPrintDpiX = printer.logicalDpiX();
    m_nPrintDpiY = printer.logicalDpiY();
    OnDraw(dc);
    m_bPrinting = false;
    painter.end();
    return true;
}

bool CzefoView3::OnPreparePrinting()
{
    // One page (the printer is set to it); the print dialog decides the rest.
    return true;
}

void CzefoView3::OnFilePrint()
{
    QPrinter& printer = PrintService::Printer();   // as File Print Setup left it
    printer.setFromTo(1, 1);
    if (!OnPreparePrinting() || !PrintService::RunDialog(printer, this))
        return;
    if (!PrintPage(printer))
        MsgBox::Show("The page could not be printed.", MB_OK | MB_ICONWARNING);
}

void CzefoView3::OnFilePrintDirect()
{
    QPrinter& printer = PrintService::Printer();   // as File Print Setup left it
    if (!PrintService::PrepareDirect(printer))
        return;
    if (!PrintPage(printer))
        MsgBox::Show("The page could not be printed.", MB_OK | MB_ICONWARNING);
}

void CzefoView3::OnFilePrintPreview()
{
    QPrinter& printer = PrintService::Printer();   // as File Print Setup left it
    PrintService::RunPreview(printer, this, [this](QPrinter* p) { PrintPage(*p); });
}

// Document members whose modules have not landed yet: stack opening, rendering, colour
// maps and the PSF window. Each definition here goes away when its module defines it.
#include "app/CzefoDoc.h"

bool CzefoDoc::OnOpenDocument(const std::string& path) { return Document::OnOpenDocument(path); }

void CzefoDoc::RenderFrame() {}

RGBQUAD* CzefoDoc::BuildPalette(int map)
{
    for (int i = 0; i < 256; ++i)
        m_pLutWork[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    return m_pLutWork;
}

void CzefoDoc::CreatePsfWindow() {}

void CzefoDoc::DestroyPsfWindow() {}

// Document members whose modules have not landed yet: stack opening and the PSF window.
// Each definition here goes away when its module defines it.
#include "app/CzefoDoc.h"

bool CzefoDoc::OnOpenDocument(const std::string& path) { return Document::OnOpenDocument(path); }

void CzefoDoc::CreatePsfWindow() {}

void CzefoDoc::DestroyPsfWindow() {}

// Document members whose modules have not landed yet: the PSF window. Each definition
// here goes away when its module defines it.
#include "app/CzefoDoc.h"

void CzefoDoc::CreatePsfWindow() {}

void CzefoDoc::DestroyPsfWindow() {}

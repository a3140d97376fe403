// TIFF stacks in the document: the reader image, frame 0 and the pair conversion.
#include "app/CzefoDoc.h"
#include "platform/Services.h"

bool CzefoDoc::OpenTiffStack(const std::string& path, int& width, int& height)
{
    MsgBox::Show("TIFF stacks cannot be read by this build: " + path);
    width = height = 0;
    return false;
}

void CzefoDoc::ReadTiffFrame0(int, int) {}

std::string CzefoDoc::ConvertTiffToSpe(const std::string& path) { return path; }

std::string CzefoDoc::ConvertSingleTiffToSpe(const std::string& path) { return path; }

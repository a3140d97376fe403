// CpImage constructors that read an image through the format dispatch.
// Kept apart from CpImage.cpp so that a program that never loads by
// construction does not pull in the dispatch.
#include "imagelib/CpImage.h"

CpImage::CpImage(const char* filename, DWORD type)
{
    Startup(type);
    Load(filename, type);
}

CpImage::CpImage(FILE* file, DWORD type)
{
    Startup(type);
    Decode(file, type);
}

CpImage::CpImage(CpFile* stream, DWORD type)
{
    Startup(type);
    Decode(stream, type);
}

CpImage::CpImage(BYTE* buffer, DWORD size, DWORD type)
{
    Startup(type);
    Decode(buffer, size, type);
}

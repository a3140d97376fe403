// The image library's door to files: Load, Save, Decode and Encode select a codec by its
// ImageFormatId, decode into a fresh codec object and move the result into this image, or
// encode through a codec object that is a ghost of this image.
#include "imagelib/CpImage.h"
#include "imagelib/CpImageTIF.h"
#include "imagelib/formats/CodecSlots.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

void CopyText(char* dst, const char* src)
{
    std::strncpy(dst, src, 255);
    dst[255] = 0;
}

// The formats whose codecs decode a chosen frame and count the frames.
bool TakesFrame(DWORD type) { return type == 2 || type == 5 || type == 6; }

std::string NarrowPath(const wchar_t* name) { return std::filesystem::path(name).string(); }

} // namespace

bool CpImage::Load(const char* filename, DWORD imagetype)
{
    if (!filename)
        return false;
    TiffMessageSource source(filename); // repeated libtiff warnings of this file show once
    if (imagetype > 0 && imagetype < 16) {
        FILE* f = std::fopen(filename, "rb");
        if (!f)
            return false;
        const bool ok = Decode(f, imagetype);
        std::fclose(f);
        if (ok)
            return true;
        // A TIFF, GIF or icon file whose frame cannot be had is not another format: trying
        // every decoder would only read its first frame and report that as the one asked for.
        if (TakesFrame(imagetype) && GetNumFrames() > 0)
            return false;
    }
    char kept[256];
    CopyText(kept, GetLastError());
    FILE* f = std::fopen(filename, "rb");
    if (!f)
        return false;
    const bool ok = Decode(f, 0);
    std::fclose(f);
    if (!ok && imagetype != 0)
        CopyText(GetLastError(), kept);
    return ok;
}

bool CpImage::Load(const wchar_t* filename, DWORD imagetype)
{
    return filename && Load(NarrowPath(filename).c_str(), imagetype);
}

bool CpImage::Decode(FILE* hFile, DWORD imagetype)
{
    CpIOFile file(hFile);
    return Decode(&file, imagetype);
}

bool CpImage::Decode(BYTE* buffer, DWORD size, DWORD imagetype)
{
    CpMemFile file(buffer, size);
    return Decode(&file, imagetype);
}

bool CpImage::Decode(CpFile* hFile, DWORD imagetype)
{
    if (hFile && imagetype == 0) {
        static const DWORD order[] = {1, 3, 5, 2, 4, 6, 7, 8, 9, 10, 11};
        const long start = hFile->Tell();
        for (DWORD id : order) {
            std::unique_ptr<CodecRun> codec = MakeCodec(id, true);
            if (codec->Decode(hFile)) {
                Transfer(codec->Image());
                return true;
            }
            hFile->Seek(start, 0);
        }
    } else if (hFile && imagetype < 16) {
        std::unique_ptr<CodecRun> codec = MakeCodec(imagetype);
        if (TakesFrame(imagetype))
            codec->Image().SetFrame(GetFrame());
        if (codec->Decode(hFile)) {
            Transfer(codec->Image());
            return true;
        }
        CopyText(GetLastError(), codec->Image().GetLastError());
        if (TakesFrame(imagetype))
            info.numFrames = int32_t(codec->Image().GetNumFrames());
        return false;
    }
    CopyText(GetLastError(), "Decode: Unknown or wrong format");
    return false;
}

bool CpImage::Save(const char* filename, DWORD imagetype)
{
    if (!filename)
        return false;
    FILE* f = std::fopen(filename, "wb");
    if (!f)
        return false;
    bool ok = Encode(f, imagetype);
    if (std::fclose(f) != 0 && ok) { // the last buffered bytes could not be written
        CopyText(GetLastError(), "Error writing file");
        ok = false;
    }
    return ok;
}

bool CpImage::Save(const wchar_t* filename, DWORD imagetype)
{
    return filename && Save(NarrowPath(filename).c_str(), imagetype);
}

bool CpImage::Encode(FILE* hFile, DWORD imagetype)
{
    CpIOFile file(hFile);
    return Encode(&file, imagetype);
}

bool CpImage::Encode(CpFile* hFile, DWORD imagetype)
{
    if (imagetype > 0 && imagetype < 16) {
        std::unique_ptr<CodecRun> codec = MakeCodec(imagetype);
        codec->Image().Ghost(this);
        const bool ok = codec->Encode(hFile);
        if (!ok)
            CopyText(GetLastError(), codec->Image().GetLastError());
        return ok;
    }
    CopyText(GetLastError(), "Encode: Unknown format");
    return false;
}

bool CpImage::Encode(BYTE*& buffer, long& size, DWORD imagetype)
{
    if (buffer)
        return false;
    CpMemFile file;
    if (!file.Open() || !Encode(&file, imagetype))
        return false;
    size = file.Size();
    buffer = file.GetBuffer();
    return true;
}

bool CpImage::Encode(FILE* hFile, CpImage** pImages, int pagecount, DWORD imagetype)
{
    CpIOFile file(hFile);
    return Encode(&file, pImages, pagecount, imagetype);
}

bool CpImage::Encode(CpFile* hFile, CpImage** pImages, int pagecount, DWORD imagetype)
{
    if (imagetype != 2 && imagetype != 6) {
        CopyText(GetLastError(), "Multipage Encode, Unsupported operation for this format");
        return false;
    }
    std::unique_ptr<CodecRun> codec = MakeCodec(imagetype);
    codec->Image().Ghost(this);
    const bool ok = codec->EncodeMulti(hFile, pImages, pagecount);
    if (!ok)
        CopyText(GetLastError(), codec->Image().GetLastError());
    return ok;
}

/*
 * Turns a placeable or enhanced metafile into a 32-bit bitmap. Decode tries the placeable reader
 * first, then the enhanced one; each checks its header and loads the records into a byte buffer.
 * Decode works out the pixel size, scales it down to a limit, creates the bitmap and has the
 * installed player draw into it. Player installation must therefore come before decoding. Saving
 * is refused.
 */
#include "imagelib/formats/CpImageWMF.h"

#include "imagelib/formats/MetafilePlayer.h"

#include <cstdio>
#include <cstring>

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p)
{
    // Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24
    // would overflow a signed int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

const uint32_t kPlaceableKey = 0x9AC6CDD7u;
const uint32_t kEmfSignature = 0x464D4520u;  // " EMF"
const uint32_t kEmrHeader = 1;
// The smallest header an enhanced metafile may carry (the first of its three versions).
const uint32_t kEmfHeaderMin = 88;

// Returns false so that a caller can record the message and fail in one statement.
bool SetText(char* text, const char* message)
{
    std::snprintf(text, CPIMAGE_ERR_LEN, "%s", message);
    return false;
}

}  // namespace

// Needs 22 readable bytes. The checksum is the XOR of the ten 16-bit words before it. The range on
// units per inch also keeps Decode from dividing by zero.
bool CpImageWMF::IsPlaceableWmfHeader(const uint8_t* h)
{
    if (Le32(h) != kPlaceableKey)
        return false;
    uint16_t sum = 0;
    for (int i = 0; i < 10; ++i)
        sum ^= Le16(h + 2 * i);
    const uint16_t upi = Le16(h + 14);
    return sum == Le16(h + 20) && upi >= 1 && upi <= 2540;
}

// Scales both sides by the same ratio: a width of twice the limit is halved, and so is the height.
// The second test sees the already reduced height. Integer division can bring a very thin side
// down to 0, which Decode rejects afterwards.
void CpImageWMF::LimitMetafileSize(long& width, long& height)
{
    if (width > kMaxSize) {
        height = long(int64_t(height) * kMaxSize / width);
        width = kMaxSize;
    }
    if (height > kMaxSize) {
        width = long(int64_t(width) * kMaxSize / height);
        height = kMaxSize;
    }
}

bool CpImageWMF::LoadPlaceableWmf(CpFile* f, PlaceableHeader& h, std::vector<uint8_t>& data)
{
    uint8_t raw[22];
    if (f->Read(raw, 1, 22) != 22 || !IsPlaceableWmfHeader(raw))
        return false;
    h.key = Le32(raw);
    h.handle = Le16(raw + 4);
    // Coordinates are signed: 0xFFFF means -1, not 65535.
    h.left = int16_t(Le16(raw + 6));
    h.top = int16_t(Le16(raw + 8));
    h.right = int16_t(Le16(raw + 10));
    h.bottom = int16_t(Le16(raw + 12));
    h.unitsPerInch = Le16(raw + 14);
    h.reserved = Le32(raw + 16);
    h.checksum = Le16(raw + 20);

    uint8_t meta[18];
    if (f->Read(meta, 1, 18) != 18)
        return false;
    const uint16_t type = Le16(meta);
    if (type != 1 && type != 2)
        return false;
    // The size field counts 16-bit words, so 9 means 18 bytes, the bare header and the least
    // accepted. Doubling in 64 bits keeps a huge count from wrapping to a small one.
    const uint64_t n = uint64_t(Le32(meta + 6)) * 2;
    const long size = f->Size();
    if (n < 18 || size < 0 || n > uint64_t(size))
        return false;
    if (!f->Seek(22, 0))
        return false;
    data.resize(size_t(n));
    return f->Read(data.data(), 1, size_t(n)) == n;
}

bool CpImageWMF::LoadEnhancedMetafile(CpFile* f, EnhancedHeader& h, std::vector<uint8_t>& data)
{
    // The header is checked before anything is read whole: a large file of another kind
    // that reaches this reader costs one small read.
    const long start = f->Tell();
    uint8_t raw[kEmfHeaderMin];
    if (f->Read(raw, 1, sizeof raw) != sizeof raw)
        return false;
    const uint32_t headerSize = Le32(raw + 4);
    const uint32_t bytes = Le32(raw + 48);
    // Together these tests also guarantee that the total is at least 88 bytes.
    if (Le32(raw) != kEmrHeader || Le32(raw + 40) != kEmfSignature || headerSize < kEmfHeaderMin ||
        headerSize > bytes || bytes % 4 != 0)
        return false;
    const long size = f->Size();
    if (size < 0 || start < 0 || uint64_t(bytes) > uint64_t(size - start))
        return false;
    h.boundsLeft = int32_t(Le32(raw + 8));
    h.boundsTop = int32_t(Le32(raw + 12));
    h.boundsRight = int32_t(Le32(raw + 16));
    h.boundsBottom = int32_t(Le32(raw + 20));
    h.bytes = bytes;
    if (!f->Seek(start, 0))
        return false;
    data.resize(bytes);
    return f->Read(data.data(), 1, bytes) == bytes;
}

bool CpImageWMF::Decode(CpFile* stream, long forceWidth, long forceHeight)
{
    if (!stream)
        return false;
    const long position = stream->Tell();

    MetafilePicture picture;
    std::vector<uint8_t> data;
    int64_t width = 0, height = 0;
    PlaceableHeader ph;
    if (LoadPlaceableWmf(stream, ph, data)) {
        // Converts metafile units to pixels: 2880 units at 1440 per inch give twice kScreenDpi.
        width = int64_t(int(ph.right) - ph.left) * kScreenDpi / ph.unitsPerInch;
        height = int64_t(int(ph.bottom) - ph.top) * kScreenDpi / ph.unitsPerInch;
        picture.enhanced = false;
        picture.left = ph.left;
        picture.top = ph.top;
        picture.right = ph.right;
        picture.bottom = ph.bottom;
    } else {
        // The first attempt may have moved the stream and partly filled the buffer, so both are
        // reset.
        data.clear();
        EnhancedHeader eh;
        stream->Seek(position, 0);
        if (!LoadEnhancedMetafile(stream, eh, data))
            return SetText(info.lastError, "corrupted WMF");
        // Subtracting in 64 bits avoids overflow when the bounds lie at opposite ends of the
        // 32-bit range.
        width = int64_t(eh.boundsRight) - eh.boundsLeft;
        height = int64_t(eh.boundsBottom) - eh.boundsTop;
        picture.enhanced = true;
        picture.left = eh.boundsLeft;
        picture.top = eh.boundsTop;
        picture.right = eh.boundsRight;
        picture.bottom = eh.boundsBottom;
    }
    // The picture borrows this buffer, which must stay alive and unresized until playback ends.
    picture.data = data.data();
    picture.size = data.size();

    if (info.escape)
        return SetText(info.lastError, "Cancelled");
    // Tested before the forced sizes apply, so an empty frame fails even when the caller supplies
    // both.
    if (width == 0 || height == 0)
        return SetText(info.lastError, "empty WMF");
    // Zero keeps the file's own size. Forcing one side leaves the other unchanged, so proportions
    // may change.
    if (forceWidth)
        width = forceWidth;
    if (forceHeight)
        height = forceHeight;
    // A negative extent makes no bitmap.
    if (width < 0 || height < 0)
        return false;
    long limitedWidth = long(width), limitedHeight = long(height);
    LimitMetafileSize(limitedWidth, limitedHeight);
    width = limitedWidth;
    height = limitedHeight;
    if (width <= 0 || height <= 0)
        return false;

    // The records are played by the player the application installed (imagelib/qt).
    if (!HasMetafilePlayer())
        return SetText(info.lastError, "no metafile player installed");
    if (!Create(DWORD(width), DWORD(height), 32, CPIMAGE_FORMAT_WMF))
        return false;
    // The player draws straight into the bitmap's rows, using the effective width as the row
    // stride.
    const bool played = PlayMetafile(picture, int(width), int(height), GetBits(), GetEffWidth());
    if (info.escape)
        return SetText(info.lastError, "Cancelled");
    return played;
}

bool CpImageWMF::Encode(CpFile* stream)
{
    if (stream)
        SetText(info.lastError, "Save WMF not supported");
    return false;
}

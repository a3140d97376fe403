// CImageIterator: row cursor over a CpImage.
#include "imagelib/ImageIterator.h"

#include <algorithm>
#include <cstring>

CImageIterator::CImageIterator(CpImage* image) : ima(image)
{
    IterImage = ima ? ima->GetBits() : nullptr;
}

bool CImageIterator::OnRow() const
{
    return ima && IterImage && Ity >= 0 && Ity < int32_t(ima->GetHeight());
}

void CImageIterator::SeekTopRow()
{
    if (!ima)
        return;
    Itx = 0;
    const int32_t h = int32_t(ima->GetHeight());
    Ity = h - 1;
    BYTE* bits = ima->GetBits();
    IterImage = (bits && h > 0) ? bits + size_t(ima->GetEffWidth()) * size_t(h - 1) : bits;
}

bool CImageIterator::PrevRow()
{
    if (--Ity < 0) {
        Ity = -1;
        return false;
    }
    if (IterImage && ima)
        IterImage -= ima->GetEffWidth();
    return true;
}

void CImageIterator::SetY(int y)
{
    if (!ima || y < 0 || y > int(ima->GetHeight()))
        return;
    Ity = y;
    BYTE* bits = ima->GetBits();
    IterImage = bits ? bits + size_t(ima->GetEffWidth()) * size_t(y) : nullptr;
}

BYTE* CImageIterator::GetRow()
{
    if (ima && Ity >= int32_t(ima->GetHeight()))
        return nullptr;
    return IterImage;
}

BYTE* CImageIterator::GetRow(int y)
{
    SetY(y);
    return GetRow();
}

void CImageIterator::SetRow(BYTE* buf, int n)
{
    if (!buf || !OnRow())
        return;
    const DWORD rowBytes = ima->GetEffWidth();
    const size_t len = (n < 0) ? rowBytes : std::min<size_t>(size_t(n), rowBytes);
    std::memcpy(IterImage, buf, len);
}

void CImageIterator::GetRow(BYTE* buf, int n)
{
    if (!buf || n < 1 || !OnRow())
        return;
    const size_t len = std::min<size_t>(size_t(n), ima->GetEffWidth());
    std::memcpy(buf, IterImage, len);
}

bool CImageIterator::IsInsideImage() const
{
    return ima && ima->IsInside(Itx, Ity);
}

// CImageIterator: a row cursor over the pixel rows of a CpImage, used by the
// codecs to reach DIB rows by number, to step down from the top row and to
// copy whole rows in and out. It owns nothing and never reads or writes
// outside the image's pixel rows.
#pragma once

#include <cstdint>

#include "imagelib/CpImage.h"

class CImageIterator {
public:
    explicit CImageIterator(CpImage* image = nullptr);

    // Top row of the picture (DIB row height - 1).
    void SeekTopRow();
    // One DIB row down; false (and no move of the row pointer) below row 0.
    bool PrevRow();
    // 0 <= y <= height; y = height stands just past the last row.
    void SetY(int y);
    // The current row, or null when the position is past the last row.
    BYTE* GetRow();
    BYTE* GetRow(int y);
    // Copies n bytes (limited to the row bytes; negative: the whole row) into
    // the current row.
    void SetRow(BYTE* buf, int n);
    // Copies min(n, row bytes) bytes of the current row into buf.
    void GetRow(BYTE* buf, int n);
    bool IsInsideImage() const;

    int GetY() const { return Ity; }
    int GetX() const { return Itx; }

protected:
    bool OnRow() const;

    int32_t Itx = 0;
    int32_t Ity = 0;
    int32_t Stepx = 0;
    int32_t Stepy = 0;
    BYTE* IterImage = nullptr;
    CpImage* ima = nullptr;
};

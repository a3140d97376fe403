// The drift reference set.
#include "tracking/DriftSelection.h"

#include <algorithm>

namespace tracking {

int32_t DriftSelection[kDriftSelectionCapacity] = {};
int32_t DriftSelectionCount = 0;

bool IsDriftSelected(int index)
{
    // Clamping the shared count keeps the search inside the array whatever value it holds.
    const int n = std::clamp(int(DriftSelectionCount), 0, kDriftSelectionCapacity);
    return std::find(DriftSelection, DriftSelection + n, index) != DriftSelection + n;
}

void AddDriftSelection(int index)
{
    if (IsDriftSelected(index) || DriftSelectionCount >= kDriftSelectionCapacity)
        return;
    DriftSelection[DriftSelectionCount++] = index;
}

void RemoveDriftSelection(int index)
{
    const int n = std::clamp(int(DriftSelectionCount), 0, kDriftSelectionCapacity);
    int32_t* end = DriftSelection + n;
    int32_t* hit = std::find(DriftSelection, end, index);
    if (hit == end)
        return;
    // Removing 7 from 4, 7, 9 leaves 4, 9; the old last slot keeps its value but lies beyond the
    // new count. The overlapping move is allowed because it goes towards the front.
    std::move(hit + 1, end, hit);
    DriftSelectionCount = n - 1;
}

} // namespace tracking

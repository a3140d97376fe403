// The trajectories chosen as drift references: a run-wide set of ParticleList
// indices, unique, in insertion order. Plain C++: no Qt.
#pragma once

#include <cstdint>

namespace tracking {

constexpr int kDriftSelectionCapacity = 500;
extern int32_t DriftSelection[kDriftSelectionCapacity];
extern int32_t DriftSelectionCount;

// Appends the index when it is not yet present (and there is room).
void AddDriftSelection(int index);
// Removes the first equal entry; later entries move down one place.
void RemoveDriftSelection(int index);
bool IsDriftSelected(int index);

} // namespace tracking

// The two-channel transform: which terms are fitted and their parameters.
// Flags: 0 shift x, 1 shift y, 2 rotation (angle, centre x, centre y),
// 3 stretch x, 4 stretch y, 5 shear x, 6 shear y, 7 optical distortion x,
// 8 optical distortion y; 9 to 19 select nothing. The parameters of the
// selected terms are packed from index 0 in the order rotation (3 values),
// shift x, shift y, stretch x, stretch y, shear x, shear y, distortion x,
// distortion y. Plain C++: no Qt.
#pragma once

namespace tracking {

extern double TransformParams[20];
extern int TransformFreeFlags[20];

} // namespace tracking

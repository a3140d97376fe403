// The bound of the population fits of a selection (its largest combined MSD and the square
// of its positions' extent), kept per trajectory as frames come: a window that refreshes at
// every played frame pays for the new frame's pairs only, not for every lag of every
// trajectory again. No Qt here.
#pragma once

#include "analysis/SquaredDisplacement.h"
#include "analysis/TrajectoryCurves.h"

#include <vector>

namespace tracking { struct TrackRecord; }

namespace analysis {

class SelectionMsdCache
{
public:
    // SelectionFitArguments of the selection, to the last bit: each trajectory's sums of
    // squared displacements per lag are kept with the positions they were made from; a
    // trajectory whose kept positions the store no longer holds (edited, re-tracked, cut back,
    // another trajectory at its index) is summed afresh, one that went on only gets the pairs
    // that end at its new frames. The sums are taken in the order the curve builder takes them.
    CurveFitArguments Arguments(const DisplacementInput& in, float frameTime);

private:
    struct Track
    {
        int first = 0;   // the frame the sums start at
        int end = -1;    // the last frame summed (below `first`: nothing yet)
        std::vector<double> x, y;            // positions of frames first..end (pixels)
        std::vector<unsigned char> present;  // found in those frames
        std::vector<double> sum;             // per lag: sum of the squared displacements (pixels^2)
        std::vector<int> pairs;              // per lag: the pairs summed
    };
    // Brings the kept sums of trajectory t to the frames start..end.
    void Update(const tracking::TrackRecord& r, Track& k, int start, int end);

    std::vector<Track> m_tracks;   // by index in the particle list
    std::vector<float> m_msd, m_contributors;   // per lag, the combination of one call
};

} // namespace analysis

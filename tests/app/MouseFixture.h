// The display fixture with a raw frame and a particle store of straight trajectories,
// for the mouse, context-menu and overlay tests. The view shows the image at zoom 1
// unscrolled, so image pixel (x, y) is under window point (x + 1, y + 1).
#pragma once

#include "DisplayFixture.h"

#include "tracking/TrackStore.h"

#include <vector>

struct MouseFixture : DisplayFixture {
    MouseFixture(int W = 40, int H = 30)
    {
        Load(W, H, std::vector<float>(size_t(W) * H, 0.0f));
        doc->m_pRawFrame = new float[size_t(W) * H]();
        // No stack behind the frame: the frame loop returns at once.
        doc->m_nFrameCount = 0;
    }

    tracking::TrackStore& Store() { return *doc->m_pTrackStore; }

    // Trajectory i from frame first to last at (x0 + step (f - first), y0), both lists.
    void AddTrack(int first, int last, float x0, float y0, float step = 1.0f)
    {
        tracking::TrackStore& s = Store();
        const int i = s.nParticleCount;
        for (tracking::TrackRecord* list : {s.ParticleList, s.CandidateList}) {
            tracking::TrackRecord& r = list[i];
            r = tracking::TrackRecord{};
            r.firstFrame = first;
            r.lastFrame = last;
            for (int f = first; f <= last; ++f) {
                r.points[f].x = x0 + step * float(f - first);
                r.points[f].y = y0;
                r.points[f].frame = f;
                r.points[f].present = 1;
            }
        }
        s.nParticleCount = s.nCandidateCount = i + 1;
    }

    // The window point over image position (x, y).
    static DcPoint At(float x, float y) { return DcPoint{int(x) + 1, int(y) + 1}; }
};

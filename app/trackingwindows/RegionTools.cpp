// The image view's region tools: the inside test, the vertices for two aligned
// channels, the move to the other half, the outline, deletion inside the region and
// the surface measurement, over the plain region unit.
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "tracking/TrackStore.h"
#include "imagelib/CpImage.h"
#include "app/trackingwindows/CDialSelect.h"
#include "tracking/Region.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

int VertexCount(const CzefoView3& v)
{
    return std::clamp<int>(v.m_nRegionPoints, 0, int(std::min(v.m_ptRegion.size(), v.m_ptRegionMapped.size())));
}

int PixelCount(const CzefoView3& v)
{
    return std::clamp<int>(v.m_nRegionPixels, 0, int(v.m_ptRegionPixels.size()));
}

} // namespace

bool CzefoView3::PointInPolygon(const POINT* vertices, int count, int x, int y) const
{
    return tracking::PointInPolygon(vertices, count, x, y);
}

void CzefoView3::SetRegionPolygon(const POINT* vertices, int count, int)
{
    CzefoDoc* doc = GetDocument();
    if (!doc || !vertices)
        return;
    count = std::clamp(count, 0, int(m_ptRegion.size()));
    // The source may be the test polygon itself: map from a copy.
    const std::vector<POINT> in(vertices, vertices + count);
    tracking::MapRegionVertices(Channels(doc), in.data(), count, m_ptRegion.data());
}

void CzefoView3::ShiftRegionPolygon()
{
    CzefoDoc* doc = GetDocument();
    if (!doc || !doc->GetImage())
        return;
    const int W = int(doc->GetImage()->GetWidth());
    tracking::ShiftToOtherHalf(m_ptRegion.data(), VertexCount(*this), W);
    tracking::ShiftToOtherHalf(m_ptRegionPixels.data(), PixelCount(*this), W);
}

void CzefoView3::DrawRegionPolygon()
{
    // Windows are painted in their paint event only: the outline comes with the next one.
    if (m_nRegionPoints > 2)
        Invalidate();
}

void CzefoView3::PlotRegionPixel(int x, int y, DeviceContext* dc)
{
    if (dc)
        dc->SetPixel(x, y, RGB(255, 255, 255));
}

void CzefoView3::DrawRegionPolygon(DeviceContext& dc)
{
    CzefoDoc* doc = GetDocument();
    const int n = VertexCount(*this);
    if (!doc || n <= 2)
        return;
    // Window coordinates: undo the scroll origin that the painting set.
    const DcPoint org = dc.GetViewportOrg();
    dc.SetViewportOrg(0, 0);
    const ViewMapping m = Mapping(doc);
    // Held to a billion pixels either way, so that the steps between two of them fit an int.
    auto window = [](double v) { return int(std::clamp(v, -1e9, 1e9)); };
    auto at = [&](int i) {
        return DcPoint{window(m_ptRegion[i].x * double(m.zoomX) - m.scrollX),
                       window(m_ptRegion[i].y * double(m.zoomX) - m.scrollY)};
    };
    // Each segment point by point, its end point left for the next segment; only the steps
    // that can land in the painted area are walked, however far off the vertices lie.
    const DcRect box = dc.GetClipBox();
    for (int i = 1; i < n; ++i) {
        const DcPoint a = at(i - 1), b = at(i);
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
        const double steps = std::max(std::fabs(dx), std::fabs(dy));
        double lo = 0, hi = steps;
        auto within = [&](double start, double delta, double minV, double maxV) {
            if (delta == 0) {
                if (start < minV || start > maxV)
                    hi = -1;
                return;
            }
            double t1 = (minV - start) * steps / delta, t2 = (maxV - start) * steps / delta;
            if (t1 > t2)
                std::swap(t1, t2);
            lo = std::max(lo, std::floor(t1) - 1);
            hi = std::min(hi, std::ceil(t2) + 2);
        };
        within(a.x, dx, box.left - 2.0, box.right + 1.0);
        within(a.y, dy, box.top - 2.0, box.bottom + 1.0);
        for (double s = lo; s < hi; ++s)
            PlotRegionPixel(int(a.x + std::llround(dx * s / steps)), int(a.y + std::llround(dy * s / steps)), &dc);
    }
    dc.SetViewportOrg(org.x, org.y);
}

void CzefoView3::DeleteParticles(int mode)
{
    CzefoDoc* doc = GetDocument();
    if (!doc || !doc->m_pTrackStore)
        return;
    int count = 0;
    {
        // The playback worker moves the current frame: it is read between two frames.
        auto g = LockTracking();
        if (doc->m_nCurrentFrame < 0)
            return;
        tracking::TrackStore& store = *doc->m_pTrackStore;
        if (mode == 0)
            store.Clear();
        else
            tracking::DeleteParticlesInRegion(store, m_ptRegionMapped.data(), VertexCount(*this));
        count = store.nParticleCount;
    }
    if (m_frameLoopHooks.showParticleCount)
        m_frameLoopHooks.showParticleCount(count);
    RefreshView();
}

double CzefoView3::SurfaceElement(int x, int y)
{
    CzefoDoc* doc = GetDocument();
    if (!doc || !doc->GetImage() || !doc->m_pRawFrame)
        return 0.0;
    return tracking::SurfaceElement(doc->m_pRawFrame, int(doc->GetImage()->GetWidth()),
                                    int(doc->GetImage()->GetHeight()), x, y, double(m_fIntensityUnit),
                                    double(m_fPixelSize));
}

double CzefoView3::ComputeRegionSurface(double& area)
{
    area = 0.0;
    CzefoDoc* doc = GetDocument();
    if (!doc || !doc->GetImage())
        return 0.0;
    // The pixel list is left as it is: region detection and contrast still use it.
    return tracking::ComputeRegionSurface(doc->m_pWorkFrame, doc->m_pRawFrame, int(doc->GetImage()->GetWidth()),
                                          int(doc->GetImage()->GetHeight()), m_ptRegionMapped.data(),
                                          VertexCount(*this), double(m_fIntensityUnit), double(m_fPixelSize), &area);
}

void CzefoView3::ConnectRegionTools(CDialSelect* dialog)
{
    if (!dialog)
        return;
    dialog->m_regionTools.shift = [this] { ShiftRegionPolygon(); };
    dialog->m_regionTools.deleteParticles = [this](int mode) { DeleteParticles(mode); };
    dialog->m_regionTools.surface = [this](double* area) {
        double a = 0;
        const double s = ComputeRegionSurface(a);
        if (area)
            *area = a;
        return s;
    };
}

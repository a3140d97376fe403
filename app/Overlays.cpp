/*
 * Draws trajectories with their marks, labels, glows and confinement circles, and the alignment
 * grid, onto a device context. DrawTrackOverlays derives pens and sizes once, draws the grid, then
 * runs a TrackPass over the tracks, first for the copy in the other half if wanted, then for the
 * ordinary picture. Draw sets the range, mapping, shift and highlight that the other methods of
 * the pass read, so these hold for one track at a time. DrawPoint serves both the direct and the
 * cached path, which differ in the context drawn on. Cached layers charge their pixels to one
 * budget.
 */
#include "app/Overlays.h"

#include "analysis/MotionClassifier.h"
#include "tracking/TrackStore.h"
#include "tracking/TrackingParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Compared with curveSubType to pick the flag table; with any other sub-type no segment is drawn
// as classified.
constexpr int kSubDirected = -10;
constexpr int kSubConfined = -20;

// Toward zero, held far inside the int range (0 for NaN): a position that a far-reaching
// transform sends out of range stays off the window, and the radii added to it cannot
// overflow.
int Trunc(double v)
{
    // NaN alone differs from itself. It has to be caught here, because clamp would pass it on to
    // the int conversion.
    if (!(v == v))
        return 0;
    return int(std::clamp(v, -1e9, 1e9));
}

void Circle(pl::Dc& dc, float X, float Y, int r)
{
    const int x = Trunc(X), y = Trunc(Y);
    // The arc starts and ends at the same point, which makes it a full circle.
    dc.Arc(x - r, y - r, x + r, y + r, x + r, y, x + r, y);
}

// One trajectory drawing pass: the ordinary one, or the copy in the other half.
class TrackPass
{
public:
    TrackPass(pl::Dc& dc, const OverlayInput& in, const OverlayPens& pens, const OverlaySizes& sizes,
              bool otherWindow)
        : m_dc(dc), m_in(in), m_pens(pens), m_sizes(sizes), m_other(otherWindow)
    {
    }

    void Draw(int k)
    {
        const tracking::TrackRecord& r = m_in.store->ParticleList[k];
        // The frame range is cut to the bounds of the points array, since frames index it
        // directly; a track with nothing left is not drawn.
        m_first = std::max(r.firstFrame, 0);
        m_last = std::min(r.lastFrame, tracking::kMaxFrames - 1);
        if (m_last < m_first)
            return;
        m_k = k;
        m_r = &r;
        const float half = float(m_in.imageWidth / 2);
        // The last point decides for the whole track, so a track is never mapped in part. With a
        // width of 512, one that ends at x = 300 is mapped and one that ends at 256 is not.
        m_mapped = m_in.alignOn && m_in.twoChannels && r.points[m_last].x > half && m_in.mapHalfWidth;
        m_highlighted = k == m_in.selected || (m_in.curveDialog && m_in.allPeaks);
        // Mapped reads m_r and m_mapped, so both must be set before this call.
        const float firstX = Mapped(m_first).first;
        // The first point decides the side for the whole track, which keeps its shape. With half =
        // 256, a track starting at 300 moves by -256 to 44, one starting at 100 moves to 356, and
        // one starting exactly at 256 stays.
        m_shift = !m_other ? 0.f : firstX > half ? -half : firstX < half ? half : 0.f;

        if (m_in.showPsf)
            DrawPsf();
        // The glow lies under the lines, and the mark and label follow only if at least one point
        // has been reached by the current frame.
        const bool drawn = m_cache && Cacheable() ? DrawPointsCached(m_cache->At(k)) : DrawPoints();
        if (drawn)
            DrawMarkAndLabel();
    }

    // Lines come from the cache for this pass.
    void UseCache(OverlayLineCache* cache) { m_cache = cache; }

private:
    std::pair<float, float> Mapped(int f) const
    {
        float x = m_r->points[f].x, y = m_r->points[f].y;
        if (m_mapped)
            m_in.mapHalfWidth(x, y);
        return {x, y};
    }

    void Device(int f, float& X, float& Y) const
    {
        const auto [x, y] = Mapped(f);
        m_in.toDevice(x + m_shift, y, X, Y);
    }

    bool Flag(int pos, int sub) const
    {
        // The tables hold fewer tracks and positions than may be drawn; whatever lies outside them
        // counts as unmarked.
        if (m_k >= analysis::kMotionMaxTracks || pos < 0 || pos >= analysis::kMotionMaxPositions)
            return false;
        const double v = sub == kSubDirected ? analysis::DirectedFrameFlags[m_k][pos]
                                             : analysis::ConfinedFrameFlags[m_k][pos];
        return v == 1.0;
    }

    // Point f and f + 1 both marked in the class the Curve dialog shows.
    bool Classified(int f) const
    {
        if (m_other || !m_highlighted || !m_in.curveDialog)
            return false;
        const int sub = m_in.curveSubType;
        if (sub != kSubDirected && sub != kSubConfined)
            return false;
        // The tables count from the track's own first frame: with firstFrame 10, frame 12 looks at
        // entries 2 and 3. The last point has no successor and so is never classified.
        const int pos = f - m_r->firstFrame;
        return f + 1 <= m_last && Flag(pos, sub) && Flag(pos + 1, sub);
    }

    void DrawPsf()
    {
        // The last point of the current frame, else the last point.
        int at = m_last;
        for (int f = m_last; f >= m_first; --f)
            if (m_r->points[f].frame == m_in.currentFrame) {
                at = f;
                break;
            }
        auto [x, y] = Mapped(at);
        // Here the point's own side decides the shift, not that of the track's first point as in
        // Device.
        if (m_other)
            x += x >= float(m_in.imageWidth / 2) ? -float(m_in.imageWidth / 2) : float(m_in.imageWidth / 2);
        float X, Y;
        m_in.toDevice(x, y, X, Y);
        DrawGlow(m_dc, X, Y, m_sizes.glowRadius, 0.5, true);
    }

    void FlushConfinement()
    {
        // Only runs of at least four classified points get a circle, and only for the confined
        // sub-type; runs of the directed one are tallied too but just cleared below.
        if (m_count > 3 && m_in.curveSubType == kSubConfined) {
            const double mx = m_sumX / m_count, my = m_sumY / m_count;
            float X, Y;
            m_in.toScreen(float(mx), float(my), X, Y);
            // The radius is the mean of the largest x and y distances above the centre. With
            // centre (10, 20), maxima 13 and 25 and zoom 2 it is (3 + 5) / 2 x 2 = 8.
            const int radius = Trunc((std::fabs(m_maxX - mx) + std::fabs(m_maxY - my)) / 2 * m_in.zoom);
            const DcPen old = m_dc.SelectPen(m_pens.track);
            Circle(m_dc, X, Y, radius);
            m_dc.SelectPen(old);
        }
        // Cleared even when no circle was drawn, so that a short run is not joined to the next
        // one.
        m_count = 0;
        m_sumX = m_sumY = 0;
        m_maxX = m_maxY = -1e30;
    }

    // Where the lines of a trajectory stand while they are drawn point by point.
    struct PathState {
        bool any = false;
        int prevX = 0, prevY = 0;
    };

    // Lines (or glows) of the points up to the current frame; false when none is drawn.
    bool DrawPoints()
    {
        PathState path;
        // One pass object draws all tracks, so a run left open by the previous track must be
        // dropped here.
        m_count = 0;
        m_sumX = m_sumY = 0;
        m_maxX = m_maxY = -1e30;
        // The result of DrawPoint is ignored: a skipped point does not end the track, and the next
        // drawn one is joined to the last drawn one.
        for (int f = m_first; f <= m_last; ++f)
            DrawPoint([this]() -> pl::Dc& { return m_dc; }, f, path, nullptr);
        return path.any;
    }

    // The line (or glow) of point f on the target, after those before it; skipped points
    // change nothing. Before drawing, `reach` is told the device box that the drawing
    // touches (and may refuse it).
    bool DrawPoint(const std::function<pl::Dc&()>& target, int f, PathState& path,
                   const std::function<bool(int, int, int, int)>& reach)
    {
        const tracking::TrackPoint& p = m_r->points[f];
        if (p.frame > m_in.currentFrame)
            return false;
        // The copy leaves out lost points and bridges the gap with one line; the ordinary pass
        // draws them and shows the segment that leaves them in the missed pen.
        if (m_other && p.present == 0)
            return false;
        const bool classified = Classified(f);
        if (classified) {
            const auto [x, y] = Mapped(f);
            m_sumX += x;
            m_sumY += y;
            m_maxX = std::max<double>(m_maxX, x);
            m_maxY = std::max<double>(m_maxY, y);
            ++m_count;
        } else if (!m_other) {
            // The first unclassified point closes the run and draws its circle, so a run still
            // open at the current frame has no circle yet. The circle goes to m_dc, not to the
            // target; this does not disturb the cached path, where no point is classified and the
            // tally stays at 0.
            FlushConfinement();
        }
        // Later choices win: classified goes before missed, missed before highlight, and highlight
        // before the ordinary track pen. The test against m_first also keeps f - 1 inside the
        // track.
        DcPen pen = m_pens.track;
        if (f != m_first && m_r->points[f - 1].present == 0 && !m_other)
            pen = m_pens.missed;
        else if (m_highlighted)
            pen = m_pens.highlight;
        if (classified)
            pen = m_pens.classified;
        float X, Y;
        Device(f, X, Y);
        // The box spans the previous and the new position, since a line touches everything between
        // them.
        if (reach) {
            const int x = Trunc(X), y = Trunc(Y);
            const int from = path.any ? path.prevX : x, fromY = path.any ? path.prevY : y;
            if (!reach(std::min(x, from), std::min(y, fromY), std::max(x, from), std::max(y, fromY)))
                return false;
        }
        // Asked for only after reach has agreed, because reach may create or replace the surface
        // that target returns.
        pl::Dc& dc = target();
        dc.SelectPen(pen);
        if (!path.any) {
            Circle(dc, X, Y, 1);
        } else if (!m_in.superposition) {
            if (m_in.showTrajectories) {
                dc.MoveTo(path.prevX, path.prevY);
                dc.LineTo(Trunc(X), Trunc(Y));
            }
        } else {
            DrawGlow(dc, X, Y, m_sizes.glowRadius, 0.6, false);
        }
        // Kept even when the lines are switched off, so that path.any still lets the mark and
        // label be drawn. The truncated position is the exact pixel from which the next line
        // starts.
        path.prevX = Trunc(X);
        path.prevY = Trunc(Y);
        dc.SelectPen(m_other ? m_pens.track : m_pens.zone);
        path.any = true;
        return true;
    }

    // The cache serves the ordinary pass on screen, for trajectories whose lines depend on
    // their points and the pens alone (not mapped into the other channel, no motion classes).
    bool Cacheable() const
    {
        if (m_other || m_mapped || m_in.printing)
            return false;
        const int sub = m_in.curveSubType;
        // The motion flags are not among the things a layer compares, so a change in them would go
        // unnoticed in cached lines.
        return !(m_highlighted && m_in.curveDialog && (sub == kSubDirected || sub == kSubConfined));
    }

    // Defined further down, because it needs the complete Layer type.
    bool DrawPointsCached(OverlayLineCache::Layer& layer);

    void DrawMarkAndLabel()
    {
        const int c = m_in.currentFrame;
        // The mark follows the current frame while the track covers it and otherwise rests on the
        // last point.
        const int at = c >= m_r->firstFrame && c <= m_r->lastFrame && c >= m_first && c <= m_last ? c : m_last;
        float X, Y;
        Device(at, X, Y);
        m_dc.SelectPen(m_highlighted ? m_pens.highlight : m_other ? m_pens.track : m_pens.zone);
        if (m_in.peakZoneSearch && c >= m_r->firstFrame) {
            if (m_in.driftSelected && m_in.driftSelected(m_k))
                Circle(m_dc, X, Y, Trunc(1.5 * m_sizes.searchRadius));
            Circle(m_dc, X, Y, Trunc(m_sizes.searchRadius));
        }
        if (!m_in.showLabels)
            return;
        char text[16];
        std::snprintf(text, sizeof text, "%d", m_k + 1);
        const size_t len = std::string(text).size();
        // Longer numbers start further left of the particle: "7" by 9 pixels, "12" by 14, "123" by
        // 21.
        const int offset = len <= 1 ? 9 : len == 2 ? 14 : 21;
        const double pz = double(m_sizes.particlePixels) * m_in.zoom;
        // Screen pixels; on paper in printer dots.
        const double sx = m_in.printing ? m_in.labelScaleX : 1.0, sy = m_in.printing ? m_in.labelScaleY : 1.0;
        DcRect box;
        // With 5 particle pixels, zoom 2 and the label "12", the box starts 10 + 14 = 24 pixels
        // left of and 10 above the point, and is 30 x 20 in size.
        box.left = Trunc(X - (pz + offset) * sx);
        box.top = Trunc(Y - pz * sy);
        box.right = box.left + Trunc(30 * sx);
        box.bottom = box.top + Trunc(20 * sy);
        // On paper the device context's font at the screen's size in dots.
        const bool printedFont = m_in.printing && m_in.labelFontHeight > 0;
        DcFont oldFont;
        if (printedFont) {
            // Selecting a default font is the way to learn the current one; its copy then differs
            // in height alone, and the original goes back at the end.
            oldFont = m_dc.SelectFont(DcFont{});
            DcFont font = oldFont;
            font.height = m_in.labelFontHeight;
            m_dc.SelectFont(font);
        }
        const bool selected = m_k == m_in.selected;
        const COLORREF oldText = m_dc.SetTextColor(selected ? RGB(255, 0, 0) : RGB(255, 255, 255));
        const int oldMode = m_dc.SetBkMode(selected ? OPAQUE : TRANSPARENT);
        m_dc.DrawText(text, box, DT_SINGLELINE);
        m_dc.SetBkMode(oldMode);
        m_dc.SetTextColor(oldText);
        if (printedFont)
            m_dc.SelectFont(oldFont);
    }

    pl::Dc& m_dc;
    // Not owned; null means that the pass draws every line directly.
    OverlayLineCache* m_cache = nullptr;
    const OverlayInput& m_in;
    const OverlayPens& m_pens;
    const OverlaySizes& m_sizes;
    const bool m_other;
    const tracking::TrackRecord* m_r = nullptr;
    int m_k = 0, m_first = 0, m_last = -1;
    bool m_mapped = false, m_highlighted = false;
    // In image pixels, added before the conversion to device positions.
    float m_shift = 0;
    int m_count = 0;
    double m_sumX = 0, m_sumY = 0, m_maxX = 0, m_maxY = 0;
};

// What a trajectory's drawn point depends on: its position and frame bits and whether it
// was found (the next segment's pen).
struct SeenPoint {
    uint32_t x = 0, y = 0;
    int32_t frame = 0, present = 0;
    explicit SeenPoint(const tracking::TrackPoint& p) : frame(p.frame), present(p.present)
    {
        // Comparing bits makes a NaN position equal to itself; as a float it would force a redraw
        // at each repaint.
        std::memcpy(&x, &p.x, sizeof x);
        std::memcpy(&y, &p.y, sizeof y);
    }
    bool operator==(const SeenPoint& o) const
    {
        return x == o.x && y == o.y && frame == o.frame && present == o.present;
    }
};

bool SamePen(const DcPen& a, const DcPen& b)
{
    return a.style == b.style && a.width == b.width && a.color == b.color;
}

} // namespace

// The settings one layer was drawn with.
struct LayerSettings {
    OverlayPens pens;
    bool superposition = false, showTrajectories = false, highlighted = false;
    float glowRadius = 0;
    // Two points catch both scrolling, which moves the first, and zooming, which changes the
    // distance between them.
    float map[4] = {};   // device position of image (0, 0) and (1000, 1000)

    bool operator==(const LayerSettings& o) const
    {
        return SamePen(pens.missed, o.pens.missed) && SamePen(pens.track, o.pens.track) &&
               SamePen(pens.highlight, o.pens.highlight) && SamePen(pens.classified, o.pens.classified) &&
               SamePen(pens.zone, o.pens.zone) && superposition == o.superposition &&
               showTrajectories == o.showTrajectories && highlighted == o.highlighted &&
               std::memcmp(&glowRadius, &o.glowRadius, sizeof glowRadius) == 0 &&
               std::memcmp(map, o.map, sizeof map) == 0;
    }
};

// One track's drawn lines, with what is needed to tell whether they still hold and to continue
// them. While a surface exists, its area is part of the owner's m_used, so surface, box and m_used
// must change together.
struct OverlayLineCache::Layer {
    LayerSettings settings;
    int first = -1;             // the trajectory's first frame when drawn
    int next = 0;               // points before this one are drawn (or were skipped)
    int current = -1;           // the current frame they were drawn up to
    bool skipped = false;       // a point was left out for lying past the current frame
    std::vector<SeenPoint> seen;  // points first .. next - 1 as drawn
    bool any = false;
    int prevX = 0, prevY = 0;
    std::unique_ptr<pl::Dc> surface;
    DcRect box;                 // device area the surface covers

    OverlayLineCache* owner = nullptr;

    int64_t Area() const { return surface ? int64_t(box.Width()) * box.Height() : 0; }

    void Reset()
    {
        // Must come first, because Area reads the surface and box that are cleared below.
        owner->m_used -= Area();
        // No drawn track starts at -1, so a reset layer can never pass for an up-to-date one.
        first = -1;
        next = 0;
        current = -1;
        skipped = false;
        seen.clear();
        any = false;
        surface.reset();
        box = DcRect{};
    }

    // Makes the surface cover the device box (x0, y0) .. (x1, y1); false when that would be
    // a surface too large to keep.
    bool Cover(int x0, int y0, int x1, int y1)
    {
        // x1 and y1 are inside the area wanted, while the box's right and bottom edges lie just
        // outside it.
        if (surface && x0 >= box.left && y0 >= box.top && x1 < box.right && y1 < box.bottom)
            return true;
        // The slack saves a new surface for each short segment. A reach of (100, 100) to (110,
        // 105) gives a box from (68, 68) to (143, 138), which is 75 x 70 pixels.
        constexpr int kSlack = 32, kMaxSide = 4096;
        DcRect want{x0 - kSlack, y0 - kSlack, x1 + kSlack + 1, y1 + kSlack + 1};
        if (surface) {
            want.left = std::min(want.left, box.left);
            want.top = std::min(want.top, box.top);
            want.right = std::max(want.right, box.right);
            want.bottom = std::max(want.bottom, box.bottom);
        }
        // Widened to 64 bits because far-off positions plus a large margin can differ by more than
        // an int holds. Passing this test also bounds the width and height multiplied below.
        if (int64_t(want.right) - want.left > kMaxSide || int64_t(want.bottom) - want.top > kMaxSide)
            return false;
        // Only the growth is charged, as the old surface is given up. On any refusal the surface,
        // box and count stay as they were.
        const int64_t more = int64_t(want.Width()) * want.Height() - Area();
        if (owner->m_used + more > owner->m_budget)
            return false;
        std::unique_ptr<pl::Dc> grown = pl::Dc::CreateLayer(want.Width(), want.Height());
        if (!grown)
            return false;
        owner->m_used += more;
        if (surface)
            grown->CopyLayer(box.left - want.left, box.top - want.top, *surface);
        // Lets callers go on drawing in window positions: with want.left = 68, device x 100 lands
        // in column 32.
        grown->SetViewportOrg(-want.left, -want.top);
        surface = std::move(grown);
        box = want;
        return true;
    }
};

OverlayLineCache::OverlayLineCache(int64_t pixelBudget) : m_budget(pixelBudget) {}
OverlayLineCache::~OverlayLineCache() = default;

void OverlayLineCache::Clear()
{
    m_layers.clear();
    // Destroying a layer does not give back its pixels by itself, so the count is set here.
    m_used = 0;
}

OverlayLineCache::Layer& OverlayLineCache::At(int track)
{
    if (track >= int(m_layers.size()))
        m_layers.resize(size_t(track) + 1);
    // Layers are made on first use and held by pointer, so growing the vector does not move one
    // that is in use.
    if (!m_layers[size_t(track)]) {
        m_layers[size_t(track)] = std::make_unique<Layer>();
        m_layers[size_t(track)]->owner = this;
    }
    return *m_layers[size_t(track)];
}

namespace {

// The layer's lines brought up to date, then laid over the context: the points it holds
// are drawn again only when one of them, the pens or the mapping changed.
bool TrackPass::DrawPointsCached(OverlayLineCache::Layer& layer)
{
    LayerSettings settings;
    settings.pens = m_pens;
    settings.superposition = m_in.superposition;
    settings.showTrajectories = m_in.showTrajectories;
    settings.highlighted = m_highlighted;
    settings.glowRadius = m_sizes.glowRadius;
    m_in.toDevice(0, 0, settings.map[0], settings.map[1]);
    m_in.toDevice(1000, 1000, settings.map[2], settings.map[3]);

    // A layer can only be added to, not erased from, so going back in time or a shortened track
    // means starting over. Points left out as still to come count as dealt with in next; such a
    // layer is therefore good only for the very frame it was drawn at.
    bool keep = layer.surface && layer.settings == settings && layer.first == m_first &&
                m_in.currentFrame >= layer.current && m_last + 1 >= layer.next &&
                !(layer.skipped && m_in.currentFrame != layer.current);
    // A correction to any point already dealt with, even a skipped one, discards the layer.
    for (int f = layer.first; keep && f < layer.next; ++f)
        keep = layer.seen[size_t(f - layer.first)] == SeenPoint(m_r->points[f]);
    if (!keep) {
        layer.Reset();
        layer.settings = settings;
        layer.first = layer.next = m_first;
    }

    // The reach of a drawing from a point: the pen's width, the first point's circle, a glow.
    const int w = std::max(m_pens.track.width, std::max(m_pens.missed.width, m_pens.highlight.width));
    // With pens 1 wide the margin is 1 + 3 = 4; a glow of radius 7 raises it to 4 + 7 + 2 = 13.
    // Too small a margin would cut drawings off at the surface's edge.
    const int margin = w + 3 + (m_in.superposition ? Trunc(m_sizes.glowRadius) + 2 : 0);
    bool fits = true;
    auto reach = [&](int x0, int y0, int x1, int y1) {
        // Kept apart from DrawPoint's result, which is also false for a point that is merely
        // skipped.
        fits = layer.Cover(x0 - margin, y0 - margin, x1 + margin, y1 + margin);
        return fits;
    };
    // Resumes at the last drawn position, so the first new segment joins the old lines and no
    // second start circle appears.
    PathState path{layer.any, layer.prevX, layer.prevY};
    m_count = 0;
    m_sumX = m_sumY = 0;
    m_maxX = m_maxY = -1e30;
    for (int f = layer.next; f <= m_last && fits; ++f) {
        if (m_r->points[f].frame > m_in.currentFrame)
            layer.skipped = true;
        DrawPoint([&layer]() -> pl::Dc& { return *layer.surface; }, f, path, reach);
        // Skipped points are recorded too, which keeps entry i at frame first + i for the
        // comparison above.
        layer.seen.emplace_back(m_r->points[f]);
    }
    if (!fits) {
        // Too far out to keep a layer for: drawn directly, and anew next time.
        layer.Reset();
        // Nothing of the layer has reached m_dc yet, so drawing the whole track directly doubles
        // no line.
        return DrawPoints();
    }
    layer.next = m_last + 1;
    layer.current = m_in.currentFrame;
    layer.any = path.any;
    layer.prevX = path.prevX;
    layer.prevY = path.prevY;
    // There is no surface when every point was skipped.
    if (layer.surface)
        m_dc.DrawLayer(layer.box.left, layer.box.top, *layer.surface);
    return layer.any;
}

void DrawGrid(pl::Dc& dc, const OverlayInput& in, const OverlayPens& pens)
{
    dc.SelectPen(pens.highlight);
    auto line = [&](float x1, float y1, float x2, float y2) {
        float X1, Y1, X2, Y2;
        in.toDevice(x1, y1, X1, Y1);
        in.toDevice(x2, y2, X2, Y2);
        dc.MoveTo(Trunc(X1), Trunc(Y1));
        dc.LineTo(Trunc(X2), Trunc(Y2));
    };
    if (in.gridLeft)
        for (int i = 0; i < std::clamp(in.gridLeftCount, 0, 5000); ++i)
            line(in.gridLeft[0][i], in.gridLeft[1][i], in.gridLeft[2][i], in.gridLeft[3][i]);
    if (!in.gridRight)
        return;
    const float half = float(in.imageWidth / 2);
    auto prepare = [&](float& x, float& y) {
        if (in.superposed) {
            // Moves the right half onto the left: with half = 256, x = 300 becomes 44, and x = 600
            // becomes 344 and is held at 256.
            x -= half;
            if (x > half)
                x = half;
        }
        if (in.alignOn && in.twoChannels) {
            // After the shift the position counts from the half's own edge and takes mapPoint; an
            // unshifted one takes mapHalfWidth.
            if (in.superposed && in.mapPoint)
                in.mapPoint(x, y);
            else if (!in.superposed && in.mapHalfWidth)
                in.mapHalfWidth(x, y);
        }
    };
    for (int i = 0; i < std::clamp(in.gridRightCount, 0, 5000); ++i) {
        float x1 = in.gridRight[0][i], y1 = in.gridRight[1][i];
        float x2 = in.gridRight[2][i], y2 = in.gridRight[3][i];
        prepare(x1, y1);
        prepare(x2, y2);
        line(x1, y1, x2, y2);
    }
}

} // namespace

OverlayPens MakeOverlayPens(const OverlayInput& in)
{
    const int w = in.printing ? 3 : in.lineWidth;
    // A user colour replaces all five colours, so missed and classified segments then look like
    // the rest.
    auto pen = [&](COLORREF c) { return DcPen{PS_SOLID, w, in.userColour ? in.userColourValue : c}; };
    OverlayPens p;
    p.missed = pen(RGB(0, 255, 0));
    p.track = pen(in.colorMap == 2 && !in.multiColor ? RGB(255, 0, 0) : RGB(0, 0, 255));
    p.highlight = pen(RGB(255, 255, 255));
    p.classified = pen(RGB(220, 220, 0));
    p.zone = pen(RGB(0, 255, 0));
    return p;
}

OverlaySizes ComputeOverlaySizes(const OverlayInput& in)
{
    OverlaySizes s;
    const float scale = in.printing ? float(in.printScale) : 1.0f;
    // Without a positive pixel size (NaN included) the defaults stay: no search radius, no glow
    // and 5 particle pixels.
    if (!(in.pixelSize > 0))
        return s;
    // A displacement of 0.7 at pixel size 0.16 and zoom 1 gives 4.375, drawn as a circle of radius
    // 4.
    s.searchRadius = in.maxDisplacement / in.pixelSize * in.zoom * scale;
    s.particlePixels = Trunc(tracking::SizeRatio(in.particleSize, in.pixelSize));
    if (s.particlePixels == 0)
        s.particlePixels = 5;
    // 5 particle pixels at zoom 2 give a radius of 7. particlePixels itself stays free of zoom and
    // print scale, which the label code applies on its own.
    s.glowRadius = float(s.particlePixels * 0.7 * in.zoom) * scale;
    return s;
}

void DrawGlow(pl::Dc& dc, float X, float Y, float G, double q, bool yellow)
{
    // About 25 discs for a large glow: radius 100 steps by 4. Radius 10 would give 0, with which
    // the loop would not end, hence the minimum of 1.
    int step = Trunc(0.04 * G);
    if (step == 0)
        step = 1;
    bool first = true;
    DcPen oldPen;
    DcBrush oldBrush;
    // From the outside in, so each smaller, brighter disc covers the middle of the one before. A
    // radius below 1 draws nothing.
    for (int r = Trunc(G); r > 0; r -= step) {
        // At the rim r = G, so q = 0.5 gives 255 exp(-1), truncated to 93, and q = 0.6 gives 110.
        const int g = Trunc(255 * std::exp(-0.5 * r * r / (q * double(G) * G)));
        const COLORREF c = yellow ? RGB(g, g, 0) : RGB(g, g, g);
        const DcPen pen = dc.SelectPen(DcPen{PS_SOLID, 0, c});
        const DcBrush brush = dc.SelectBrush(DcBrush{false, c});
        // Only the first selection returns the caller's pen and brush; later ones return those of
        // the previous disc.
        if (first) {
            oldPen = pen;
            oldBrush = brush;
            first = false;
        }
        dc.Ellipse(Trunc(X - r), Trunc(Y - r), Trunc(X + r), Trunc(Y + r));
    }
    if (!first) {
        dc.SelectPen(oldPen);
        dc.SelectBrush(oldBrush);
    }
}

void DrawTrackOverlays(pl::Dc& dc, const OverlayInput& in, OverlayLineCache* cache)
{
    // These are used without further tests below, whereas the channel mappings and driftSelected
    // may be empty.
    if (!in.store || !in.toDevice || !in.toScreen)
        return;
    const OverlayPens pens = MakeOverlayPens(in);
    const OverlaySizes sizes = ComputeOverlaySizes(in);
    const DcPen oldPen = dc.SelectPen(pens.track);
    const int n = std::clamp(int(in.store->nParticleCount), 0, tracking::kMaxTracks);
    if (in.showGrid)
        DrawGrid(dc, in, pens);
    // The copies come first, so the ordinary trajectories lie on top where they cross.
    if (in.viewPeaks) {
        TrackPass other(dc, in, pens, sizes, true);
        for (int k = 0; k < n; ++k)
            other.Draw(k);
    }
    TrackPass pass(dc, in, pens, sizes, false);
    if (cache && !in.printing && dc.LayersExact())
        pass.UseCache(cache);
    for (int k = 0; k < n; ++k)
        pass.Draw(k);
    dc.SelectPen(oldPen);
}

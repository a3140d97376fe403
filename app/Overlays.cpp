#include "app/Overlays.h"

#include "analysis/MotionClassifier.h"
#include "tracking/TrackStore.h"
#include "tracking/TrackingParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int kSubDirected = -10;
constexpr int kSubConfined = -20;

// Toward zero, held far inside the int range (0 for NaN): a position that a far-reaching
// transform sends out of range stays off the window, and the radii added to it cannot
// overflow.
int Trunc(double v)
{
    if (!(v == v))
        return 0;
    return int(std::clamp(v, -1e9, 1e9));
}

void Circle(pl::Dc& dc, float X, float Y, int r)
{
    const int x = Trunc(X), y = Trunc(Y);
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
        m_first = std::max(r.firstFrame, 0);
        m_last = std::min(r.lastFrame, tracking::kMaxFrames - 1);
        if (m_last < m_first)
            return;
        m_k = k;
        m_r = &r;
        const float half = float(m_in.imageWidth / 2);
        m_mapped = m_in.alignOn && m_in.twoChannels && r.points[m_last].x > half && m_in.mapHalfWidth;
        m_highlighted = k == m_in.selected || (m_in.curveDialog && m_in.allPeaks);
        const float firstX = Mapped(m_first).first;
        m_shift = !m_other ? 0.f : firstX > half ? -half : firstX < half ? half : 0.f;

        if (m_in.showPsf)
            DrawPsf();
        const bool drawn = DrawPoints();
        if (drawn)
            DrawMarkAndLabel();
    }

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
        const int pos = f - m_r->firstFrame;
        return f + 1 <= m_last && Flag(pos, sub) && Flag(pos + 1, sub);
    }

    void DrawPsf()
    {
        int at = m_last;
        for (int f = m_first; f <= m_last; ++f)
            if (m_r->points[f].frame == m_in.currentFrame)
                at = f;
        auto [x, y] = Mapped(at);
        if (m_other)
            x += x >= float(m_in.imageWidth / 2) ? -float(m_in.imageWidth / 2) : float(m_in.imageWidth / 2);
        float X, Y;
        m_in.toDevice(x, y, X, Y);
        DrawGlow(m_dc, X, Y, m_sizes.glowRadius, 0.5, true);
    }

    void FlushConfinement()
    {
        if (m_count > 3 && m_in.curveSubType == kSubConfined) {
            const double mx = m_sumX / m_count, my = m_sumY / m_count;
            float X, Y;
            m_in.toScreen(float(mx), float(my), X, Y);
            const int radius = Trunc((std::fabs(m_maxX - mx) + std::fabs(m_maxY - my)) / 2 * m_in.zoom);
            const DcPen old = m_dc.SelectPen(m_pens.track);
            Circle(m_dc, X, Y, radius);
            m_dc.SelectPen(old);
        }
        m_count = 0;
        m_sumX = m_sumY = 0;
        m_maxX = m_maxY = -1e30;
    }

    // Lines (or glows) of the points up to the current frame; false when none is drawn.
    bool DrawPoints()
    {
        bool any = false;
        int prevX = 0, prevY = 0;
        m_count = 0;
        m_sumX = m_sumY = 0;
        m_maxX = m_maxY = -1e30;
        for (int f = m_first; f <= m_last; ++f) {
            const tracking::TrackPoint& p = m_r->points[f];
            if (p.frame > m_in.currentFrame)
                continue;
            if (m_other && p.present == 0)
                continue;
            const bool classified = Classified(f);
            if (classified) {
                const auto [x, y] = Mapped(f);
                m_sumX += x;
                m_sumY += y;
                m_maxX = std::max<double>(m_maxX, x);
                m_maxY = std::max<double>(m_maxY, y);
                ++m_count;
            } else if (!m_other) {
                FlushConfinement();
            }
            DcPen pen = m_pens.track;
            if (f != m_first && m_r->points[f - 1].present == 0 && !m_other)
                pen = m_pens.missed;
            else if (m_highlighted)
                pen = m_pens.highlight;
            if (classified)
                pen = m_pens.classified;
            m_dc.SelectPen(pen);
            float X, Y;
            Device(f, X, Y);
            if (!any) {
                Circle(m_dc, X, Y, 1);
            } else if (!m_in.superposition) {
                if (m_in.showTrajectories) {
                    m_dc.MoveTo(prevX, prevY);
                    m_dc.LineTo(Trunc(X), Trunc(Y));
                }
            } else {
                DrawGlow(m_dc, X, Y, m_sizes.glowRadius, 0.6, false);
            }
            prevX = Trunc(X);
            prevY = Trunc(Y);
            m_dc.SelectPen(m_other ? m_pens.track : m_pens.zone);
            any = true;
        }
        return any;
    }

    void DrawMarkAndLabel()
    {
        const int c = m_in.currentFrame;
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
        const int offset = len <= 1 ? 9 : len == 2 ? 14 : 21;
        const double pz = double(m_sizes.particlePixels) * m_in.zoom;
        // Screen pixels; on paper in printer dots.
        const double sx = m_in.printing ? m_in.labelScaleX : 1.0, sy = m_in.printing ? m_in.labelScaleY : 1.0;
        DcRect box;
        box.left = Trunc(X - (pz + offset) * sx);
        box.top = Trunc(Y - pz * sy);
        box.right = box.left + Trunc(30 * sx);
        box.bottom = box.top + Trunc(20 * sy);
        // On paper the device context's font at the screen's size in dots.
        const bool printedFont = m_in.printing && m_in.labelFontHeight > 0;
        DcFont oldFont;
        if (printedFont) {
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
    const OverlayInput& m_in;
    const OverlayPens& m_pens;
    const OverlaySizes& m_sizes;
    const bool m_other;
    const tracking::TrackRecord* m_r = nullptr;
    int m_k = 0, m_first = 0, m_last = -1;
    bool m_mapped = false, m_highlighted = false;
    float m_shift = 0;
    int m_count = 0;
    double m_sumX = 0, m_sumY = 0, m_maxX = 0, m_maxY = 0;
};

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
            x -= half;
            if (x > half)
                x = half;
        }
        if (in.alignOn && in.twoChannels) {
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
    if (!(in.pixelSize > 0))
        return s;
    s.searchRadius = in.maxDisplacement / in.pixelSize * in.zoom * scale;
    s.particlePixels = Trunc(tracking::SizeRatio(in.particleSize, in.pixelSize));
    if (s.particlePixels == 0)
        s.particlePixels = 5;
    s.glowRadius = float(s.particlePixels * 0.7 * in.zoom) * scale;
    return s;
}

void DrawGlow(pl::Dc& dc, float X, float Y, float G, double q, bool yellow)
{
    int step = Trunc(0.04 * G);
    if (step == 0)
        step = 1;
    bool first = true;
    DcPen oldPen;
    DcBrush oldBrush;
    for (int r = Trunc(G); r > 0; r -= step) {
        const int g = Trunc(255 * std::exp(-0.5 * r * r / (q * double(G) * G)));
        const COLORREF c = yellow ? RGB(g, g, 0) : RGB(g, g, g);
        const DcPen pen = dc.SelectPen(DcPen{PS_SOLID, 0, c});
        const DcBrush brush = dc.SelectBrush(DcBrush{false, c});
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

void DrawTrackOverlays(pl::Dc& dc, const OverlayInput& in)
{
    if (!in.store || !in.toDevice || !in.toScreen)
        return;
    const OverlayPens pens = MakeOverlayPens(in);
    const OverlaySizes sizes = ComputeOverlaySizes(in);
    const DcPen oldPen = dc.SelectPen(pens.track);
    const int n = std::clamp(int(in.store->nParticleCount), 0, tracking::kMaxTracks);
    if (in.showGrid)
        DrawGrid(dc, in, pens);
    if (in.viewPeaks) {
        TrackPass other(dc, in, pens, sizes, true);
        for (int k = 0; k < n; ++k)
            other.Draw(k);
    }
    TrackPass pass(dc, in, pens, sizes, false);
    for (int k = 0; k < n; ++k)
        pass.Draw(k);
    dc.SelectPen(oldPen);
}

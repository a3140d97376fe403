// The image view's mouse handlers, region drawing, context menu and editing commands.
#include "MouseFixture.h"

#include "platform/Services.h"
#include "res/ContextMenu.h"
#include "tracking/DriftSelection.h"
#include "tracking/Region.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Turns on scripted message boxes and popup menus for the lifetime of the object. As the switch
// back sits in the destructor, it also happens when a failed ASSERT returns early. The tests
// declare it before the fixture, so the fixture is destroyed while the scripted mode still holds.
struct ScriptedUi {
    ScriptedUi()
    {
        MsgBox::SetScripted(true);
        PopupMenu::SetScripted(true);
    }
    ~ScriptedUi()
    {
        MsgBox::SetScripted(false);
        PopupMenu::SetScripted(false);
    }
};

// The drift selection is global to the program, not part of the document, so it outlives a
// fixture. Removing entry 0 until the count is 0 empties it whatever indices it holds, stale ones
// included.
void ClearDriftSelection()
{
    while (tracking::DriftSelectionCount > 0)
        tracking::RemoveDriftSelection(tracking::DriftSelection[0]);
}

} // namespace

TEST(ViewMouse, StatusTextInsideAndOutside)
{
    MouseFixture f;
    // The frame is stored row by row, so row 4, column 9 of the 40-pixel-wide image is index 169.
    // The fraction .7 shows that the status text cuts the value to 123 and does not round it to
    // 124.
    f.doc->m_pWorkFrame[4 * 40 + 9] = 123.7f;
    // Window (10, 5): float image position (9, 4), one pixel less than window / zoom.
    f.view->OnMouseMove(0, DcPoint{10, 5});
    EXPECT_EQ(f.view->m_strMouseStatus, "  x: 9.000  y: 4.000  val = 123    ");
    // x = 250 lies beyond the 40 columns, so the text is replaced by a single blank; the last
    // position does not stay on show.
    f.view->OnMouseMove(0, DcPoint{250, 5});
    EXPECT_EQ(f.view->m_strMouseStatus, " ");
    // Measuring: the length appears only with the button down after a click right of x = 0.
    f.doc->m_bMeasureMode = 1;
    f.view->OnLButtonDown(0, DcPoint{0, 5});
    f.view->OnMouseMove(0, DcPoint{10, 5});
    EXPECT_EQ(f.view->m_strMouseStatus.find("Length"), std::string::npos);
    // The release ends the first press, so the next measurement starts from its own click at x = 4
    // and spans 10 - 4 = 6 pixels.
    f.view->OnLButtonUp(0, DcPoint{10, 5});
    f.view->OnLButtonDown(0, DcPoint{4, 5});
    f.view->OnMouseMove(0, DcPoint{10, 5});
    EXPECT_NE(f.view->m_strMouseStatus.find("Length : 0.960 um"), std::string::npos) << "6 pixels x 0.16 um";
    // Without an image nothing happens at all.
    MouseFixture g;
    g.doc->m_pImage->Destroy();
    delete g.doc->m_pImage;
    g.doc->m_pImage = nullptr;
    // A marker unlike the blank of an outside position: it can survive only if the handler returns
    // before it touches the status.
    g.view->m_strMouseStatus = "unchanged";
    g.view->OnMouseMove(0, DcPoint{10, 5});
    EXPECT_EQ(g.view->m_strMouseStatus, "unchanged");
}

TEST(ViewMouse, RegionDragClosesAndListsPixels)
{
    MouseFixture f;
    // The flags are set by hand to put the view in drawing mode. The region marked as defined
    // beforehand must not add to the new one.
    f.view->m_bDefineRegion = 1;
    f.view->m_bRegionDefined = 1;
    f.view->OnLButtonDown(0, DcPoint{5, 5});
    for (const DcPoint p : {DcPoint{5, 5}, DcPoint{15, 5}, DcPoint{15, 12}, DcPoint{5, 12}})
        f.view->OnMouseMove(1, p);
    f.view->OnLButtonUp(0, DcPoint{5, 12});
    CzefoView3& v = *f.view;
    // The press and the first move share (5, 5), yet it counts once: four distinct corners plus
    // the closing point make 5.
    ASSERT_EQ(v.m_nRegionPoints, 5);
    EXPECT_TRUE(v.m_ptRegion[4].x == 5 && v.m_ptRegion[4].y == 5) << "closed by the first vertex";
    EXPECT_EQ(v.m_bDefineRegion, 0);
    // The pixel list is the column-by-column list of the inside pixels.
    std::vector<POINT> want(1000);
    const int n = tracking::FillRegionPixels(v.m_ptRegionMapped.data(), 5, 40, 30, want.data(), 1000);
    ASSERT_EQ(v.m_nRegionPixels, n);
    // Pixels on the left and top edges are left out and those on the right and bottom edges count:
    // columns 6 to 15 times rows 6 to 12, so 70.
    EXPECT_EQ(n, 10 * 7);
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(v.m_ptRegionPixels[i].x == want[i].x && v.m_ptRegionPixels[i].y == want[i].y);
    EXPECT_TRUE(v.m_ptRegionPixels[0].x == 6 && v.m_ptRegionPixels[0].y == 6);
    EXPECT_TRUE(v.m_ptRegionPixels[1].x == 6 && v.m_ptRegionPixels[1].y == 7) << "y inner";
}

TEST(ViewMouse, RegionVertexLimitKeepsTheSlotAfterTheLast)
{
    MouseFixture f;
    CzefoView3& v = *f.view;
    v.m_bDefineRegion = 1;
    v.OnLButtonDown(0, DcPoint{2, 2});
    // Set after the press, so nothing the press stores can replace it. (1, 1) differs from both
    // later moves, which makes the closing write recognisable.
    v.m_ptRegion[0] = v.m_ptRegionMapped[0] = POINT{1, 1};
    // Jumps straight to the full count instead of dragging that many vertices. The array needs one
    // slot more than the limit, because the closing point goes at index kRegionVertexLimit.
    v.m_nRegionPoints = tracking::kRegionVertexLimit;
    v.OnMouseMove(1, DcPoint{7, 8});
    v.OnMouseMove(1, DcPoint{9, 3});
    EXPECT_EQ(v.m_nRegionPoints, tracking::kRegionVertexLimit);
    EXPECT_TRUE(v.m_ptRegion[tracking::kRegionVertexLimit].x == 9 && v.m_ptRegion[tracking::kRegionVertexLimit].y == 3)
        << "each further move overwrites the slot after the counted ones";
    v.OnLButtonUp(0, DcPoint{9, 3});
    EXPECT_EQ(v.m_nRegionPoints, tracking::kRegionVertexLimit);
    EXPECT_EQ(v.m_ptRegion[tracking::kRegionVertexLimit].x, 1) << "closing writes the first vertex there";
}

TEST(ViewMouse, ZoomRectangleBecomesASquare)
{
    MouseFixture f;
    struct Case { DcPoint a, b; RECT square; bool made; };
    // The side is the shorter one of the drag, centred along the longer. From (10, 10) to (50, 30)
    // it is 40 by 20, so the side is 20 and x runs from 30 - 10 to 30 + 10. The last case still
    // stores its square but does not mark a selection.
    const Case cases[] = {
        {{10, 10}, {50, 30}, {20, 10, 40, 30}, true},
        {{50, 30}, {10, 10}, {20, 10, 40, 30}, true},    // dragged up and left
        {{10, 10}, {30, 20}, {15, 10, 25, 20}, false},   // sides of 10: too small
    };
    for (const Case& c : cases) {
        // Cleared for each case, otherwise the 1 left by the second case would show up in the
        // third, which must not set it.
        f.doc->m_bSelectionMade = 0;
        f.view->OnLButtonDown(0, c.a);
        f.view->OnLButtonUp(0, c.b);
        const RECT r = f.doc->m_rcSelection;
        EXPECT_TRUE(r.left == c.square.left && r.top == c.square.top && r.right == c.square.right
                    && r.bottom == c.square.bottom)
            << r.left << " " << r.top << " " << r.right << " " << r.bottom;
        EXPECT_EQ(f.doc->m_bSelectionMade, c.made ? 1 : 0);
    }
}

TEST(ViewContextMenu, RoutesTheChosenCommandAtTheRightClick)
{
    ScriptedUi ui;
    ClearDriftSelection();
    MouseFixture f;
    f.AddTrack(0, 3, 5, 5);
    f.AddTrack(0, 3, 25, 20);
    // This press, not the position given to OnContextMenu, decides which trajectory is meant. The
    // spot is one pixel right of and below the first point of trajectory 1, so a near miss still
    // hits.
    f.view->OnRButtonDown(0, MouseFixture::At(26, 21));
    PopupMenu::QueueAnswer(CMD_SELECT_DRIFT_PARTICLE);
    f.view->OnContextMenu(f.view, DcPoint{100, 100});
    ASSERT_EQ(PopupMenu::Shown().size(), 1u);
    EXPECT_EQ(PopupMenu::Shown()[0], IDR_TRACK_CONTEXT_MENU);
    EXPECT_TRUE(tracking::DriftSelectionCount == 1 && tracking::IsDriftSelected(1));
    PopupMenu::QueueAnswer(CMD_SELECT_DRIFT_PARTICLE);
    f.view->OnContextMenu(f.view, DcPoint{-1, -1});
    EXPECT_EQ(tracking::DriftSelectionCount, 1) << "the same trajectory once";
    // Far from every point: nothing changes.
    f.view->OnRButtonDown(0, MouseFixture::At(5, 28));
    PopupMenu::QueueAnswer(CMD_DESELECT_DRIFT_PARTICLE);
    f.view->OnContextMenu(f.view, DcPoint{100, 100});
    EXPECT_EQ(tracking::DriftSelectionCount, 1);
    // All, then none of the current list; a stale index beyond the list stays.
    tracking::AddDriftSelection(7);
    // Index 7 has no trajectory behind it, as the list holds two. Selecting all adds 0 and 1
    // beside it, and deselecting all takes out just those two.
    PopupMenu::QueueAnswer(CMD_SELECT_ALL_DRIFT_PARTICLES);
    f.view->OnContextMenu(f.view, DcPoint{100, 100});
    EXPECT_TRUE(tracking::IsDriftSelected(0) && tracking::IsDriftSelected(1) && tracking::IsDriftSelected(7));
    PopupMenu::QueueAnswer(CMD_DESELECT_ALL_DRIFT_PARTICLES);
    f.view->OnContextMenu(f.view, DcPoint{100, 100});
    EXPECT_TRUE(tracking::DriftSelectionCount == 1 && tracking::IsDriftSelected(7));
    // Nothing chosen: nothing routed.
    f.view->OnContextMenu(f.view, DcPoint{100, 100});
    EXPECT_EQ(tracking::DriftSelectionCount, 1);
    ClearDriftSelection();
}

TEST(ViewMouse, DroppedFilesShowTheFirstPath)
{
    ScriptedUi ui;
    MouseFixture f;
    // The empty path is skipped, and of the two real ones the first alone gives a message. The
    // later empty drop adds none, so the count stays 1.
    f.view->OnDropFiles({"", "/data/a.spe", "/data/b.spe"});
    ASSERT_EQ(MsgBox::Shown().size(), 1u);
    EXPECT_EQ(MsgBox::Shown()[0].text, "/data/a.spe");
    f.view->OnDropFiles({});
    EXPECT_EQ(MsgBox::Shown().size(), 1u);
}

TEST(ViewEditing, SelectRemoveAndAddParticle)
{
    ScriptedUi ui;
    MouseFixture f;
    f.AddTrack(0, 3, 5, 5);
    f.AddTrack(0, 3, 25, 20);
    f.AddTrack(0, 3, 30, 5);
    CzefoView3& v = *f.view;
    v.m_ptRightClick = POINT{MouseFixture::At(26, 21).x, MouseFixture::At(26, 21).y};
    v.OnSelectParticle();
    EXPECT_EQ(v.m_nSelectedTrack, 1);
    v.m_ptRightClick = POINT{200, 200};
    v.OnSelectParticle();
    EXPECT_EQ(v.m_nSelectedTrack, 0) << "nothing hit: trajectory 0";

    int shown = -1;
    v.m_frameLoopHooks.showParticleCount = [&](int n) { shown = n; };
    v.m_ptRightClick = POINT{MouseFixture::At(26, 21).x, MouseFixture::At(26, 21).y};
    // Trajectory 2 is selected but the click lies on trajectory 1. The removal follows the click:
    // the former trajectory 2, at x = 30, moves down to index 1 and the selection falls back to 0.
    v.m_nSelectedTrack = 2;
    v.OnRemoveSelectedParticle();
    EXPECT_EQ(f.Store().nParticleCount, 2);
    EXPECT_EQ(shown, 2);
    EXPECT_FLOAT_EQ(f.Store().ParticleList[1].points[0].x, 30.f);
    EXPECT_EQ(v.m_nSelectedTrack, 0);

    // Add Particle at the brightest pixel near the click, in the current frame.
    f.doc->m_pWorkFrame[12 * 40 + 16] = 50.f;
    // The click is one pixel off the bright one in both directions. The new particle must land on
    // (16, 12), not on (15, 11), and gets the next free index, 2, which also becomes the
    // selection.
    v.m_ptRightClick = POINT{MouseFixture::At(15, 11).x, MouseFixture::At(15, 11).y};
    v.OnAddParticle();
    ASSERT_EQ(f.Store().nParticleCount, 3);
    const tracking::TrackPoint& p = f.Store().ParticleList[2].points[0];
    EXPECT_TRUE(p.x == 16.f && p.y == 12.f && p.present == 1);
    EXPECT_EQ(v.m_nSelectedTrack, 2);
    EXPECT_EQ(shown, 3);
    // The displacement limit refuses with its message and changes nothing.
    v.m_fMaxDisplacement = 5 * v.m_fParticleSize + 0.1f;
    v.OnAddParticle();
    EXPECT_EQ(f.Store().nParticleCount, 3);
    ASSERT_FALSE(MsgBox::Shown().empty());
    EXPECT_EQ(MsgBox::Shown().back().text, "Maximum particle displacement too large ( > 5x particle size )");
    // So do parameters whose sizes the tracking refuses (an empty "Resolution" box stores 0).
    v.m_fMaxDisplacement = 0.7f;
    // The displacement is back at an accepted value, so the refusal that follows can come from the
    // pixel size alone.
    v.m_fPixelSize = 0.f;
    MsgBox::ClearShown();
    v.OnAddParticle();
    EXPECT_EQ(f.Store().nParticleCount, 3);
    EXPECT_EQ(v.m_nSelectedTrack, 2);
    ASSERT_EQ(MsgBox::Shown().size(), 1u);
    EXPECT_EQ(MsgBox::Shown().back().text, "Resolution (um/px) must be greater than 0");
}

TEST(ViewEditing, ConnectionsAtTheClickedPoint)
{
    ScriptedUi ui;
    MouseFixture f;
    f.AddTrack(0, 6, 5, 10, 2.0f);   // x = 5, 7, ..., 17
    f.doc->m_nCurrentFrame = 6;
    CzefoView3& v = *f.view;
    v.m_nSelectedTrack = 0;
    auto clickAt = [&](float x, float y) { v.m_ptRightClick = POINT{MouseFixture::At(x, y).x, MouseFixture::At(x, y).y}; };

    // Point f lies at x = 5 + 2f, so 17 is point 6. The cut drops the clicked point itself,
    // leaving frame 5 as the last.
    clickAt(17, 10);
    v.OnDeleteConnection();
    EXPECT_EQ(f.Store().ParticleList[0].lastFrame, 5) << "cut at the last point";

    // The current frame after the end: the message, nothing placed.
    clickAt(2, 2);
    v.OnAddConnectionWithoutFit();
    ASSERT_FALSE(MsgBox::Shown().empty());
    EXPECT_EQ(MsgBox::Shown().back().text,
              "Current Frame > End particle frame. Use go to end trace or go to corresponding frame before add connection ! ");
    // Still 1 after the cut: shortening a trajectory moves lastFrame and leaves the old point data
    // in place, so readers must go by lastFrame and not by the present flag alone.
    EXPECT_EQ(f.Store().ParticleList[0].points[6].present, 1);
    // Frame 4 lies inside the remaining range 0 to 5. Its point jumps from (13, 10) to exactly the
    // clicked (2, 2), as no fit is made.
    f.doc->m_nCurrentFrame = 4;
    v.OnAddConnectionWithoutFit();
    EXPECT_TRUE(f.Store().ParticleList[0].points[4].x == 2.f && f.Store().ParticleList[0].points[4].y == 2.f);

    // Move connection: the point nearest to the click follows the next left click.
    clickAt(9, 10);
    v.OnMoveConnection();
    EXPECT_EQ(v.m_bMoveConnection, 1);
    // x = 9 is point 2. Its neighbours, points 1 and 3 at x = 7 and 11, are kept while the move
    // lasts, and the left click that places the point resets them.
    EXPECT_EQ(v.m_nMovePoint, 2);
    EXPECT_TRUE(v.m_fPrevX == 7.f && v.m_fNextX == 11.f);
    v.OnMouseMove(0, MouseFixture::At(20, 25));
    v.OnLButtonDown(0, MouseFixture::At(20, 25));
    EXPECT_TRUE(f.Store().ParticleList[0].points[2].x == 20.f && f.Store().ParticleList[0].points[2].y == 25.f);
    EXPECT_EQ(v.m_bMoveConnection, 0);
    EXPECT_EQ(v.m_fPrevX, 0.f);

    // Fix End Trace selects on the same click, then ends the trajectory there.
    clickAt(7, 10);
    v.OnFixEndTrace();
    // The clicked point 1 stays as the last one, whereas OnDeleteConnection drops the point it is
    // clicked on.
    EXPECT_EQ(f.Store().ParticleList[0].lastFrame, 1);
    EXPECT_EQ(f.Store().ParticleList[0].dead, 1);

    // Without a selected trajectory of the list the commands do nothing.
    v.m_nSelectedTrack = 3;
    v.OnDeleteConnection();
    EXPECT_EQ(f.Store().ParticleList[0].lastFrame, 1);
}

TEST(ViewRegion, DeleteShiftAndSurface)
{
    MouseFixture f;
    f.AddTrack(0, 3, 5, 5, 5.0f);    // starts inside, leaves the region
    f.AddTrack(0, 3, 30, 20);
    CzefoView3& v = *f.view;
    const POINT sq[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    // Both copies are needed: the drawn polygon and the mapped one that the inside test uses. The
    // square repeats its first vertex at the end, hence 5 points.
    for (int i = 0; i < 5; ++i)
        v.m_ptRegion[i] = v.m_ptRegionMapped[i] = sq[i];
    v.m_nRegionPoints = 5;
    f.doc->m_nCurrentFrame = -1;
    v.DeleteParticles(1);
    EXPECT_EQ(f.Store().nParticleCount, 2) << "no current frame: nothing happens";
    f.doc->m_nCurrentFrame = 0;
    v.DeleteParticles(1);
    ASSERT_EQ(f.Store().nParticleCount, 1);
    EXPECT_FLOAT_EQ(f.Store().ParticleList[0].points[0].x, 30.f);

    // "<->": the drawn polygon and the pixel list move; the test polygon stays.
    v.m_ptRegionPixels[0] = POINT{3, 3};
    v.m_nRegionPixels = 1;
    v.ShiftRegionPolygon();
    // The shift is 20, half of the 40 columns: vertex x goes from 10 to 30 and the listed pixel
    // from 3 to 23.
    EXPECT_EQ(v.m_ptRegion[1].x, 30);
    EXPECT_EQ(v.m_ptRegionPixels[0].x, 23);
    EXPECT_EQ(v.m_ptRegionMapped[1].x, 10);

    // Surface over a flat frame: p² per inner pixel; area for the bright ones.
    std::fill(f.doc->m_pRawFrame, f.doc->m_pRawFrame + 40 * 30, 3.f);
    std::fill(f.doc->m_pWorkFrame, f.doc->m_pWorkFrame + 40 * 30, 1.f);
    double area = 0;
    // Works on the mapped square, which the shift left at 0 to 10, so 100 pixels lie inside. With
    // no slope anywhere the surface equals the area; for p = 0.16 both are 2.56.
    const double s = v.ComputeRegionSurface(area);
    const double p = v.m_fPixelSize;
    EXPECT_NEAR(area, 100 * p * p, 1e-9) << "columns and rows 1..10 inside";
    EXPECT_NEAR(s, 100 * p * p, 1e-6);
    EXPECT_EQ(v.m_nRegionPixels, 1) << "the pixel list is left as it is";
}

// The outline of a region whose vertices lie far off the window (a project or a transform
// may put them there) still shows the part of each edge that crosses the window.
TEST(ViewRegion, OutlineOfFarOffVerticesShowsItsVisiblePart)
{
    MouseFixture f;
    CzefoView3& v = *f.view;
    // Products of such coordinates do not fit in 32 bits, so the clipping needs wider arithmetic.
    // One edge is horizontal and the other vertical, which gives exact pixels to check.
    const POINT far[] = {{2000000, 5}, {2, 5}, {2, -900000000}};
    for (int i = 0; i < 3; ++i)
        v.m_ptRegion[i] = far[i];
    v.m_nRegionPoints = 3;
    QImage out(60, 40, QImage::Format_RGB32);
    out.fill(0);
    {
        // The inner scope ends the painting before the pixels are read.
        DeviceContext dc(&out);
        v.DrawRegionPolygon(dc);
    }
    for (int x : {3, 10, 59})
        EXPECT_EQ(DisplayFixture::Rgb(out, x, 5), 0xFFFFFFu) << "first edge, from far right, at x = " << x;
    for (int y : {0, 3})
        EXPECT_EQ(DisplayFixture::Rgb(out, 2, y), 0xFFFFFFu) << "second edge, to far above, at y = " << y;
    // Just below the corner at (2, 5): a clipped edge must still end at its own vertex and not run
    // on through the window.
    EXPECT_NE(DisplayFixture::Rgb(out, 2, 6), 0xFFFFFFu);
}

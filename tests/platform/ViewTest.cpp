// A scrolled view paints its content shifted by the scroll position; scroll bars follow the
// total size.
#include "platform/DocView.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// Content: a 3 x 3 black square at logical (50, 60).
struct SquareView : View
{
    void OnDraw(DeviceContext& dc) override
    {
        DcRect r = dc.GetClipBox();
        dc.FillSolidRect(r.left, r.top, r.Width(), r.Height(), RGB(255, 255, 255));
        dc.FillSolidRect(50, 60, 3, 3, RGB(0, 0, 0));
    }
};

bool Black(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) == 0; }

} // namespace

TEST(ScrollView, ContentMovesWithTheScrollPosition)
{
    SquareView view;
    view.resize(100, 100);
    view.show();
    view.SetScrollSizes(400, 300);
    QApplication::processEvents();   // the bars take their room
    QSize vp = view.viewport()->size();
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 400 - vp.width());
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 300 - vp.height());

    QImage img = view.RenderToImage();
    EXPECT_TRUE(Black(img, 50, 60));
    EXPECT_FALSE(Black(img, 49, 60));

    view.ScrollToPosition(DcPoint{40, 45});
    EXPECT_EQ(view.GetScrollPosition().x, 40);
    EXPECT_EQ(view.GetScrollPosition().y, 45);
    img = view.RenderToImage();
    EXPECT_TRUE(Black(img, 10, 15));
    EXPECT_TRUE(Black(img, 12, 17));
    EXPECT_FALSE(Black(img, 13, 15));
    EXPECT_FALSE(Black(img, 50, 60));

    // Content smaller than the window: no scrolling.
    view.SetScrollSizes(10, 10);
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(view.GetScrollPosition().x, 0);
}

// Whether content fits is judged on the whole client area, as if there were no scroll bars:
// a bar shown for a larger content goes again when the content shrinks back to fit, and the
// position returns to the origin. A content that needs one bar needs the other only when it
// no longer fits beside that bar.
TEST(ScrollView, BarsGoWhenTheContentFitsTheWholeClientArea)
{
    SquareView view;
    view.resize(200, 150);
    view.show();
    QApplication::processEvents();
    const int bar = view.verticalScrollBar()->sizeHint().width();
    const int barH = view.horizontalScrollBar()->sizeHint().height();
    ASSERT_GT(bar, 2);
    struct Case {
        int cx, cy;
        bool horizontal, vertical;
    };
    const Case cases[] = {
        {200, 150, false, false},             // exactly the client area
        {198, 148, false, false},             // smaller than the area, larger than area - bar
        {400, 300, true, true},
        {201, 100, true, false},              // wider only
        {150, 151, false, true},              // taller only, fits beside the bar
        {200 - bar + 1, 151, true, true},     // taller, and then too wide beside the bar
        {200 - bar, 151, false, true},
        {201, 150 - barH + 1, true, true},
    };
    for (const Case& c : cases) {
        // Each case comes after a large content with both bars shown and scrolled.
        view.SetScrollSizes(1000, 1000);
        view.ScrollToPosition(DcPoint{300, 300});
        QApplication::processEvents();
        ASSERT_TRUE(view.horizontalScrollBar()->isVisible());
        view.SetScrollSizes(c.cx, c.cy);
        QApplication::processEvents();
        EXPECT_EQ(view.horizontalScrollBar()->isVisible(), c.horizontal) << c.cx << " x " << c.cy;
        EXPECT_EQ(view.verticalScrollBar()->isVisible(), c.vertical) << c.cx << " x " << c.cy;
        const QSize vp = view.viewport()->size();
        EXPECT_EQ(vp.width(), 200 - (c.vertical ? bar : 0)) << c.cx << " x " << c.cy;
        EXPECT_EQ(vp.height(), 150 - (c.horizontal ? barH : 0)) << c.cx << " x " << c.cy;
        EXPECT_EQ(view.horizontalScrollBar()->maximum(), std::max(0, c.cx - vp.width())) << c.cx;
        EXPECT_EQ(view.verticalScrollBar()->maximum(), std::max(0, c.cy - vp.height())) << c.cy;
        if (!c.horizontal)
            EXPECT_EQ(view.GetScrollPosition().x, 0) << c.cx << " x " << c.cy;
        if (!c.vertical)
            EXPECT_EQ(view.GetScrollPosition().y, 0) << c.cx << " x " << c.cy;
    }
}

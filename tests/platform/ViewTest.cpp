// A scrolled view paints its content shifted by the scroll position; scroll bars follow the
// total size.
#include "platform/DocView.h"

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

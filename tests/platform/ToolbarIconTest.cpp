// The toolbar's button faces: one drawing of our own for every button, painted at the
// button size and anew (not enlarged) for high-density screens.
#include "platform/ToolbarIcons.h"
#include "res/Resources.h"
#include "res/ResourceIds.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

std::vector<int> Buttons()
{
    std::vector<int> ids;
    for (int id : FindToolbarTemplate(IDR_MAINFRAME)->buttons)
        if (id != 0)
            ids.push_back(id);
    return ids;
}

int InkedPixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAlpha(img.pixel(x, y)) > 128;
    return n;
}

} // namespace

TEST(ToolbarIcons, EveryButtonHasItsOwnVisibleFace)
{
    std::set<QByteArray> faces;
    for (int id : Buttons()) {
        ASSERT_NE(FindToolbarIcon(id), nullptr) << id;
        const QImage img = RenderToolbarIcon(FindToolbarIcon(id), 20);
        const int inked = InkedPixels(img);
        EXPECT_GT(inked, 20) << id << ": too little to see";
        EXPECT_LT(inked, 400) << id << ": covers the whole button";
        // The points of every shape stay on the 20 x 20 grid.
        for (const IconShape& s : *FindToolbarIcon(id)) {
            EXPECT_FALSE(s.points.empty()) << id;
            for (float v : s.points) {
                EXPECT_GE(v, 0.0f) << id;
                EXPECT_LE(v, 20.0f) << id;
            }
        }
        const QImage rgba = img.convertToFormat(QImage::Format_ARGB32);
        faces.insert(QByteArray(reinterpret_cast<const char*>(rgba.constBits()), int(rgba.sizeInBytes())));
    }
    EXPECT_EQ(faces.size(), Buttons().size()) << "two buttons share a face";
    EXPECT_EQ(FindToolbarIcon(0), nullptr);
    EXPECT_TRUE(ToolbarIcon(FindToolbarIcon(0)).isNull());
}

TEST(ToolbarIcons, HighDensityFacesAreDrawnAtTheirOwnResolution)
{
    // At twice the density the icon has twice the pixels, painted from the drawing: a
    // plain enlargement of the 20 x 20 face would repeat every pixel as a 2 x 2 block.
    for (int id : {CMD_ZOOM_IN, CMD_CURVE_DIALOG, CMD_HELP_MANUAL}) {
        const QPixmap pm = ToolbarIcon(FindToolbarIcon(id)).pixmap(QSize(20, 20), 2.0);
        ASSERT_EQ(pm.size(), QSize(40, 40)) << id;
        EXPECT_DOUBLE_EQ(pm.devicePixelRatio(), 2.0);
        const QImage big = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage small = RenderToolbarIcon(FindToolbarIcon(id), 20).convertToFormat(QImage::Format_ARGB32);
        int blocky = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const QRgb a = big.pixel(2 * x, 2 * y);
                blocky += a == big.pixel(2 * x + 1, 2 * y) && a == big.pixel(2 * x, 2 * y + 1) &&
                          a == big.pixel(2 * x + 1, 2 * y + 1);
            }
        EXPECT_LT(blocky, 400) << id << ": enlarged, not redrawn";
        EXPECT_GT(InkedPixels(big), 3 * InkedPixels(small)) << id;
    }
}

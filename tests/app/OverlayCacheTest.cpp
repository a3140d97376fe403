// The trajectories' lines kept between repaints: a picture drawn from the cache, frame after
// frame as a stack plays, and after edits, zoom and selection changes, is pixel for pixel the
// one that drawing every line again gives.
#include "app/Overlays.h"
#include "tracking/TrackStore.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

// Drives the track overlay drawing twice per step, once directly and once through an
// OverlayLineCache, and compares the two images. Seeded walks fill a TrackStore, a Settings row
// and a frame number become an OverlayInput, and both drawings start from the same background. One
// cache lives through a whole playing sequence, so each picture depends on what earlier frames
// left in it and the order of the calls is part of what is tested.
constexpr int kSide = 240;

// A patterned background: a layer that covered what it did not draw would show.
QImage Background()
{
    // QImage leaves its pixels uninitialised here, so the loops must write each one; otherwise the
    // two pictures could differ before anything is drawn.
    QImage image(kSide, kSide, QImage::Format_RGB32);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            image.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 5) & 0xFF, ((x + y) * 3) & 0xFF));
    return image;
}

// Random walks that start at different frames, lose points and end, as tracking leaves them.
std::unique_ptr<tracking::TrackStore> Walks(int tracks, int frames, unsigned seed)
{
    auto store = std::make_unique<tracking::TrackStore>();
    std::mt19937 rng(seed);
    std::normal_distribution<float> step(0.f, 1.6f);
    std::uniform_real_distribution<float> where(20.f, 180.f);
    for (int k = 0; k < tracks; ++k) {
        const int i = store->AppendParticle();
        tracking::TrackRecord& r = store->ParticleList[i];
        // Starts fall in frames 0 to 19 and a walk spans at least 41 frames, cut at the last
        // frame. With 80 frames each one therefore covers frames 19 to 40, which the edits of
        // points 25 and 30 further down rely on.
        r.firstFrame = int(rng() % 20);
        r.lastFrame = std::min(frames - 1, r.firstFrame + 40 + int(rng() % unsigned(frames)));
        float x = where(rng), y = where(rng);
        for (int f = r.firstFrame; f <= r.lastFrame; ++f) {
            x = std::clamp(x + step(rng), 2.f, 190.f);
            y = std::clamp(y + step(rng), 2.f, 190.f);
            tracking::TrackPoint& p = r.points[f];
            p.x = x;
            p.y = y;
            p.frame = f;
            // About one point in nine is lost; it keeps its position and only the flag changes.
            p.present = rng() % 9 == 0 ? 0 : 1;
        }
    }
    return store;
}

struct Settings {
    const char* name;
    float zoom;
    int lineWidth;
    bool superposition;
    bool psf;
    int selected;
};

// The result points at the store, which must outlive it. At zoom 1.2 image point (10, 20) lands on
// (15.6, 22.6).
OverlayInput Input(const tracking::TrackStore& store, const Settings& s, int frame)
{
    OverlayInput in;
    in.store = &store;
    in.currentFrame = frame;
    in.imageWidth = 200;
    in.zoom = s.zoom;
    in.lineWidth = s.lineWidth;
    in.superposition = s.superposition;
    in.showPsf = s.psf;
    in.selected = s.selected;
    const float zoom = s.zoom;
    // Zoom is captured by value, so the stored function does not depend on the caller's Settings.
    in.toScreen = [zoom](float x, float y, float& X, float& Y) {
        X = (x + 0.5f) * zoom + 3.f;
        Y = (y + 0.5f) * zoom - 2.f;
    };
    in.toDevice = in.toScreen;
    return in;
}

// The picture drawn with every line again, and the one drawn through the cache.
void ExpectSamePicture(const tracking::TrackStore& store, const OverlayInput& in, OverlayLineCache& cache,
                       const std::string& what)
{
    // Each context is closed by its own block before any pixel is compared.
    QImage direct = Background(), cached = Background();
    {
        pl::Dc dc(&direct);
        DrawTrackOverlays(dc, in);
    }
    {
        pl::Dc dc(&cached);
        DrawTrackOverlays(dc, in, &cache);
    }
    ASSERT_EQ(direct.size(), cached.size());
    int differ = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (direct.pixel(x, y) != cached.pixel(x, y) && differ++ == 0) {
                firstX = x;
                firstY = y;
            }
    EXPECT_EQ(differ, 0) << what << ": first at " << firstX << "," << firstY;
}

} // namespace

TEST(OverlayCache, PlayingFrameByFrameGivesTheFullDrawing)
{
    const Settings table[] = {
        {"plain", 1.0f, 1, false, false, 3},
        {"wide pens, zoomed", 1.2f, 3, false, false, -1},
        {"glows", 1.0f, 1, true, false, 5},
        {"PSF glows, labels", 1.0f, 2, false, true, 0},
    };
    for (const Settings& s : table) {
        const auto store = Walks(12, 120, 7);
        OverlayLineCache cache;
        // Single steps up to frame 30, then jumps of 7 (37, 44, ... 114), so the cache must also
        // catch up over several frames at once.
        for (int frame = 0; frame < 120; frame += frame < 30 ? 1 : 7) {
            ExpectSamePicture(*store, Input(*store, s, frame), cache,
                              std::string(s.name) + ", frame " + std::to_string(frame));
            // A fatal failure in the helper leaves only the helper, so the loop has to stop
            // itself.
            if (HasFailure())
                return;
        }
    }
}

// Layers hold no more pixels than the cache's budget: the trajectories beyond it are drawn
// directly, in their place among the others, and the picture stays the same.
TEST(OverlayCache, TrajectoriesBeyondTheBudgetAreDrawnDirectly)
{
    const Settings s{"plain", 1.0f, 1, false, false, 3};
    const auto store = Walks(12, 120, 7);
    // For scale, the whole picture has 240 x 240 = 57600 pixels.
    constexpr int64_t kBudget = 30000;   // room for a few layers only
    OverlayLineCache cache(kBudget);
    for (int frame = 0; frame < 120; frame += 3) {
        ExpectSamePicture(*store, Input(*store, s, frame), cache, "frame " + std::to_string(frame));
        EXPECT_LE(cache.PixelsHeld(), kBudget);
        if (HasFailure())
            return;
    }
    // Without this check a cache that never held anything would pass.
    EXPECT_GT(cache.PixelsHeld(), 0);
    cache.Clear();
    EXPECT_EQ(cache.PixelsHeld(), 0);
}

TEST(OverlayCache, EditsSelectionZoomAndRewindAreDrawnAnew)
{
    const Settings s{"plain", 1.0f, 1, false, false, 2};
    auto store = Walks(8, 80, 11);
    OverlayLineCache cache;
    // Fills the cache up to frame 60, so that the edits below hit lines already drawn.
    for (int frame = 0; frame <= 60; ++frame)
        ExpectSamePicture(*store, Input(*store, s, frame), cache, "play");
    // Store, settings and frame are all passed by reference, so one table can hold every kind of
    // change.
    struct Edit {
        const char* what;
        std::function<void(tracking::TrackStore&, Settings&, int&)> apply;
    };
    const Edit edits[] = {
        {"a point lost in the past", [](tracking::TrackStore& st, Settings&, int&) { st.ParticleList[1].points[30].present = 0; }},
        {"a point moved in the past", [](tracking::TrackStore& st, Settings&, int&) { st.ParticleList[2].points[25].x += 9.f; }},
        {"a trajectory cut back", [](tracking::TrackStore& st, Settings&, int&) { st.ParticleList[3].lastFrame = 20; }},
        {"drift removed from all points",
         [](tracking::TrackStore& st, Settings&, int&) {
             // Runs over all slots of a record, including those outside its frame range.
             for (int k = 0; k < st.nParticleCount; ++k)
                 for (tracking::TrackPoint& p : st.ParticleList[k].points)
                     p.x -= 2.5f;
         }},
        {"a trajectory deleted", [](tracking::TrackStore& st, Settings&, int&) { st.RemoveParticle(0); }},
        {"another selection", [](tracking::TrackStore&, Settings& set, int&) { set.selected = 4; }},
        {"zoom", [](tracking::TrackStore&, Settings& set, int&) { set.zoom = 2.0f; }},
        {"wider pens", [](tracking::TrackStore&, Settings& set, int&) { set.lineWidth = 2; }},
        {"back to an earlier frame", [](tracking::TrackStore&, Settings&, int& frame) { frame = 35; }},
        {"on again", [](tracking::TrackStore&, Settings&, int& frame) { frame = 79; }},
    };
    Settings now = s;
    int frame = 60;
    for (const Edit& e : edits) {
        // Edits add up, each starting from the state and cache the previous one left. Nothing
        // clears the cache or tells it of the change: it has only the next input to notice it by.
        e.apply(*store, now, frame);
        ExpectSamePicture(*store, Input(*store, now, frame), cache, e.what);
    }
}

// "Play" on the playback worker over generated stacks: the frames played for each
// range, tracking of the known particles, "Stop" during a long play, closing the
// view while playing, and the movie recorded while playing.
#include "tests/playback/PlaybackFixture.h"

#include "tracking/Region.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

namespace {

// Records the frames the loop renders (on whichever thread runs it).
struct FrameRecorder {
    std::mutex lock;
    std::vector<int> frames;
    std::atomic<int> count{0};

    void Attach(PlaybackScene& sc)
    {
        auto render = sc.view.m_frameLoopHooks.renderFrame;
        CzefoDoc* doc = &sc.doc;
        sc.view.m_frameLoopHooks.renderFrame = [this, render, doc] {
            {
                std::lock_guard<std::mutex> g(lock);
                frames.push_back(doc->m_nCurrentFrame);
            }
            ++count;
            if (render)
                render();
        };
    }
    std::vector<int> Frames()
    {
        std::lock_guard<std::mutex> g(lock);
        return frames;
    }
};

void PlayToEnd(PlaybackScene& sc)
{
    sc.Click(sc.play(), play::kPlay);
    sc.play().WaitForPlayback();
}

TEST(PlaybackWorker, PlayTracksTheParticlesToTheLastFrame)
{
    PlaybackScene sc(SpotStack(48, 12, 3));
    sc.DetectAndFit(20);
    const int n = sc.store().nParticleCount;
    ASSERT_EQ(n, 3);
    DialPlay2& d = sc.play();
    PlayToEnd(sc);
    EXPECT_FALSE(d.IsPlaying());
    EXPECT_EQ(sc.doc.m_nCurrentFrame, 11);
    EXPECT_EQ(d.GetDlgItemText(play::kFrameLabel), "11");
    EXPECT_EQ(d.GetSliderPos(play::kFrameSlider), 11);
    EXPECT_EQ(d.GetDlgItemText(play::kPlay), "Play");
    EXPECT_EQ(d.GetDlgItemText(play::kParticleCount), "3");
    ASSERT_EQ(sc.store().nParticleCount, 3);
    for (int i = 0; i < 3; ++i) {
        const tracking::TrackRecord& r = sc.store().ParticleList[i];
        EXPECT_EQ(r.lastFrame, 11) << i;
        // The trajectory follows its particle: its last position is near a true one.
        const tracking::TrackPoint& p = r.points[11];
        double best = 1e9;
        for (const synth::TruthRow& t : sc.stack.truth)
            if (t.frame == 11)
                best = std::min(best, std::hypot(p.x + 0.5 - t.x, p.y + 0.5 - t.y));
        EXPECT_LT(best, 1.0) << i;
    }
    // The user interface stays usable: the frame slider works again after the play.
    d.SetSliderPos(play::kFrameSlider, 4);
    EXPECT_EQ(sc.doc.m_nCurrentFrame, 4);
}

TEST(PlaybackWorker, PlayCoversTheRangeFromTheCurrentFrame)
{
    const struct {
        bool all;
        int from, to, current;
        std::vector<int> played;
    } cases[] = {
        {false, 5, 9, 7, {7, 8, 9}},
        {false, 5, 9, 2, {5, 6, 7, 8, 9}},
        {false, 5, 9, 12, {}},
        {true, 0, 13, 11, {12, 13}},
        {true, 0, 13, 13, {}},
    };
    for (const auto& c : cases) {
        PlaybackScene sc(SpotStack(32, 14, 2));
        FrameRecorder rec;
        rec.Attach(sc);
        sc.view.m_bAllFrames = c.all;
        sc.view.m_nFrom = c.from;
        sc.view.m_nTo = c.to;
        sc.doc.m_nCurrentFrame = c.current;
        PlayToEnd(sc);
        EXPECT_EQ(rec.Frames(), c.played) << c.from << ".." << c.to << " at " << c.current;
        EXPECT_EQ(sc.play().GetDlgItemText(play::kPlay), "Play");
    }
}

TEST(PlaybackWorker, StopLeavesNoFurtherFrameProcessed)
{
    PlaybackScene sc(SpotStack(32, 400, 2));
    sc.DetectAndFit(20);
    FrameRecorder rec;
    rec.Attach(sc);
    DialPlay2& d = sc.play();
    d.SetSliderPos(play::kDelaySlider, 30);
    EXPECT_EQ(d.m_nDelay.load(), 30);
    EXPECT_EQ(d.GetDlgItemText(play::kDelayLabel), "30");
    sc.Click(d, play::kPlay);
    EXPECT_TRUE(d.IsPlaying());
    EXPECT_EQ(d.GetDlgItemText(play::kPlay), "Stop");
    ASSERT_TRUE(PlaybackScene::PumpUntil([&] { return rec.count.load() >= 3; }));
    // The switches stay usable while playing; the worker takes them at its next frame.
    sc.Click(d, play::kGaussFilter);
    EXPECT_EQ(sc.doc.m_bGaussFilter, 0);
    sc.Click(d, play::kShowTrajectories);
    d.SetDlgItemText(play::kEccentricity, "1.9");
    // While playing, the frame buttons and the edits of the range do nothing.
    sc.Click(d, play::kLast);
    d.SetDlgItemText(play::kFrom, "2");
    sc.Click(d, play::kPlay);   // "Stop"
    EXPECT_FALSE(d.IsPlaying());
    const int stoppedAt = rec.count.load();
    const int current = sc.doc.m_nCurrentFrame;
    const int lastTracked = sc.store().ParticleList[0].lastFrame;
    PlaybackScene::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(rec.count.load(), stoppedAt);
    EXPECT_EQ(sc.doc.m_nCurrentFrame, current);
    EXPECT_EQ(sc.store().ParticleList[0].lastFrame, lastTracked);
    EXPECT_LT(current, 399);
    EXPECT_EQ(rec.Frames().back(), current);
    EXPECT_EQ(d.GetDlgItemText(play::kFrameLabel), std::to_string(current));
    EXPECT_EQ(sc.view.m_nFrom, 2);
    EXPECT_EQ(d.GetDlgItemText(play::kPlay), "Play");
    EXPECT_EQ(d.m_bProgramMovesSlider, 0);

    // Play goes on from where it stopped.
    d.SetSliderPos(play::kDelaySlider, 0);
    sc.view.m_bAllFrames = 0;
    sc.view.m_nTo = current + 3;
    PlayToEnd(sc);
    EXPECT_EQ(sc.doc.m_nCurrentFrame, current + 3);
}

// Every control of both dialogs used while the worker tracks with live detection: the
// worker takes the changes between two frames (this test is meant for ThreadSanitizer
// too), the store stays within its capacity and "Stop" still ends the play.
TEST(PlaybackWorker, BothDialogsStayUsableWhileTracking)
{
    PlaybackScene sc(SpotStack(48, 400, 3));
    sc.DetectAndFit(20);
    FrameRecorder rec;
    rec.Attach(sc);
    DialPlay2& d = sc.play();
    CDialSelect& det = sc.detect();
    sc.view.m_bSearchNew = 1;
    // A square region over the left part of the frame, as a drag in the view closes it.
    auto square = [&sc] {
        const POINT corners[] = {{4, 4}, {20, 4}, {20, 40}, {4, 40}, {4, 4}};
        for (int k = 0; k < 5; ++k)
            sc.view.m_ptRegion[size_t(k)] = sc.view.m_ptRegionMapped[size_t(k)] = corners[k];
        sc.view.m_nRegionPoints = 5;
        sc.view.m_bRegionDefined = 1;
        sc.view.m_nRegionPixels = tracking::FillRegionPixels(sc.view.m_ptRegionMapped.data(), 5, 48, 48,
                                                             sc.view.m_ptRegionPixels.data(),
                                                             int(sc.view.m_ptRegionPixels.size()));
    };
    square();
    ASSERT_GT(sc.view.m_nRegionPixels, 0);
    d.SetSliderPos(play::kDelaySlider, 2);
    sc.Click(d, play::kPlay);
    ASSERT_TRUE(PlaybackScene::PumpUntil([&] { return rec.count.load() >= 2; }));
    auto waitFrames = [&](int n) {
        const int until = rec.count.load() + n;
        PlaybackScene::PumpUntil([&] { return rec.count.load() >= until || !d.IsPlaying(); }, 5000);
    };
    for (int round = 0; round < 2; ++round) {
        det.SetSliderPos(detect::kThreshold, 25 + round);
        sc.Click(det, detect::kDetect);
        waitFrames(1);
        det.SetSliderPos(detect::kThreshold, 40);
        sc.Click(det, detect::kFitPositions);
        sc.Click(det, detect::kMorePeaks);
        sc.Click(det, detect::kCompute);
        sc.Click(det, detect::kAdaptContrast);
        sc.Click(det, detect::kDetectInRegion);
        sc.Click(det, detect::kShiftRegion);
        sc.Click(det, detect::kDeleteInRegion);
        waitFrames(1);
        sc.Click(det, detect::kAdaptContrast);
        sc.Click(det, detect::kDeleteRegion);
        sc.Click(det, detect::kDefineRegion);
        // The new region is drawn with the mouse while the worker tracks.
        sc.view.OnLButtonDown(0, DcPoint{4, 4});
        for (DcPoint p : {DcPoint{20, 4}, DcPoint{20, 40}, DcPoint{4, 40}})
            sc.view.OnMouseMove(0, p);
        sc.view.OnLButtonUp(0, DcPoint{4, 40});
        {
            auto g = sc.view.LockTracking();
            EXPECT_EQ(sc.view.m_nRegionPoints, 4);   // three vertices, closed
            EXPECT_GT(sc.view.m_nRegionPixels, 0);
        }
        sc.Click(d, play::kInvert);
        d.SetSliderPos(play::kThresholdSlider, 90);
        sc.Click(d, play::kFixThreshold);
        waitFrames(1);
        for (int id : {play::kGaussFilter, play::kRemoveBackground, play::kStackFrames, play::kResetStack,
                       play::kAutoDelete, play::kManualDelete, play::kSuperposition, play::kShowLabels,
                       play::kImmobilized, play::kSelectedOnly, play::kUserColor})
            sc.Click(d, id);
        d.SetDlgItemText(play::kMaxDisplacement, round ? "0.700" : "0.800");
        d.SetDlgItemText(play::kDeathFrames, "4");
        d.SetSliderPos(play::kFrameSlider, 3);
        sc.Click(d, play::kNext);
        waitFrames(2);
        sc.Click(det, detect::kDeleteAll);
        sc.Click(d, play::kAlex12);
        waitFrames(1);
        sc.Click(d, play::kAlex12);
        d.SetDlgItemText(play::kParticleSize, round ? "0.700" : "0.750");
        waitFrames(1);
    }
    ASSERT_TRUE(d.IsPlaying());
    sc.Click(d, play::kPlay);
    EXPECT_FALSE(d.IsPlaying());
    EXPECT_EQ(d.GetDlgItemText(play::kPlay), "Play");
    EXPECT_LE(sc.store().nParticleCount, tracking::kMaxTracks);
    EXPECT_LE(sc.store().nCandidateCount, tracking::kMaxTracks);
    const int played = rec.count.load();
    PlaybackScene::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(rec.count.load(), played);
}

// "Stop" pressed while the worker is in the middle of a frame: that frame is finished and
// shown, so the view, the frame number and the store agree, and no further frame follows.
TEST(PlaybackWorker, StopDuringAFrameFinishesThatFrameOnly)
{
    PlaybackScene sc(SpotStack(32, 100, 2));
    sc.DetectAndFit(20);
    FrameRecorder rec;
    rec.Attach(sc);
    std::atomic<int> reached{-1};
    // The selected particle's data are collected halfway through each frame; frame 5
    // takes its time there.
    sc.doc.m_nPsfView = 1;
    sc.view.m_frameLoopHooks.collectTrackPoints = [&reached](int, int f, int, int, int, float) {
        if (f != 5)
            return;
        reached = f;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    DialPlay2& d = sc.play();
    sc.Click(d, play::kPlay);
    ASSERT_TRUE(PlaybackScene::PumpUntil([&] { return reached.load() == 5; }));
    sc.Click(d, play::kPlay);   // "Stop"
    EXPECT_FALSE(d.IsPlaying());
    EXPECT_EQ(sc.doc.m_nCurrentFrame, 5);
    EXPECT_EQ(rec.Frames().back(), 5);
    EXPECT_EQ(d.GetDlgItemText(play::kFrameLabel), "5");
    EXPECT_EQ(d.GetSliderPos(play::kFrameSlider), 5);
    EXPECT_EQ(sc.store().ParticleList[0].lastFrame, 5);
    EXPECT_EQ(d.GetDlgItemText(play::kPlay), "Play");
}

// A curve window opened while playing chains its refresh onto the frame loop's: it is
// kept when the play stops, and refreshed on the user-interface thread by the next play.
TEST(PlaybackWorker, ARefreshChainedWhilePlayingOutlivesTheStop)
{
    PlaybackScene sc(SpotStack(32, 60, 1));
    FrameRecorder rec;
    rec.Attach(sc);
    DialPlay2& d = sc.play();
    d.SetSliderPos(play::kDelaySlider, 5);
    sc.Click(d, play::kPlay);
    ASSERT_TRUE(PlaybackScene::PumpUntil([&] { return rec.count.load() >= 2; }));
    int refreshed = 0;
    bool offGuiThread = false;
    auto previous = sc.view.m_frameLoopHooks.refreshCurves;
    sc.view.m_frameLoopHooks.refreshCurves = [previous, &refreshed, &offGuiThread] {
        if (previous)
            previous();
        offGuiThread |= !IsGuiThread();
        ++refreshed;
    };
    sc.Click(d, play::kPlay);   // "Stop"
    ASSERT_FALSE(d.IsPlaying());
    EXPECT_EQ(refreshed, 0);
    d.SetSliderPos(play::kDelaySlider, 0);
    sc.view.m_bAllFrames = 0;
    sc.view.m_nTo = sc.doc.m_nCurrentFrame + 3;
    PlayToEnd(sc);   // the current frame again, then three more
    // Once per frame at most: a refresh that the window has not run yet when the next
    // frame asks again is merged into it.
    EXPECT_GE(refreshed, 1);
    EXPECT_LE(refreshed, 4);
    EXPECT_FALSE(offGuiThread);
}

TEST(PlaybackWorker, StopWakesALongDelay)
{
    PlaybackScene sc(SpotStack(32, 20, 1));
    FrameRecorder rec;
    rec.Attach(sc);
    DialPlay2& d = sc.play();
    d.SetSliderPos(play::kDelaySlider, 1000);
    sc.Click(d, play::kPlay);
    ASSERT_TRUE(PlaybackScene::PumpUntil([&] { return rec.count.load() >= 1; }));
    sc.Click(d, play::kPlay);
    EXPECT_FALSE(d.IsPlaying());
    EXPECT_EQ(rec.count.load(), 1);
}

TEST(PlaybackWorker, ClosingTheViewWhilePlayingEndsTheWorker)
{
    auto sc = std::make_unique<PlaybackScene>(SpotStack(32, 300, 2));
    sc->DetectAndFit(20);
    FrameRecorder rec;
    rec.Attach(*sc);
    sc->Click(sc->play(), play::kPlay);
    ASSERT_TRUE(PlaybackScene::PumpUntil([&] { return rec.count.load() >= 2; }));
    sc.reset();   // the view, then the document
    EXPECT_LT(rec.count.load(), 300);
}

TEST(PlaybackWorker, ClosingTheDocumentWhilePlayingEndsTheWorkerFirst)
{
    // The document goes before its views when its frame closes.
    PlaybackScene sc(SpotStack(32, 300, 2));
    sc.DetectAndFit(20);
    FrameRecorder rec;
    rec.Attach(sc);
    sc.Click(sc.play(), play::kPlay);
    ASSERT_TRUE(PlaybackScene::PumpUntil([&] { return rec.count.load() >= 2; }));
    sc.docOwner.reset();
    EXPECT_FALSE(sc.play().IsPlaying());
    EXPECT_EQ(sc.view.GetDocument(), nullptr);
    const int played = rec.count.load();
    PlaybackScene::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(rec.count.load(), played);
}

// ---- the movie ---------------------------------------------------------------------------

struct Movie {
    bool riff = false;
    uint32_t totalFrames = 0, width = 0, height = 0;
    std::string handler;
    std::vector<uint32_t> chunkSizes;   // '00db' chunks
    std::vector<uint32_t> indexFlags;   // 'idx1' entries
};

uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Walks the RIFF tree of a plain (single-segment) AVI file.
Movie ParseMovie(const std::string& path)
{
    Movie m;
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto cc = [&](size_t at) { return std::string(b.begin() + long(at), b.begin() + long(at) + 4); };
    if (b.size() < 12 || cc(0) != "RIFF" || cc(8) != "AVI ")
        return m;
    m.riff = Le32(b, 4) + 8 == b.size();
    std::function<void(size_t, size_t)> walk = [&](size_t at, size_t end) {
        while (at + 8 <= end) {
            const std::string id = cc(at);
            const size_t size = Le32(b, at + 4);
            if (at + 8 + size > end)
                return;
            if (id == "LIST")
                walk(at + 12, at + 8 + size);
            else if (id == "avih") {
                m.totalFrames = Le32(b, at + 8 + 16);
                m.width = Le32(b, at + 8 + 32);
                m.height = Le32(b, at + 8 + 36);
            } else if (id == "strh")
                m.handler = cc(at + 8 + 4);
            else if (id == "00db")
                m.chunkSizes.push_back(uint32_t(size));
            else if (id == "idx1")
                for (size_t e = 0; e + 16 <= size; e += 16)
                    m.indexFlags.push_back(Le32(b, at + 8 + e + 4));
            at += 8 + size + (size & 1);
        }
    };
    walk(12, b.size());
    return m;
}

TEST(PlaybackWorker, SixPlayedFramesMakeAMovieAndFiveMakeNone)
{
    const struct {
        int from, to;
        int frames;   // 0: no movie
    } cases[] = {{2, 7, 6}, {2, 6, 0}};
    for (const auto& c : cases) {
        PlaybackScene sc(SpotStack(32, 12, 2), "movie_stack");
        const std::string movie = sc.path + ".avi";
        std::remove(movie.c_str());
        DialPlay2& d = sc.play();
        sc.Click(d, play::kSaveAvi);
        EXPECT_EQ(sc.doc.m_bSaveAvi, 1);
        sc.Click(d, play::kRange);
        EXPECT_EQ(sc.view.m_bAllFrames, 0);
        d.SetDlgItemText(play::kFrom, std::to_string(c.from));
        d.SetDlgItemText(play::kTo, std::to_string(c.to));
        sc.doc.m_nCurrentFrame = 0;
        PlayToEnd(sc);
        EXPECT_TRUE(MsgBox::Shown().empty()) << MsgBox::Shown().front().text;
        std::ifstream exists(movie);
        if (c.frames == 0) {
            EXPECT_FALSE(exists.good()) << c.to;
            continue;
        }
        const Movie m = ParseMovie(movie);
        ASSERT_TRUE(m.riff);
        EXPECT_EQ(m.totalFrames, 6u);
        EXPECT_EQ(m.handler, "DIB ");
        ASSERT_EQ(m.chunkSizes.size(), 6u);
        const uint32_t stride = (m.width * 3 + 3) & ~3u;
        for (uint32_t size : m.chunkSizes)
            EXPECT_EQ(size, stride * m.height);
        ASSERT_EQ(m.indexFlags.size(), 6u);
        for (uint32_t flags : m.indexFlags)
            EXPECT_EQ(flags & 0x10u, 0x10u);
        EXPECT_EQ(sc.view.m_bAviRecording, 0);
        std::remove(movie.c_str());
    }
}

TEST(PlaybackWorker, StopWhileRecordingClosesAMovieThatParsesBack)
{
    PlaybackScene sc(SpotStack(32, 200, 2), "stopped_movie");
    const std::string movie = sc.path + ".avi";
    std::remove(movie.c_str());
    FrameRecorder rec;
    rec.Attach(sc);
    DialPlay2& d = sc.play();
    sc.Click(d, play::kSaveAvi);
    d.SetSliderPos(play::kDelaySlider, 10);
    sc.Click(d, play::kPlay);
    ASSERT_TRUE(PlaybackScene::PumpUntil([&] { return rec.count.load() >= 4; }));
    sc.Click(d, play::kPlay);
    EXPECT_EQ(sc.view.m_bAviRecording, 0);
    const Movie m = ParseMovie(movie);
    ASSERT_TRUE(m.riff);
    EXPECT_GE(m.chunkSizes.size(), 3u);
    EXPECT_LE(m.chunkSizes.size(), size_t(rec.count.load()));
    EXPECT_EQ(m.indexFlags.size(), m.chunkSizes.size());
    EXPECT_EQ(m.totalFrames, m.chunkSizes.size());
    std::remove(movie.c_str());
}

// Two stacks played at once with "Save as Avi file": one movie is recorded at a time, so
// the second play goes on without one, and the first movie keeps every frame it recorded.
TEST(PlaybackWorker, OneMovieAtATimeWhenTwoStacksPlay)
{
    PlaybackScene first(SpotStack(32, 200, 2), "first_movie");
    PlaybackScene second(SpotStack(32, 12, 2), "second_movie");
    const std::string movie1 = first.path + ".avi", movie2 = second.path + ".avi";
    std::remove(movie1.c_str());
    std::remove(movie2.c_str());
    FrameRecorder rec;
    rec.Attach(first);
    DialPlay2& d1 = first.play();
    DialPlay2& d2 = second.play();
    first.Click(d1, play::kSaveAvi);
    second.Click(d2, play::kSaveAvi);
    d1.SetSliderPos(play::kDelaySlider, 5);
    first.Click(d1, play::kPlay);
    ASSERT_TRUE(PlaybackScene::PumpUntil([&] { return rec.count.load() >= 3; }));
    MsgBox::ClearShown();
    second.Click(d2, play::kPlay);
    d2.WaitForPlayback();
    EXPECT_EQ(second.doc.m_nCurrentFrame, 11);
    ASSERT_EQ(MsgBox::Shown().size(), 1u);
    EXPECT_EQ(MsgBox::Shown()[0].text, "Problem with avi file");
    EXPECT_FALSE(std::ifstream(movie2).good());
    ASSERT_TRUE(PlaybackScene::PumpUntil([&] { return rec.count.load() >= 8; }));
    first.Click(d1, play::kPlay);   // "Stop"
    const Movie m = ParseMovie(movie1);
    ASSERT_TRUE(m.riff);
    EXPECT_GE(m.chunkSizes.size(), 7u);
    EXPECT_EQ(m.indexFlags.size(), m.chunkSizes.size());
    EXPECT_EQ(m.totalFrames, m.chunkSizes.size());
    std::remove(movie1.c_str());
}

} // namespace

namespace {

TEST(PlaybackWorker, AMovieThatCannotBeCreatedIsReportedAndTheRangeStillPlays)
{
    PlaybackScene sc(SpotStack(32, 12, 2), "blocked_movie");
    const std::string movie = sc.path + ".avi";
    std::remove(movie.c_str());
    // A folder that is not empty stands where the movie should go.
    ASSERT_EQ(::mkdir(movie.c_str(), 0755), 0);
    const std::string inside = movie + "/keep";
    std::ofstream(inside) << "x";
    FrameRecorder rec;
    rec.Attach(sc);
    DialPlay2& d = sc.play();
    sc.Click(d, play::kSaveAvi);
    MsgBox::ClearShown();
    PlayToEnd(sc);
    std::vector<std::string> texts;
    for (const ShownMessage& m : MsgBox::Shown())
        texts.push_back(m.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Error - AVI_FileOpenWrite() ", "Problem with avi file"}));
    EXPECT_EQ(rec.count.load(), 11);
    EXPECT_EQ(sc.doc.m_nCurrentFrame, 11);
    EXPECT_EQ(sc.view.m_bAviRecording, 0);
    std::remove(inside.c_str());
    ::rmdir(movie.c_str());
}

} // namespace

// Saving and reading a project through the image view: what reaches the file, what comes
// back, the stack-name check, and files that are no project we read (stacks, other
// versions, texts, damaged files, paths that cannot be opened), which change nothing.
#include "DisplayFixture.h"

#include "app/CChildFrame.h"
#include "app/ProjectData.h"
#include "tracking/TrackStore.h"
#include "platform/Services.h"
#include "app/trackingwindows/CDialAlign.h"
#include "app/trackingwindows/CDialSelect.h"
#include "app/trackingwindows/DialPlay2.h"
#include "tracking/Transform.h"
#include "tools/synth/SyntheticStack.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector, so a save that never happened shows up in a
// test as a wrong size.
std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever is at the path. The stream is a temporary that closes at the end of the
// statement, so the bytes are on disk before a test hands the path to the reader.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& b)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Gives each test a fresh document and view with a 6 by 4 frame, a stack name and an open Playback
// dialog. Tests share one file path, which is removed after each of them. The usual pattern is
// MakeWorkingState, WriteProjectFile, Scramble, ReadProjectFile, so that a value found afterwards
// must have come from the file.
class ProjectFileTest : public ::testing::Test
{
protected:
    DisplayFixture f;
    std::string path = testing::TempDir() + "view_project.prj";

    void SetUp() override
    {
        // Message boxes and file dialogs are scripted before anything else, so no test waits for a
        // user; what was shown is then read from Shown().
        MsgBox::SetScripted(true);
        FileDialog::SetScripted(true);
        std::vector<float> frame(6 * 4);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = float(10 + i);
        f.Load(6, 4, frame);
        // The document is told it has 30 frames although one was loaded, so valid frame indices
        // run from 0 to 29. The tests of the restored frame position depend on this number.
        f.doc->m_nFrameCount = 30;
        f.doc->m_nCurrentFrame = 0;
        // This name is written into the project and compared when the file is read with a check
        // argument of 1.
        std::strcpy(f.doc->m_szStackName, "cells1.spe");
        // Saving opens the Playback dialog, which sets the playback range when it is made.
        f.view->OpenPlaybackDialog();
    }
    void TearDown() override
    {
        std::remove(path.c_str());
        MsgBox::SetScripted(false);
        FileDialog::SetScripted(false);
    }

    tracking::TrackStore& Store() { return *f.doc->m_pTrackStore; }

    // A working state that differs from the defaults everywhere the file reaches.
    void MakeWorkingState()
    {
        CzefoView3& v = *f.view;
        CzefoDoc& d = *f.doc;
        v.m_fPixelSize = 0.2f;
        // An untouched view holds 3 here, so 7 can be told from the default, and from the 1 that
        // Scramble puts in.
        v.m_nDeathFrames = 7;
        v.m_bTrackingMode = 1;
        v.m_bSearchNew = 1;
        v.m_nFrom = 2;
        v.m_nTo = 25;
        v.m_nThresholdSlider = 40;
        // The Detect dialog shows this fraction in percent: 0.3 must appear there as slider
        // position 30.
        v.m_fDetectionFraction = 0.3f;
        d.m_bInvert = 1;
        d.m_bAutoDelete = 1;
        d.m_bShowLabels = 0;
        // The region has two parts with separate counts: the list of pixels inside it, and the
        // outline points with their mapped counterparts. Different counts, 2 and 3, reveal a
        // mix-up between them.
        v.m_bRegionDefined = 1;
        v.m_nRegionPixels = 2;
        v.m_ptRegionPixels[0] = {1, 1};
        v.m_ptRegionPixels[1] = {2, 1};
        v.m_nRegionPoints = 3;
        v.m_ptRegion[0] = {0, 0};
        v.m_ptRegion[1] = {3, 0};
        v.m_ptRegion[2] = {0, 3};
        v.m_ptRegionMapped[1] = {5, 0};
        // The transform flags and parameters belong to the tracking namespace, not to the fixture,
        // so they outlive the test. Tests that call this method set both back to 0 at their end.
        tracking::TransformFreeFlags[2] = 1;
        tracking::TransformParams[0] = 0.01;
        d.m_bFixRight = 1;
        // The fraction 0.75 tells cutting from rounding: 7.75 comes back as 7 when cut but would
        // be 8 when rounded. There are 24 values, one for each pixel of the 6 by 4 frame.
        for (int i = 0; i < 24; ++i)
            d.m_pSecondCopy[i] = float(i) + 0.75f;
        d.m_nColorMap = 3;
        // Emptying the list first makes the new particles take indices 0 to 2, which the tests use
        // directly.
        Store().nParticleCount = 0;
        for (int k = 0; k < 3; ++k) {
            const int i = Store().AppendParticle();
            tracking::TrackRecord& r = Store().ParticleList[i];
            r.firstFrame = 4;
            r.lastFrame = 9;
            // Each particle gets its own values: x is 1.5, 2.5 and 3.5, and the score below is
            // 0.5, 1.5 and 2.5. Finding 3.5 at index 2 thus also shows that the order was kept.
            r.points[5].x = 1.5f + float(k);
            Store().ParticleScores[i].score[5] = 0.5f + float(k);
        }
        Store().nCandidateCount = 0;
        Store().CandidateList[Store().AppendCandidate()].points[0].y = 3.25f;
        d.m_nCurrentFrame = 12;
    }

    // Everything the file restores, changed again after saving.
    void Scramble()
    {
        CzefoView3& v = *f.view;
        v.m_fPixelSize = 9.0f;
        v.m_nDeathFrames = 1;
        v.m_nTo = 3;
        v.m_nThresholdSlider = 0;
        v.m_nRegionPixels = 0;
        v.m_nRegionPoints = 0;
        v.m_ptRegionMapped[1] = {0, 0};
        tracking::TransformFreeFlags[2] = 0;
        tracking::TransformParams[0] = 0;
        f.doc->m_bInvert = 0;
        f.doc->m_bFixRight = 0;
        std::fill(f.doc->m_pSecondCopy, f.doc->m_pSecondCopy + 24, 0.0f);
        // The count drops from 3 to 1 rather than staying at 3, so the reader has to set the count
        // as well as the records.
        Store().nParticleCount = 1;
        Store().ParticleList[0].points[5].x = 0;
        Store().ParticleScores[0].score[5] = 0;
        Store().nCandidateCount = 0;
        f.doc->m_nCurrentFrame = 0;
    }
};

} // namespace

// Fixes the byte layout of a project without particles, candidates or region. Other tests patch
// fields at fixed offsets, so a change of layout has to be carried through to them too.
TEST_F(ProjectFileTest, SavingAfterOpeningGivesTheEmptyLayout)
{
    const float zoom = f.doc->m_fZoom[0];
    f.view->WriteProjectFile(path);
    const std::vector<uint8_t> b = FileBytes(path);
    // An assertion that ends the test, because the lines below index into the bytes.
    ASSERT_EQ(b.size(), 726u);
    // The version number as a 32-bit integer, low byte first: 0x2696 is 9878. The stack name
    // follows at byte 4 and ends with a zero byte.
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4), (std::vector<uint8_t>{0x96, 0x26, 0x00, 0x00}));
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 4), "cells1.spe");

    // Switched on after saving, so the 0 expected below shows that reading turns tracking mode off
    // and does not just leave it alone.
    f.view->m_bTrackingMode = 1;
    f.doc->m_fZoom[0] = 2.0f;
    f.view->ReadProjectFile(path, 1);
    EXPECT_TRUE(MsgBox::Shown().empty());
    EXPECT_EQ(Store().nParticleCount, 0);
    EXPECT_EQ(Store().nCandidateCount, 0);
    EXPECT_EQ(f.view->m_nRegionPixels, 0);
    EXPECT_EQ(f.view->m_bTrackingMode, 0);
    EXPECT_FLOAT_EQ(f.doc->m_fZoom[0], 2.0f);   // the zoom is not restored
    (void)zoom;
}

// Values are saved, overwritten in memory and read back. The stack name is unchanged, so the name
// check passes and no message may appear.
TEST_F(ProjectFileTest, RoundTripRestoresTheWorkingState)
{
    MakeWorkingState();
    f.view->WriteProjectFile(path);
    Scramble();
    f.view->ReadProjectFile(path, 1);
    EXPECT_TRUE(MsgBox::Shown().empty());

    CzefoView3& v = *f.view;
    EXPECT_FLOAT_EQ(v.m_fPixelSize, 0.2f);
    EXPECT_EQ(v.m_nDeathFrames, 7);
    EXPECT_EQ(v.m_nTo, 25);
    EXPECT_EQ(v.m_bTrackingMode, 0);    // never restored on
    EXPECT_EQ(v.m_bSearchNew, 1);       // the second copy of the switch holds
    EXPECT_EQ(v.m_nThresholdSlider, 40);
    EXPECT_FLOAT_EQ(v.m_fDetectionFraction, 0.3f);
    EXPECT_EQ(f.doc->m_bInvert, 1);
    EXPECT_EQ(f.doc->m_bAutoDelete, 1);
    ASSERT_EQ(v.m_nRegionPixels, 2);
    EXPECT_EQ(v.m_ptRegionPixels[1].x, 2);
    ASSERT_EQ(v.m_nRegionPoints, 3);
    EXPECT_EQ(v.m_ptRegion[2].y, 3);
    EXPECT_EQ(v.m_ptRegionMapped[1].x, 5);
    EXPECT_EQ(tracking::TransformFreeFlags[2], 1);
    EXPECT_DOUBLE_EQ(tracking::TransformParams[0], 0.01);
    EXPECT_EQ(f.doc->m_nColorMap, 3);
    // The frozen half comes back as whole numbers.
    EXPECT_EQ(f.doc->m_bFixRight, 1);
    // Saved as 7.75 and 23.75; the fraction is lost in the file, so these are not equal to what
    // was in memory before saving.
    EXPECT_FLOAT_EQ(f.doc->m_pSecondCopy[7], 7.0f);
    EXPECT_FLOAT_EQ(f.doc->m_pSecondCopy[23], 23.0f);
    ASSERT_EQ(Store().nParticleCount, 3);
    // Particle 2 was given 1.5 + 2 = 3.5. The count is asserted first so that the index is known
    // to be in range.
    EXPECT_FLOAT_EQ(Store().ParticleList[2].points[5].x, 3.5f);
    EXPECT_FLOAT_EQ(Store().ParticleScores[0].score[5], 0.5f);
    ASSERT_EQ(Store().nCandidateCount, 1);
    EXPECT_FLOAT_EQ(Store().CandidateList[0].points[0].y, 3.25f);
    EXPECT_EQ(f.doc->m_nFrameCount, 30);
    EXPECT_EQ(f.doc->m_nCurrentFrame, 12);
    tracking::TransformFreeFlags[2] = 0;
    tracking::TransformParams[0] = 0;
}

// Older files: 9877 has no score blocks (the store's stay), 9876 no region either (the
// region and threshold stay, search-new goes off).
TEST_F(ProjectFileTest, OlderVersionsLeaveWhatTheyDoNotHold)
{
    MakeWorkingState();
    f.view->WriteProjectFile(path);
    const std::vector<uint8_t> saved = FileBytes(path);
    ProjectData p;
    std::string error;
    // The decoder takes the frame size along with the bytes; 6 by 4 is the size loaded in SetUp.
    ASSERT_EQ(DecodeProject(saved.data(), saved.size(), 6, 4, p, error), ProjectDecode::Ok) << error;
    for (int32_t version : {9877, 9876}) {
        SCOPED_TRACE(version);
        // Only the version number of the decoded project changes. The encoder then leaves out the
        // blocks that this version does not have, which turns one saved state into both older
        // files.
        p.version = version;
        std::vector<uint8_t> b;
        ASSERT_TRUE(EncodeProject(p, b, error));
        WriteBytes(path, b);
        // Needed in each pass, because the read in the previous pass has restored the saved
        // values.
        Scramble();
        // From here on the values differ both from the saved ones and from those of Scramble. A
        // score of 42 or a pixel count of 1 after reading can therefore only mean that the reader
        // left it alone; a pixel count of 0 would mean that it cleared the region.
        Store().ParticleScores[0].score[5] = 42.0f;
        f.view->m_nRegionPixels = 1;
        f.view->m_nThresholdSlider = 11;
        f.view->m_bSearchNew = 1;
        f.view->ReadProjectFile(path, 1);
        EXPECT_EQ(Store().nParticleCount, 3);
        EXPECT_FLOAT_EQ(Store().ParticleList[2].points[5].x, 3.5f);
        EXPECT_FLOAT_EQ(Store().ParticleScores[0].score[5], 42.0f);
        // Version 9877 still holds the region and threshold, so the saved 2 and 40 return; with
        // 9876 the 1 and 11 set above remain.
        EXPECT_EQ(f.view->m_nRegionPixels, version == 9877 ? 2 : 1);
        EXPECT_EQ(f.view->m_nThresholdSlider, version == 9877 ? 40 : 11);
        // Search-new was 1 before reading, so the 0 for version 9876 is an active reset, unlike
        // the region and threshold, which are kept.
        EXPECT_EQ(f.view->m_bSearchNew, version == 9877 ? 1 : 0);
        EXPECT_FLOAT_EQ(f.view->m_fPixelSize, 0.2f);
    }
    tracking::TransformFreeFlags[2] = 0;
    tracking::TransformParams[0] = 0;
}

TEST_F(ProjectFileTest, StackNameIsCheckedOnlyWhenAsked)
{
    f.view->WriteProjectFile(path);
    // One read of the same file: the name of the open stack, the check argument passed to the
    // reader, and whether a message is due.
    struct Case {
        const char* openName;
        int check;
        bool message;
    };
    // The saved name is "cells1.spe". "Cells1.spe" counts as a different name, so the comparison
    // respects upper and lower case. The last case has a wrong name but a check argument of 0, and
    // stays silent.
    for (const Case& c : {Case{"cells1.spe", 1, false}, Case{"Cells1.spe", 1, true}, Case{"other.spe", 1, true},
                          Case{"other.spe", 0, false}}) {
        MsgBox::ClearShown();
        std::strcpy(f.doc->m_szStackName, c.openName);
        // The file holds 3, so 99 would survive if a name mismatch stopped the reader. The
        // mismatch is a warning, not a refusal.
        f.view->m_nDeathFrames = 99;
        f.view->ReadProjectFile(path, c.check);
        ASSERT_EQ(MsgBox::Shown().size(), c.message ? 1u : 0u) << c.openName;
        if (c.message) {
            // The whole text is compared, including the space at its end.
            EXPECT_EQ(MsgBox::Shown()[0].text, "Project file is not associated whith this file !!! ");
        }
        EXPECT_EQ(f.view->m_nDeathFrames, 3) << "the state is applied either way";
    }
}

// A damaged file is refused with a message and nothing already there changes, the
// particle list included.
TEST_F(ProjectFileTest, DamagedFilesChangeNothing)
{
    MakeWorkingState();
    f.view->WriteProjectFile(path);
    const std::vector<uint8_t> good = FileBytes(path);
    // Two cuts: 500 bytes is less than even an empty project of 726 bytes needs, while the other
    // lacks just its last byte, so the reader must notice a shortage at the very end as well.
    std::vector<std::vector<uint8_t>> damaged = {
        std::vector<uint8_t>(good.begin(), good.begin() + 500),
        std::vector<uint8_t>(good.begin(), good.end() - 1),
    };
    std::vector<uint8_t> hostile = good;
    const int32_t pixels = 2000000;
    // The length stays right here, but the count at byte 349 now claims 2000000 entries, far more
    // than the file can hold. The decoder has to test the count against the data before using it.
    std::memcpy(hostile.data() + 349, &pixels, 4);
    damaged.push_back(hostile);
    for (const std::vector<uint8_t>& b : damaged) {
        WriteBytes(path, b);
        MsgBox::ClearShown();
        // A successful read would set this to 7 and turn tracking mode off. Keeping 55 and 1 shows
        // that the refusal comes before any of the state is applied.
        f.view->m_nDeathFrames = 55;
        f.view->m_bTrackingMode = 1;
        f.view->ReadProjectFile(path, 1);
        ASSERT_EQ(MsgBox::Shown().size(), 1u);
        // rfind with start position 0 can match only at the beginning, so this tests for a prefix;
        // the reason that follows it may vary with the damage.
        EXPECT_EQ(MsgBox::Shown()[0].text.rfind("The project file cannot be read: ", 0), 0u) << MsgBox::Shown()[0].text;
        EXPECT_EQ(Store().nParticleCount, 3);
        EXPECT_EQ(f.view->m_nDeathFrames, 55);
        EXPECT_EQ(f.view->m_bTrackingMode, 1);
        EXPECT_EQ(f.view->m_nRegionPixels, 2);
    }
    tracking::TransformFreeFlags[2] = 0;
    tracking::TransformParams[0] = 0;
}

// Only a file that decodes as a project of a version we read may change anything. Every
// other file, opened with "open project" or dropped on the stack's window, gets one message
// naming it and leaves the open stack's trajectories and settings as they were.
TEST_F(ProjectFileTest, FilesThatAreNoProjectWeReadGetAMessageAndChangeNothing)
{
    MakeWorkingState();
    f.view->WriteProjectFile(path);
    const std::vector<uint8_t> project = FileBytes(path);
    // Copies the valid project and overwrites its first four bytes, so the version is the only
    // thing wrong with the file.
    auto version = [&project](int32_t v) {
        std::vector<uint8_t> b = project;
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    // Longer than a complete empty project, so the text cannot be turned down for its size alone.
    std::string longText;
    while (longText.size() < 3000)
        longText += "particle 1: x = 12.5, y = 10.0\n";
    synth::Stack stack;
    stack.width = 24;
    stack.height = 10;
    stack.frames = 4;
    for (int i = 0; i < 24 * 10 * 4; ++i)
        stack.data.push_back(float(1 + (7 * i) % 250));

    // A separate folder, emptied first: a file left by an earlier run could otherwise stand where
    // "missing.prj" must be absent.
    const std::string folder = testing::TempDir() + "project_cases";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    enum class Kind { Bytes, Spe, Tiff, Missing, Folder };
    // One refused file: its name, how it is made, its content when given as bytes, and the message
    // it must produce.
    struct Case {
        const char* name;
        Kind kind;
        std::vector<uint8_t> bytes;
        std::string says;   // the whole text before the file's path, or a part of it
    };
    // Only a project of another version is told its version; every other file is told it is
    // no project file, in these words exactly.
    const std::string notAProject = "This file is not a project file; nothing has been changed.\n";
    auto otherVersion = [](int v) {
        return "This file is a project file of version " + std::to_string(v)
               + ", which this program does not read (it reads versions 9876 to 9878); nothing has been changed.\n";
    };
    // 9875 and 9879 lie just outside the range that is read, 9876 to 9878, and are reported by
    // version. Version 0 is not taken for a project at all. The half project still starts with
    // 9878, so it passes as a project and fails later, with "cannot be read".
    const Case cases[] = {
        {"cells.spe", Kind::Spe, {}, notAProject},
        {"cells.tif", Kind::Tiff, {}, notAProject},
        {"missing.prj", Kind::Missing, {}, "cannot be opened"},
        {"folder.prj", Kind::Folder, {}, "cannot be opened: it is a folder"},
        {"newer.prj", Kind::Bytes, version(9879), otherVersion(9879)},
        {"older.prj", Kind::Bytes, version(9875), otherVersion(9875)},
        {"version0.prj", Kind::Bytes, version(0), notAProject},
        {"empty.prj", Kind::Bytes, {}, notAProject},
        {"short.txt", Kind::Bytes, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'r', 'j', '\n'}, notAProject},
        {"long.txt", Kind::Bytes, std::vector<uint8_t>(longText.begin(), longText.end()), notAProject},
        {"cut.prj", Kind::Bytes, std::vector<uint8_t>(project.begin(), project.begin() + long(project.size() / 2)),
         "cannot be read"},
    };
    // Both ways of opening run through the same table, so they must give the same messages and
    // leave the same state.
    for (bool dropped : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (dropped ? ", dropped" : ", open project"));
            const std::string file = folder + "/" + c.name;
            switch (c.kind) {
            case Kind::Bytes: WriteBytes(file, c.bytes); break;
            case Kind::Spe: ASSERT_TRUE(synth::WriteSpe16(file, stack)); break;
            case Kind::Tiff: ASSERT_TRUE(synth::WriteTiff16(file, stack)); break;
            case Kind::Missing: std::filesystem::remove(file); break;
            case Kind::Folder: std::filesystem::create_directories(file); break;
            }
            MsgBox::ClearShown();
            f.view->m_nDeathFrames = 55;
            f.view->m_bTrackingMode = 1;
            // Taken before the attempt, because the rule is that the modified flag does not
            // change, not that it has a certain value.
            const bool modified = f.doc->IsModified();
            if (dropped) {
                CChildFrame frame;
                // The frame is connected to the fixture's document by hand. OnDropFiles must have
                // dealt with the drop by the time it returns, which the cleared flag below
                // confirms.
                frame.m_pDoc = f.doc;
                frame.OnDropFiles({file});
                EXPECT_EQ(f.doc->m_bDropped, 0);
            } else {
                // The answer has to be queued before the command runs, since the command asks for
                // the file right away.
                FileDialog::QueueAnswer(file);
                f.view->OnOpenProject();
            }
            ASSERT_EQ(MsgBox::Shown().size(), 1u);
            const std::string& text = MsgBox::Shown()[0].text;
            // Expectations that start with "This file " are complete texts, to which the path is
            // appended for an exact comparison. The others, such as "cannot be opened", are only
            // searched for within the message.
            if (c.says.rfind("This file ", 0) == 0) {
                EXPECT_EQ(text, c.says + file);
            } else {
                EXPECT_NE(text.find(c.says), std::string::npos) << text;
            }
            // The first letter is left out so that both "Nothing" and "nothing" match.
            EXPECT_NE(text.find("othing has been changed"), std::string::npos) << text;
            EXPECT_NE(text.find(file), std::string::npos) << text;
            ASSERT_EQ(Store().nParticleCount, 3);
            EXPECT_FLOAT_EQ(Store().ParticleList[2].points[5].x, 3.5f);
            EXPECT_FLOAT_EQ(Store().ParticleScores[0].score[5], 0.5f);
            EXPECT_EQ(Store().nCandidateCount, 1);
            EXPECT_EQ(f.view->m_nDeathFrames, 55);
            EXPECT_EQ(f.view->m_bTrackingMode, 1);
            EXPECT_EQ(f.view->m_nRegionPixels, 2);
            EXPECT_EQ(f.doc->m_nCurrentFrame, 12);
            EXPECT_EQ(f.doc->IsModified(), modified);
        }
    }
    std::filesystem::remove_all(folder);
    tracking::TransformFreeFlags[2] = 0;
    tracking::TransformParams[0] = 0;
}

// A refused file does not bring up the Playback dialog either.
TEST(ProjectFileRefused, OpensNoDialog)
{
    // This test does without ProjectFileTest, whose SetUp already opens the Playback dialog; here
    // the dialog pointer must be null before the read for the check to mean anything.
    MsgBox::SetScripted(true);
    MsgBox::ClearShown();
    {
        // The inner block destroys the fixture while message boxes are still scripted.
        DisplayFixture g;
        g.Load(6, 4, std::vector<float>(24, 5.0f));
        g.view->ReadProjectFile(testing::TempDir() + "no/such/project.prj", 1);
        EXPECT_EQ(MsgBox::Shown().size(), 1u);
        EXPECT_EQ(g.view->m_pPlaybackDlg, nullptr);
    }
    MsgBox::SetScripted(false);
}

// The file's frame count may not exceed the open stack's; the current frame and the
// playback range stay inside it.
TEST_F(ProjectFileTest, FramePositionAndFrameCountsStayUsable)
{
    f.view->WriteProjectFile(path);
    std::vector<uint8_t> b = FileBytes(path);
    const int32_t count = 500, current = 400, from = -5, to = 700, frames = 900;
    // The smallest 32-bit integer, written as a difference because 2147483648 does not fit in an
    // int before the minus sign is applied.
    const int32_t death = -2147483647 - 1, shortest = -7;
    // Frame count and current frame are found by counting back from the end of the file, the
    // view's settings by their offset from the start. The file is an empty project from this
    // test's own save.
    std::memcpy(b.data() + b.size() - 40, &count, 4);
    std::memcpy(b.data() + b.size() - 36, &current, 4);
    std::memcpy(b.data() + 279, &death, 4);
    std::memcpy(b.data() + 283, &shortest, 4);
    std::memcpy(b.data() + 311, &from, 4);
    std::memcpy(b.data() + 315, &to, 4);
    std::memcpy(b.data() + 319, &frames, 4);
    WriteBytes(path, b);
    f.view->ReadProjectFile(path, 1);
    EXPECT_EQ(f.doc->m_nFrameCount, 30);
    // With 30 frames the last index is 29, so 400 becomes 29. The playback range of -5 to 700
    // becomes 0 to 29 in the same way, and 900 playback frames become 30.
    EXPECT_EQ(f.doc->m_nCurrentFrame, 29);
    EXPECT_EQ(f.view->m_nFrom, 0);
    EXPECT_EQ(f.view->m_nTo, 29);
    EXPECT_EQ(f.view->m_nPlaybackFrames, 30);
    // Frame counts that no edit can give are held at 0.
    EXPECT_EQ(f.view->m_nDeathFrames, 0);
    EXPECT_EQ(f.view->m_nShortTrajectories, 0);
}

// The save command must hand over the chosen path and write a full project there; 726 bytes is the
// size of an empty one. Shown() keeps both dialogs in order, the save at index 0 and the open at
// index 1.
TEST_F(ProjectFileTest, CommandsUseTheProjectFilter)
{
    FileDialog::QueueAnswer(path);
    f.view->OnSaveProjectAs();
    ASSERT_EQ(FileDialog::Shown().size(), 1u);
    EXPECT_FALSE(FileDialog::Shown()[0].open);
    EXPECT_EQ(FileDialog::Shown()[0].filter, "PRJ FILES  (*.prj)|*.prj|All Files (*.*)|*.*||");
    EXPECT_EQ(FileDialog::Shown()[0].defaultExtension, "prj");
    EXPECT_EQ(FileBytes(path).size(), 726u);
    FileDialog::QueueAnswer("");
    f.view->OnOpenProject();   // cancelled: nothing read
    EXPECT_EQ(FileDialog::Shown().size(), 2u);
    EXPECT_TRUE(FileDialog::Shown()[1].open);
}

// The dialogs show the restored state: the Playback dialog's boxes, slider and delay, the
// Detect dialog made hidden with its threshold slider.
TEST_F(ProjectFileTest, DialogsShowTheRestoredState)
{
    MakeWorkingState();
    // With the order flag at 0, the 2-1 box must be ticked and the 1-2 box clear after reading.
    f.doc->m_bAlex = 1;
    f.doc->m_bAlexOrder12 = 0;
    f.view->m_pPlaybackDlg->m_nDelay = 120;
    f.view->WriteProjectFile(path);
    Scramble();
    // Scramble does not touch this flag or the delay, so they are changed here by hand.
    f.doc->m_bAlex = 0;
    f.view->m_pPlaybackDlg->m_nDelay = 0;
    // Saving has not made the Detect dialog, so the one found after reading was made by the
    // reader.
    ASSERT_EQ(f.view->m_pDetectDlg, nullptr);
    f.view->ReadProjectFile(path, 1);

    DialPlay2& play = *f.view->m_pPlaybackDlg;
    EXPECT_EQ(play.m_nDelay, 120);
    EXPECT_EQ(play.IsDlgButtonChecked(play::kShowLabels), 0);
    EXPECT_EQ(play.IsDlgButtonChecked(play::kShowTrajectories), 1);
    EXPECT_EQ(play.IsDlgButtonChecked(play::kAlex12), 0);
    EXPECT_EQ(play.IsDlgButtonChecked(play::kAlex21), 1);
    EXPECT_EQ(play.IsDlgButtonChecked(play::kAutoDelete), 1);
    EXPECT_EQ(play.GetSliderPos(play::kThresholdSlider), 40);
    ASSERT_NE(f.view->m_pDetectDlg, nullptr);
    EXPECT_FALSE(f.view->m_pDetectDlg->isVisible());
    // The restored fraction 0.3 times 100. The Playback slider above shows a different setting,
    // the threshold slider value of 40.
    EXPECT_EQ(f.view->m_pDetectDlg->GetSliderPos(detect::kThreshold), 30);
    tracking::TransformFreeFlags[2] = 0;
    tracking::TransformParams[0] = 0;
}

// The Detect dialog that the reader makes acts on the view like one made by the Detect
// command: its region measurement and its deletions reach the image and the particle store.
TEST_F(ProjectFileTest, DetectDialogMadeByTheReaderActsOnTheView)
{
    MakeWorkingState();
    f.view->WriteProjectFile(path);
    ASSERT_EQ(f.view->m_pDetectDlg, nullptr);
    f.view->ReadProjectFile(path, 1);
    CDialSelect* dlg = f.view->m_pDetectDlg;
    ASSERT_NE(dlg, nullptr);
    // The assertion inside leaves only the lambda, not the test. It keeps a missing button from
    // being clicked through a null pointer.
    auto click = [dlg](int id) {
        auto* b = qobject_cast<QAbstractButton*>(dlg->GetDlgItem(id));
        ASSERT_NE(b, nullptr);
        b->click();
    };

    CzefoView3& v = *f.view;
    // A closed outline: the fifth point repeats the first. Its corners are the corner pixels of
    // the 6 by 4 frame, and the loop below gives the mapped outline the same coordinates.
    const POINT square[5] = {{0, 0}, {5, 0}, {5, 3}, {0, 3}, {0, 0}};
    for (int i = 0; i < 5; ++i)
        v.m_ptRegion[size_t(i)] = v.m_ptRegionMapped[size_t(i)] = square[i];
    v.m_nRegionPoints = 5;
    v.m_bRegionDefined = 1;
    // Supplies raw pixels before Compute is clicked: 24 values for the 6 by 4 frame, copied from
    // the work frame.
    f.doc->m_pRawFrame = new float[24];
    std::copy(f.doc->m_pWorkFrame, f.doc->m_pWorkFrame + 24, f.doc->m_pRawFrame);
    click(detect::kCompute);
    // Both an area of zero and a field that was never filled in count as failure.
    EXPECT_NE(dlg->GetDlgItemText(detect::kArea), "0.0000");
    EXPECT_NE(dlg->GetDlgItemText(detect::kArea), "");

    ASSERT_EQ(Store().nParticleCount, 3);
    click(detect::kDeleteAll);
    EXPECT_EQ(Store().nParticleCount, 0);
    tracking::TransformFreeFlags[2] = 0;
    tracking::TransformParams[0] = 0;
}

// A project dropped on the window is read during the update that follows the drop, without
// the stack-name check.
TEST_F(ProjectFileTest, DroppedProjectIsReadWithoutNameCheck)
{
    MakeWorkingState();
    f.view->WriteProjectFile(path);
    Scramble();
    // Differs from the saved name, so a name check would produce a message; the empty message list
    // below shows that none was made.
    std::strcpy(f.doc->m_szStackName, "another.spe");
    // The flag and the path are set directly, in place of a real drop. The update then reads the
    // file and clears the flag, so a later update does not read it again.
    f.doc->m_bDropped = 1;
    std::snprintf(f.doc->m_szDroppedPath, sizeof f.doc->m_szDroppedPath, "%s", path.c_str());
    f.doc->UpdateAllViews(nullptr);
    EXPECT_EQ(f.doc->m_bDropped, 0);
    EXPECT_TRUE(MsgBox::Shown().empty());
    EXPECT_EQ(Store().nParticleCount, 3);
    EXPECT_EQ(f.view->m_nDeathFrames, 7);
    tracking::TransformFreeFlags[2] = 0;
    tracking::TransformParams[0] = 0;
}

// Saving makes the Alignment dialog (hidden) and stores its nine
// states; a project with a fitted transform locks the model controls on reading.
TEST_F(ProjectFileTest, AlignmentDialogStatesTravelWithTheProject)
{
    ASSERT_EQ(f.view->m_pAlignmentDlg, nullptr);
    f.view->WriteProjectFile(path);
    ASSERT_NE(f.view->m_pAlignmentDlg, nullptr);
    // This reference is used again after reading, so the reader has to update the dialog that
    // saving made and not replace it with a new one.
    CDialAlign& align = *f.view->m_pAlignmentDlg;
    EXPECT_FALSE(align.isVisible());
    std::vector<uint8_t> b = FileBytes(path);
    ProjectData p;
    std::string error;
    ASSERT_EQ(DecodeProject(b.data(), b.size(), 6, 4, p, error), ProjectDecode::Ok) << error;
    EXPECT_EQ(p.alignChecks[5], 1);   // "Shift", ticked when the dialog is made

    // The saved project is altered after decoding and encoded again, so the dialog itself still
    // has its old states until the file is read.
    p.alignChecks[0] = 0;
    p.alignChecks[1] = 1;   // two halves
    p.alignChecks[4] = 1;   // "Rotate"
    p.alignOn = 1;
    p.inverseColor = 1;
    p.viewPeaks = 1;
    ASSERT_TRUE(EncodeProject(p, b, error));
    WriteBytes(path, b);
    f.view->ReadProjectFile(path, 1);
    EXPECT_EQ(align.IsDlgButtonChecked(align::kNoAlign), 0);
    EXPECT_EQ(align.IsDlgButtonChecked(align::kTwoHalves), 1);
    EXPECT_EQ(align.IsDlgButtonChecked(align::kRotate), 1);
    EXPECT_EQ(align.IsDlgButtonChecked(align::kApply), 1);
    EXPECT_EQ(align.IsDlgButtonChecked(align::kInverseColor), 1);
    EXPECT_EQ(align.IsDlgButtonChecked(align::kViewPeaks), 1);
    for (int id : {align::kTwoHalves, align::kRotate, align::kShift, align::kOptic, align::kFit})
        EXPECT_FALSE(align.GetDlgItem(id)->isEnabled()) << id;
    EXPECT_EQ(f.doc->m_bAlignOn, 1);
    EXPECT_EQ(f.doc->m_bInverseColor, 1);
}

// A save that cannot be completed leaves what was at the path and says so; a path that
// cannot be created at all is passed over in silence.
TEST_F(ProjectFileTest, FailedSaveKeepsWhatWasThere)
{
    // The target is a folder with a file in it, which a saved project cannot replace. The file
    // "keep" serves as proof that the folder's content survived.
    const std::string folder = testing::TempDir() + "project_folder.prj";
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "' && touch '" + folder + "/keep'").c_str()), 0);
    f.view->WriteProjectFile(folder);
    ASSERT_EQ(MsgBox::Shown().size(), 1u);
    EXPECT_NE(MsgBox::Shown()[0].text.find("the file on disk is unchanged"), std::string::npos);
    EXPECT_TRUE(std::ifstream(folder + "/keep").good());
    // A failed save may not leave its ".saving" file beside the target either.
    EXPECT_FALSE(std::ifstream(folder + ".saving").good());
    std::system(("rm -rf '" + folder + "'").c_str());

    MsgBox::ClearShown();
    // The parent folder does not exist, so there is nothing at the path to protect.
    f.view->WriteProjectFile(testing::TempDir() + "no/such/folder/p.prj");
    EXPECT_TRUE(MsgBox::Shown().empty());
}

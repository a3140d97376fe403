// TIFF stacks as other programs lay them out: files that say they hold several channels or
// z-slices (ImageJ hyperstacks, OME-TIFF) open as their pages in file order and say so once;
// an ImageJ stack stored after one directory is read whole when its frames are plainly
// there; a stack cut inside a page, in strips or in tiles, opens with the pages it holds
// whole and says so once. Every frame reads the same through a reader opened anew.
#include "stacks/StackReader.h"
#include "tests/imagelib/TiffFixtures.h"
#include "tests/stacks/StackFixtures.h"
#include "tests/stacks/TiffBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace stackfix;

std::string StackData(const std::string& name) { return std::string(QUENDIL_TESTS_DIR) + "/stacks/data/" + name; }

// The messages given, one a line, for a failure's report.
std::string Joined(const std::vector<std::string>& said)
{
    std::string text;
    for (const std::string& m : said)
        text += m + "\n";
    return text;
}

// How a message names the image count an ImageJ description states.
std::string ImageJStates(int images) { return "its ImageJ description states " + std::to_string(images) + " images"; }

class TiffLayouts : public TiffStackTest
{
protected:
    // Writes `bytes` at `path` and opens it: its reader when it holds `frames` frames, else
    // null with the failure recorded.
    std::unique_ptr<stacks::StackFrameReader> WriteAndOpen(const std::string& path, const std::vector<uint8_t>& bytes,
                                                           int frames)
    {
        if (!WriteBytes(path, bytes)) {
            ADD_FAILURE() << "cannot write " << path;
            return nullptr;
        }
        std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
        if (!reader) {
            ADD_FAILURE() << "not opened: " << Joined(messages);
        } else if (reader->FrameCount() != frames) {
            ADD_FAILURE() << reader->FrameCount() << " frames, not " << frames << ":\n" << Joined(messages);
            reader.reset();
        }
        return reader;
    }
};

using Sample = std::function<int(int frame, int x, int y)>;

// Every frame the reader opened with holds the samples expected: read in order, read again
// the last first after the file was let go (as the frame loop reopens it), and read by a
// reader made anew from the stack's info (as a frame is read on its own elsewhere).
void ExpectFrames(stacks::StackFrameReader& reader, const Sample& sample)
{
    const int w = reader.Width(), h = reader.Height(), n = reader.FrameCount();
    std::vector<float> want(size_t(w) * h), plane(size_t(w) * h);
    auto check = [&](stacks::StackFrameReader& r, int f) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                want[size_t(y) * w + x] = float(sample(f, x, y));
        std::fill(plane.begin(), plane.end(), -1.f);
        ASSERT_TRUE(r.ReadFrame(f, plane.data())) << "frame " << f << ": " << r.LastReadError();
        EXPECT_EQ(plane, want) << "frame " << f;
    };
    for (int f = 0; f < n; ++f)
        check(reader, f);
    reader.Close();
    for (int f = n - 1; f >= 0; --f)
        check(reader, f);
    const std::unique_ptr<stacks::StackFrameReader> fresh = stacks::MakeStackReader(reader.Info());
    ASSERT_NE(fresh, nullptr);
    for (int f : {n - 1, 0, n / 2})
        check(*fresh, f);
    std::fill(plane.begin(), plane.end(), -1.f);
    EXPECT_FALSE(fresh->ReadFrame(n, plane.data()));
}

std::string InFileOrder(const std::string& path, const std::string& is, const std::string& holds, int images,
                        int frames, const std::string& how)
{
    return "The TIFF stack " + path + " is " + is + " of " + holds + " (" + std::to_string(images)
           + " images). Its pages are opened one after another as they lie in the file, as "
           + stacks::FramesText(frames) + ": " + how + ".";
}

const std::string kTwoChannelsFourTimes = "the channel changes with every frame, the time point every 2 frames";

// Files written by another program: an ImageJ hyperstack and an OME-TIFF file of 2 channels
// x 4 time points open as their 8 pages in file order (channel 2 holds 50000 minus
// channel 1) and say so once; an ImageJ stack of 5 frames stored after one directory opens
// with its 5 frames and says nothing; an OME-TIFF file of two images of 3 time points opens
// as its 6 pages and says which are whose; a tiled stack cut inside its second page opens with
// the first and says so once.
TEST_F(TiffLayouts, FilesFromAnotherProgramOpenAsTheyLie)
{
    const Sample hyperstack = [](int f, int x, int y) { return f % 2 ? 50000 - Spot(f, x, y) : Spot(f, x, y); };
    struct Case {
        const char* file;
        int frames;
        Sample sample;
        std::function<std::string(const std::string& path)> said;
    } cases[] = {
        {"imagej_hyperstack_t4c2.tif", 8, hyperstack,
         [](const std::string& p) {
             return InFileOrder(p, "an ImageJ hyperstack", "2 channels x 4 time points", 8, 8, kTwoChannelsFourTimes);
         }},
        {"ome_t4c2.tif", 8, hyperstack,
         [](const std::string& p) {
             return InFileOrder(p, "an OME-TIFF file", "2 channels x 4 time points", 8, 8, kTwoChannelsFourTimes);
         }},
        {"imagej_5frames_one_ifd.tif", 5, Spot, nullptr},
        {"ome_two_images_t3.tif", 6, [](int f, int x, int y) { return Spot(f % 3, x, y) + (f < 3 ? 0 : 4800); },
         [](const std::string& p) {
             return "The TIFF stack " + p + " is an OME-TIFF file of 2 images: \"Image0\" (3 time points) as frames "
                    "1-3, \"Image1\" (3 time points) as frames 4-6. Its pages are opened one after another as they "
                    "lie in the file, as 6 frames; frames of different images do not continue one another.";
         }},
        {"tif_stack_tiled_cut_in_page2.tif", 1, Spot,
         [](const std::string& p) {
             return stacks::IncompleteStackMessage(p, "page 2 lies partly past the end of the file", 1);
         }},
    };
    // Each case on its own: a failed assertion ends only its case.
    auto check = [&](const Case& c) {
        const std::string path = Path(c.file);
        fs::copy_file(StackData(c.file), path, fs::copy_options::overwrite_existing);
        tifffix::MessageRecorder library;
        const std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
        ASSERT_NE(reader, nullptr) << (messages.empty() ? "" : messages[0]);
        EXPECT_EQ(reader->Width(), 40);
        EXPECT_EQ(reader->Height(), 28);
        EXPECT_EQ(reader->FrameCount(), c.frames);
        if (c.said) {
            ASSERT_EQ(messages.size(), 1u) << Joined(messages);
            // A damaged file's message may carry the TIFF library's first complaint behind it.
            EXPECT_EQ(messages[0].rfind(c.said(path), 0), 0u) << messages[0];
        } else {
            EXPECT_TRUE(messages.empty()) << messages[0];
        }
        ExpectFrames(*reader, c.sample);
        EXPECT_TRUE(library.messages.empty()) << library.messages[0].caption << ": " << library.messages[0].text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        check(c);
    }
}

// Pages of 5 x 4 16-bit samples, sample i of page p = 100 p + i.
std::vector<int> Ramp(int p, int base = 0)
{
    std::vector<int> v;
    for (int i = 0; i < 20; ++i)
        v.push_back(base + 100 * p + i);
    return v;
}
int RampSample(int f, int x, int y) { return 100 * f + 5 * y + x; }

std::string Ome(const std::string& order, int c, int z, int t, const std::string& prefix = "", char quote = '"')
{
    auto a = [&](const std::string& name, const std::string& v) { return " " + name + "=" + quote + v + quote; };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + prefix + "OME xmlns" + (prefix.empty() ? "" : ":ome")
           + "=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\"><" + prefix + "Image ID=\"Image:0\"><" + prefix
           + "Pixels ID=\"Pixels:0\"" + a("DimensionOrder", order) + a("Type", "uint16") + a("SizeX", "5")
           + a("SizeY", "4") + a("SizeZ", std::to_string(z)) + a("SizeC", std::to_string(c))
           + a("SizeT", std::to_string(t)) + "><" + prefix + "TiffData/></" + prefix + "Pixels></" + prefix
           + "Image></" + prefix + "OME>";
}

// What a file says of its pages, and the one message it gives: the pages run through the
// channels, z-slices and time points in the order the file states, the fastest first. A
// stack of one channel whose pages run through one dimension says nothing (a plain ImageJ
// stack calls its images slices, time-lapse or not), nor does a description of another kind.
// The pages are read in file order whatever the file says.
TEST_F(TiffLayouts, SeveralChannelsOrSlicesAreToldOnceAndReadInFileOrder)
{
    const std::string imagej = "ImageJ=1.54f\n";
    struct Case {
        const char* what;
        std::string description;
        int pages;
        const char* is;    // nullptr: nothing is said
        const char* holds;
        int images;
        const char* how;
    } cases[] = {
        {"ImageJ time-lapse", imagej + "images=6\nframes=6\nloop=false\n", 6, nullptr, "", 0, ""},
        {"ImageJ plain stack", imagej + "images=6\nslices=6\n", 6, nullptr, "", 0, ""},
        {"ImageJ channels x times", imagej + "images=6\nchannels=2\nframes=3\nhyperstack=true\nmode=composite\n", 6,
         "an ImageJ hyperstack", "2 channels x 3 time points", 6,
         "the channel changes with every frame, the time point every 2 frames"},
        {"ImageJ channels x slices x times", imagej + "images=12\nchannels=2\nslices=3\nframes=2\nhyperstack=true\n", 12,
         "an ImageJ hyperstack", "2 channels x 3 z-slices x 2 time points", 12,
         "the channel changes with every frame, the z-slice every 2 frames, the time point every 6 frames"},
        {"ImageJ slices x times", imagej + "images=6\nslices=3\nframes=2\nhyperstack=true\n", 6, "an ImageJ hyperstack",
         "3 z-slices x 2 time points", 6, "the z-slice changes with every frame, the time point every 3 frames"},
        {"ImageJ channels only", imagej + "images=3\nchannels=3\nmode=composite\n", 3, "an ImageJ hyperstack",
         "3 channels", 3, "the channel changes with every frame"},
        {"ImageJ stating more images than pages", imagej + "images=8\nchannels=2\nframes=4\n", 6,
         "an ImageJ hyperstack", "2 channels x 4 time points", 8, kTwoChannelsFourTimes.c_str()},
        {"OME XYZCT", Ome("XYZCT", 2, 1, 3), 6, "an OME-TIFF file", "2 channels x 3 time points", 6,
         "the channel changes with every frame, the time point every 2 frames"},
        {"OME XYTCZ", Ome("XYTCZ", 2, 1, 3), 6, "an OME-TIFF file", "2 channels x 3 time points", 6,
         "the time point changes with every frame, the channel every 3 frames"},
        {"OME XYCZT with slices", Ome("XYCZT", 2, 3, 1), 6, "an OME-TIFF file", "2 channels x 3 z-slices", 6,
         "the channel changes with every frame, the z-slice every 2 frames"},
        {"OME z-slices only", Ome("XYZCT", 1, 6, 1), 6, "an OME-TIFF file", "6 z-slices", 6,
         "the z-slice changes with every frame"},
        {"OME prefixed, single quotes", Ome("XYZTC", 2, 1, 3, "ome:", '\''), 6, "an OME-TIFF file",
         "2 channels x 3 time points", 6, "the time point changes with every frame, the channel every 3 frames"},
        {"OME time-lapse", Ome("XYZCT", 1, 1, 6), 6, nullptr, "", 0, ""},
        {"OME without sizes", "<OME><Image><Pixels DimensionOrder=\"XYZCT\"/></Image></OME>", 6, nullptr, "", 0, ""},
        {"another program's description", "{\"shape\": [6, 4, 5], \"channels\": 2}", 6, nullptr, "", 0, ""},
        {"ImageJ named in the middle", "made with ImageJ=1.54f\nchannels=2\n", 6, nullptr, "", 0, ""},
    };
    // Each case on its own: a failed assertion ends only its case.
    auto check = [&](const Case& c) {
        std::vector<tiffbytes::Page> pages;
        for (int p = 0; p < c.pages; ++p) {
            tiffbytes::Page page;
            page.width = 5;
            page.height = 4;
            page.samples = Ramp(p);
            if (p == 0)
                page.description = c.description;
            pages.push_back(page);
        }
        const std::string path = Path("described.tif");
        ASSERT_TRUE(WriteBytes(path, tiffbytes::Writer(false).Write(pages).bytes));
        const std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
        ASSERT_NE(reader, nullptr) << (messages.empty() ? "" : messages[0]);
        ASSERT_EQ(reader->FrameCount(), c.pages);
        if (c.is) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], InFileOrder(path, c.is, c.holds, c.images, c.pages, c.how));
        } else {
            EXPECT_TRUE(messages.empty()) << messages[0];
        }
        ExpectFrames(*reader, RampSample);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// An OME-TIFF file of several images (positions, fields of view), each an Image element.
struct OmeImage
{
    std::string attributes;   // of the Image element (Name, ID)
    int c, z, t;              // 0: the Pixels element states no sizes
    std::string order = "XYCZT";
    std::string tiffData = "";   // the TiffData element's attributes
};
std::string OmeOfImages(const std::vector<OmeImage>& images)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><OME xmlns=\"http://www.openmicroscopy.org/Schemas/"
                      "OME/2016-06\" UUID=\"urn:uuid:0\">";
    for (const OmeImage& i : images) {
        xml += "<Image" + i.attributes + "><Pixels DimensionOrder=\"" + i.order + "\" Type=\"uint16\" SizeX=\"5\" SizeY=\"4\"";
        if (i.c > 0)
            xml += " SizeC=\"" + std::to_string(i.c) + "\" SizeZ=\"" + std::to_string(i.z) + "\" SizeT=\""
                   + std::to_string(i.t) + "\"";
        xml += "><Channel ID=\"Channel:0\"/><TiffData" + i.tiffData + "/></Pixels></Image>";
    }
    return xml + "</OME>";
}

// An OME-TIFF file of several images opens as its pages in file order, as one of several
// channels does, and says once which images it holds, what each holds and which frames are
// its own: from the page its TiffData element states, else right after the image before it.
TEST_F(TiffLayouts, AnOmeTiffOfSeveralImagesSaysOnceWhichFramesAreWhose)
{
    const std::string end = ". Its pages are opened one after another as they lie in the file, as ";
    struct Case {
        const char* what;
        std::vector<OmeImage> images;
        int pages;
        std::string list;   // the images as the message names them
    } cases[] = {
        {"two positions, their first pages stated",
         {{" ID=\"Image:0\" Name=\"Pos0\"", 1, 1, 3, "XYCZT", " IFD=\"0\" PlaneCount=\"3\""},
          {" ID=\"Image:1\" Name=\"Pos1\"", 1, 1, 3, "XYCZT", " IFD=\"3\" PlaneCount=\"3\""}},
         6, "\"Pos0\" (3 time points) as frames 1-3, \"Pos1\" (3 time points) as frames 4-6"},
        {"three positions, one after another",
         {{" ID=\"Image:0\"", 1, 1, 2}, {" ID=\"Image:1\"", 1, 1, 2}, {" ID=\"Image:2\"", 1, 1, 2}},
         6, "\"Image:0\" (2 time points) as frames 1-2, \"Image:1\" (2 time points) as frames 3-4, \"Image:2\" (2 time "
            "points) as frames 5-6"},
        {"two channels each",
         {{" Name=\"A\"", 2, 1, 2, "XYCZT"}, {" Name=\"B\"", 2, 1, 2, "XYTZC"}},
         8, "\"A\" (2 channels x 2 time points; the channel changes with every frame, the time point every 2 frames) "
            "as frames 1-4, \"B\" (2 channels x 2 time points; the time point changes with every frame, the channel "
            "every 2 frames) as frames 5-8"},
        {"single planes, no names", {{"", 1, 1, 1}, {"", 1, 1, 1}, {"", 1, 1, 1}}, 3,
         "image 1 (1 plane) as frame 1, image 2 (1 plane) as frame 2, image 3 (1 plane) as frame 3"},
        {"the second image not in the file",
         {{" Name=\"A\"", 1, 1, 3, "XYCZT", " IFD=\"0\""}, {" Name=\"B\"", 1, 1, 3, "XYCZT", " IFD=\"3\""}}, 3,
         "\"A\" (3 time points) as frames 1-3, \"B\" (3 time points), not among the frames opened"},
        {"the second image cut short", {{" Name=\"A\"", 1, 1, 2}, {" Name=\"B\"", 1, 1, 3}}, 4,
         "\"A\" (2 time points) as frames 1-2, \"B\" (3 time points) as frames 3-4"},
        {"an image whose size is not stated",
         {{" Name=\"A\"", 1, 1, 2}, {" Name=\"B\"", 0, 0, 0}, {" Name=\"C\"", 1, 1, 2, "XYCZT", " IFD=\"4\""},
          {" Name=\"D\"", 1, 1, 1}},
         7, "\"A\" (2 time points) as frames 1-2, \"B\" (its size not stated), \"C\" (2 time points) as frames 5-6, "
            "\"D\" (1 plane) as frame 7"},
        {"an image after one whose size is not stated",
         {{" Name=\"A\"", 1, 1, 2}, {" Name=\"B\"", 0, 0, 0}, {" Name=\"C\"", 1, 1, 2}}, 4,
         "\"A\" (2 time points) as frames 1-2, \"B\" (its size not stated), \"C\" (2 time points), its place in the "
         "file not known"},
        {"ten images, eight named",
         std::vector<OmeImage>(10, OmeImage{" Name=\"P\"", 1, 1, 1}), 10,
         "\"P\" (1 plane) as frame 1, \"P\" (1 plane) as frame 2, \"P\" (1 plane) as frame 3, \"P\" (1 plane) as frame "
         "4, \"P\" (1 plane) as frame 5, \"P\" (1 plane) as frame 6, \"P\" (1 plane) as frame 7, \"P\" (1 plane) as "
         "frame 8, and 2 more"},
    };
    // Each case on its own: a failed assertion ends only its case.
    auto check = [&](const Case& c) {
        std::vector<tiffbytes::Page> pages;
        for (int p = 0; p < c.pages; ++p) {
            tiffbytes::Page page;
            page.width = 5;
            page.height = 4;
            page.samples = Ramp(p);
            if (p == 0)
                page.description = OmeOfImages(c.images);
            pages.push_back(page);
        }
        const std::string path = Path("images.ome.tif");
        ASSERT_TRUE(WriteBytes(path, tiffbytes::Writer(false).Write(pages).bytes));
        const std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
        ASSERT_NE(reader, nullptr) << (messages.empty() ? "" : messages[0]);
        ASSERT_EQ(reader->FrameCount(), c.pages);
        EXPECT_EQ(messages, std::vector<std::string>{"The TIFF stack " + path + " is an OME-TIFF file of "
                                                     + std::to_string(c.images.size()) + " images: " + c.list + end
                                                     + stacks::FramesText(c.pages)
                                                     + "; frames of different images do not continue one another."});
        ExpectFrames(*reader, RampSample);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// TiffData elements of an OME image: one a plane, at these pages; all its planes from one
// page; the same in another file of a set, or in this one named by its UUID.
std::string OnePerPlane(const std::vector<int>& pages)
{
    std::string xml;
    for (int p : pages)
        xml += "<TiffData IFD=\"" + std::to_string(p) + "\" PlaneCount=\"1\"/>";
    return xml;
}
std::string From(int page, int count, const std::string& uuid = "")
{
    const std::string a = "<TiffData IFD=\"" + std::to_string(page) + "\" PlaneCount=\"" + std::to_string(count) + "\"";
    return uuid.empty() ? a + "/>" : a + "><UUID FileName=\"x.ome.tif\">" + uuid + "</UUID></TiffData>";
}

// An OME-TIFF file whose images are not runs of like pages one after another: planes
// interleaved page by page (a TiffData element a plane), a second image of another size or of
// signed samples, an image whose planes lie in another file of a set. The message says only
// what is true (which frames are each image's, that the planes are interleaved, or that an
// image is not opened and why), and every frame it promises is opened and reads.
TEST_F(TiffLayouts, AnOmeTiffOfSeveralImagesPromisesOnlyFramesThatAreOpened)
{
    struct Image
    {
        std::string name;
        int times;
        std::string tiffData;   // the TiffData elements; empty: one that names no page
    };
    struct Case {
        const char* what;
        std::vector<Image> images;
        std::vector<uint32_t> widths;   // of each page (4 rows)
        std::vector<uint16_t> formats;  // the sample format of each page; empty: all unsigned
        int frames;
        std::string list;               // the images as the message names them
        std::string tail;               // after the frames opened
        size_t cut = 0;                 // bytes taken off the end of the file
    } cases[] = {
        {"two images alternating page by page",
         {{"A", 3, OnePerPlane({0, 2, 4})}, {"B", 3, OnePerPlane({1, 3, 5})}}, std::vector<uint32_t>(6, 5), {}, 6,
         "\"A\" (3 time points) as frames 1, 3 and 5, \"B\" (3 time points) as frames 2, 4 and 6",
         "; the images' planes are interleaved, so frames of different images alternate and do not continue one "
         "another."},
        {"two images of 8 planes alternating page by page",
         {{"A", 8, OnePerPlane({0, 2, 4, 6, 8, 10, 12, 14})}, {"B", 8, OnePerPlane({1, 3, 5, 7, 9, 11, 13, 15})}},
         std::vector<uint32_t>(16, 5), {}, 16,
         "\"A\" (8 time points) as frames 1 to 15, one in every 2, \"B\" (8 time points) as frames 2 to 16, one in "
         "every 2",
         "; the images' planes are interleaved, so frames of different images alternate and do not continue one "
         "another."},
        {"an image after two interleaved ones, its planes not placed",
         {{"A", 2, OnePerPlane({0, 2})}, {"B", 2, OnePerPlane({1, 3})}, {"C", 2, ""}}, std::vector<uint32_t>(6, 5), {},
         6, "\"A\" (2 time points) as frames 1 and 3, \"B\" (2 time points) as frames 2 and 4, \"C\" (2 time "
            "points) as frames 5-6",
         "; the images' planes are interleaved, so frames of different images alternate and do not continue one "
         "another."},
        {"the second image wider",
         {{"A", 3, From(0, 3)}, {"B", 3, From(3, 3)}}, {5, 5, 5, 6, 6, 6}, {}, 3,
         "\"A\" (3 time points) as frames 1-3, \"B\" (3 time points), not opened: its planes are 6 x 4 pixels, "
         "those of the first image 5 x 4",
         ", up to the first plane of \"B\"; frames of different images do not continue one another."},
        {"the second image wider, the file cut inside its last page",
         {{"A", 3, From(0, 3)}, {"B", 3, From(3, 3)}}, {5, 5, 5, 6, 6, 6}, {}, 3,
         "\"A\" (3 time points) as frames 1-3, \"B\" (3 time points), not opened: its planes are 6 x 4 pixels, "
         "those of the first image 5 x 4",
         ", up to the first plane of \"B\"; frames of different images do not continue one another.", 20},
        {"the second image of signed samples",
         {{"A", 2, From(0, 2)}, {"B", 2, From(2, 2)}}, std::vector<uint32_t>(4, 5), {1, 1, 2, 2}, 2,
         "\"A\" (2 time points) as frames 1-2, \"B\" (2 time points), not opened: its planes hold signed samples, "
         "those of the first image unsigned ones",
         ", up to the first plane of \"B\"; frames of different images do not continue one another."},
        {"two images alternating, the second wider",
         {{"A", 3, OnePerPlane({0, 2, 4})}, {"B", 3, OnePerPlane({1, 3, 5})}}, {5, 6, 5, 6, 5, 6}, {}, 1,
         "\"A\" (3 time points) as frame 1, \"B\" (3 time points), not opened: its planes are 6 x 4 pixels, those "
         "of the first image 5 x 4",
         ", up to the first plane of \"B\"; frames of different images do not continue one another."},
        {"the second image in another file of the set",
         {{"A", 3, From(0, 3, "urn:uuid:this")}, {"B", 3, From(0, 3, "urn:uuid:other")}}, std::vector<uint32_t>(3, 5),
         {}, 3, "\"A\" (3 time points) as frames 1-3, \"B\" (3 time points), its planes in another file",
         "; frames of different images do not continue one another."},
        // Runs of pages one after another, whatever the elements: as before.
        {"a TiffData element a plane, one image after the other",
         {{"A", 3, OnePerPlane({0, 1, 2})}, {"B", 3, OnePerPlane({3, 4, 5})}}, std::vector<uint32_t>(6, 5), {}, 6,
         "\"A\" (3 time points) as frames 1-3, \"B\" (3 time points) as frames 4-6",
         "; frames of different images do not continue one another."},
    };
    // Each case on its own: a failed assertion ends only its case.
    auto check = [&](const Case& c) {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><OME xmlns=\"http://www.openmicroscopy.org/"
                          "Schemas/OME/2016-06\" UUID=\"urn:uuid:this\">";
        for (const Image& i : c.images)
            xml += "<Image ID=\"Image:" + i.name + "\" Name=\"" + i.name + "\"><Pixels DimensionOrder=\"XYCZT\" "
                   "Type=\"uint16\" SizeX=\"5\" SizeY=\"4\" SizeC=\"1\" SizeZ=\"1\" SizeT=\"" + std::to_string(i.times)
                   + "\"><Channel ID=\"Channel:0\"/>" + (i.tiffData.empty() ? "<TiffData/>" : i.tiffData)
                   + "</Pixels></Image>";
        xml += "</OME>";
        std::vector<tiffbytes::Page> pages;
        for (size_t p = 0; p < c.widths.size(); ++p) {
            tiffbytes::Page page;
            page.width = c.widths[p];
            page.height = 4;
            for (uint32_t i = 0; i < page.width * 4; ++i)
                page.samples.push_back(int(100 * p + i));
            page.sampleFormat = c.formats.empty() ? 1 : c.formats[p];
            if (p == 0)
                page.description = xml;
            pages.push_back(page);
        }
        std::vector<uint8_t> bytes = tiffbytes::Writer(false).Write(pages).bytes;
        bytes.resize(bytes.size() - c.cut);
        const std::string path = Path("images.ome.tif");
        tifffix::MessageRecorder library;
        const std::unique_ptr<stacks::StackFrameReader> reader = WriteAndOpen(path, bytes, c.frames);
        if (!reader)
            return;
        EXPECT_EQ(messages, std::vector<std::string>{"The TIFF stack " + path + " is an OME-TIFF file of "
                                                     + std::to_string(c.images.size()) + " images: " + c.list
                                                     + ". Its pages are opened one after another as they lie in the "
                                                       "file, as " + stacks::FramesText(c.frames) + c.tail});
        ExpectFrames(*reader, RampSample);
        EXPECT_TRUE(library.messages.empty()) << library.messages[0].caption << ": " << library.messages[0].text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// An ImageJ stack whose frames all follow its one directory: read whole when they lie there
// plainly (uncompressed rows, one frame after another), in either byte order, 8 or 16 bits;
// no more frames than the description states; of a file cut short, the frames it holds
// whole, said once with how many were stated; of frames that do not lie plainly, the first,
// said once with how many were stated. Frame f is the same through every reader.
TEST_F(TiffLayouts, AnImageJStackAfterOneDirectoryIsReadWholeWhenItsFramesArePlainlyThere)
{
    struct Case {
        const char* what;
        bool big;
        uint16_t bps;
        int stated, stored;  // images stated; frames of data written
        long cutBytes;       // bytes taken off the end
        uint32_t rowsPerStrip;
        bool reversed;       // the first page's strips stored last first
        const char* extra;   // more of the description
        int frames;
        // nullptr: nothing said; "cut": the frames stated and read as for a damaged stack;
        // "apart": the frames do not lie plainly; "hyperstack": the file's channels
        const char* said;
    } cases[] = {
        {"16-bit, little-endian", false, 16, 5, 5, 0, 0, false, "", 5, nullptr},
        {"16-bit, big-endian as ImageJ writes it", true, 16, 6, 6, 0, 0, false, "", 6, nullptr},
        {"8-bit", true, 8, 3, 3, 0, 0, false, "", 3, nullptr},
        {"first page in strips that follow one another", false, 16, 3, 3, 0, 1, false, "", 3, nullptr},
        {"more data than stated", false, 16, 3, 5, 0, 0, false, "", 3, nullptr},
        {"cut inside frame 4", false, 16, 5, 5, 60, 0, false, "", 3, "cut"},
        {"cut after frame 2", true, 16, 5, 2, 0, 0, false, "", 2, "cut"},
        {"strips out of order", false, 16, 4, 4, 0, 2, true, "", 1, "apart"},
        {"a hyperstack of 2 channels", false, 16, 4, 4, 0, 0, false, "channels=2\nframes=2\nhyperstack=true\n", 4,
         "hyperstack"},
    };
    // Each case on its own: a failed assertion ends only its case.
    auto check = [&](const Case& c) {
        tiffbytes::Page page;
        page.width = 5;
        page.height = 4;
        page.bps = c.bps;
        page.samples = Ramp(0);
        page.rowsPerStrip = c.rowsPerStrip;
        page.stripsReversed = c.reversed;
        page.description = "ImageJ=1.54f\nimages=" + std::to_string(c.stated) + "\n" + c.extra + "loop=false\n";
        for (int f = 1; f < c.stored; ++f)
            page.after.push_back(Ramp(f));
        std::vector<uint8_t> bytes = tiffbytes::Writer(c.big).Write({page}).bytes;
        bytes.resize(bytes.size() - size_t(c.cutBytes));
        const std::string path = Path("imagej.tif");
        tifffix::MessageRecorder library;
        const std::unique_ptr<stacks::StackFrameReader> reader = WriteAndOpen(path, bytes, c.frames);
        if (!reader)
            return;
        const std::string said = c.said ? c.said : "";
        const std::string stated = ImageJStates(c.stated);
        if (said.empty()) {
            EXPECT_TRUE(messages.empty()) << messages[0];
        } else {
            ASSERT_EQ(messages.size(), 1u) << Joined(messages);
            if (said == "cut")
                EXPECT_EQ(messages[0], stacks::IncompleteStackMessage(path, stated, c.frames));
            else if (said == "apart")
                EXPECT_EQ(messages[0], "The stack " + path + ": " + stated
                                           + ", stored after its one directory, but not as uncompressed frames one "
                                             "after another; 1 frame could be read. That frame is opened.");
            else
                EXPECT_EQ(messages[0], InFileOrder(path, "an ImageJ hyperstack", "2 channels x 2 time points", 4, 4,
                                                   kTwoChannelsFourTimes));
        }
        ExpectFrames(*reader, RampSample);
        EXPECT_TRUE(library.messages.empty()) << library.messages[0].caption << ": " << library.messages[0].text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// An ImageJ page whose directory or tag data lie after its rows (a page copied out of a stack
// by a tool keeps the stack's description, images=N, and writes its directory after its
// data), or between the frames after it: frames after the first are read only where they lie
// wholly before those bytes; a frame that would lie on them, and every one after it, is not
// read, and the user is told once how many were stated and how many could be read. Where
// the directory and the values lie past every frame stated, the stack opens whole.
TEST_F(TiffLayouts, FramesAfterOneDirectoryAreNeverReadFromTheFilesDirectoryOrTagData)
{
    struct Case {
        const char* what;
        bool big;
        uint16_t bps;
        uint32_t width, height;
        int stated, stored;            // images stated; frames of data written (the page's own first)
        int directoryAfter, valuesAfter; // see tiffbytes::Page
        int frames;                    // frames opened; with fewer than stated, the message says so
        int exifAfter = -1;            // an EXIF directory after this many frames (see tiffbytes::Page)
    } cases[] = {
        {"a page copied out, 6 x 5", false, 16, 6, 5, 4, 1, 1, -1, 1},
        {"a page copied out, 8 x 8", false, 16, 8, 8, 4, 1, 1, -1, 1},
        {"a page copied out, 8-bit, big-endian", true, 8, 6, 5, 3, 1, 1, -1, 1},
        {"two frames, then the directory", false, 16, 6, 5, 5, 2, 2, -1, 2},
        {"the description between frames 2 and 3", false, 16, 6, 5, 4, 4, 0, 2, 2},
        {"the description after frame 1", true, 16, 8, 8, 3, 3, 0, 1, 1},
        {"an EXIF directory between frames 3 and 4", false, 16, 6, 5, 4, 4, 0, -1, 3, 3},
        // Past every frame stated: nothing is in the way.
        {"every frame, then the directory", false, 16, 6, 5, 4, 4, 4, -1, 4},
        {"every frame, then the description", true, 16, 6, 5, 4, 4, 0, 4, 4},
        {"more stated than stored, then the directory", false, 16, 6, 5, 6, 4, 4, -1, 4},
        {"every frame, then an EXIF directory", true, 16, 6, 5, 4, 4, 0, -1, 4, 4},
    };
    // Each case on its own: a failed assertion ends only its case.
    auto check = [&](const Case& c) {
        const Sample sample = [&c](int f, int x, int y) { return 1000 * f + int(c.width) * y + x; };
        auto frame = [&](int f) {
            std::vector<int> v;
            for (uint32_t y = 0; y < c.height; ++y)
                for (uint32_t x = 0; x < c.width; ++x)
                    v.push_back(sample(f, int(x), int(y)));
            return v;
        };
        tiffbytes::Page page;
        page.width = c.width;
        page.height = c.height;
        page.bps = c.bps;
        page.samples = frame(0);
        page.description = "ImageJ=1.54f\nimages=" + std::to_string(c.stated) + "\nslices="
                           + std::to_string(c.stated) + "\nloop=false\n";
        for (int f = 1; f < c.stored; ++f)
            page.after.push_back(frame(f));
        page.directoryAfter = c.directoryAfter;
        page.valuesAfter = c.valuesAfter;
        page.exifAfter = c.exifAfter;
        const std::string path = Path("page.tif");
        tifffix::MessageRecorder library;
        const std::unique_ptr<stacks::StackFrameReader> reader =
            WriteAndOpen(path, tiffbytes::Writer(c.big).Write({page}).bytes, c.frames);
        if (!reader)
            return;
        const std::string stated = ImageJStates(c.stated);
        if (c.frames == c.stated) {
            EXPECT_TRUE(messages.empty()) << messages[0];
        } else {
            ASSERT_EQ(messages.size(), 1u) << Joined(messages);
            EXPECT_EQ(messages[0], "The stack " + path + ": " + stated + ", but frame " + std::to_string(c.frames + 1)
                                       + " and those after it would lie on the file's directory and tag data; "
                                       + stacks::FramesText(c.frames) + " could be read. "
                                       + (c.frames == 1 ? "That frame is" : "These frames are") + " opened.");
        }
        if (c.bps == 8) {
            const Sample low = [&sample](int f, int x, int y) { return sample(f, x, y) & 0xFF; };
            ExpectFrames(*reader, low);
        } else {
            ExpectFrames(*reader, sample);
        }
        EXPECT_TRUE(library.messages.empty()) << library.messages[0].caption << ": " << library.messages[0].text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// An ImageJ stack after one directory whose directory names further directories (SubIFD):
// the walk over the bytes the file uses follows each directory once however often it is
// named, and names of directories past the end of the file place nothing in it; where they
// name more directories than the walk follows (64, the page's own one among them), only the
// first frame is read, and the user is told why.
TEST_F(TiffLayouts, TheWalkOverTheFilesStructuresFollowsEachDirectoryOnce)
{
    tiffbytes::Tagged stack;
    stack.description = "ImageJ=1.54f\nimages=4\nslices=4\nloop=false\n";
    stack.framesAfter = 3;
    struct Case {
        const char* what;
        int subDirectories;
        uint64_t subDirectoryAt;
        int entries;    // of a SubIFD entry naming the page's own directory 1,000 times
        int frames;
    } cases[] = {
        {"a SubIFD entry naming 63 directories", 63, 0, 0, 4},
        {"a SubIFD entry naming 64 directories", 64, 0, 0, 1},
        {"a SubIFD entry naming a directory past the end of the file", 0, 1000000, 0, 4},
        {"200 SubIFD entries naming the page's own directory 1,000 times each", 0, 0, 200, 4},
    };
    // Each case on its own: a failed assertion ends only its case.
    auto check = [&](const Case& c) {
        tiffbytes::Tagged t = stack;
        t.subDirectories = c.subDirectories;
        t.subDirectoryAt = c.subDirectoryAt;
        if (c.entries > 0) {
            t.tag = 330;
            t.type = 4;
            t.repeated = true;
            t.entries = c.entries;
            t.count = 1000;
        }
        const std::string path = Path("named.tif");
        const std::unique_ptr<stacks::StackFrameReader> reader = WriteAndOpen(path, tiffbytes::WriteTagged(t), c.frames);
        if (!reader)
            return;
        if (c.frames == 4)
            EXPECT_TRUE(messages.empty()) << messages[0];
        else
            EXPECT_EQ(messages, std::vector<std::string>{
                                    "The stack " + path + ": " + ImageJStates(4)
                                    + ", stored after its one directory, but where the file's own directories and tag "
                                      "data lie could not all be found; 1 frame could be read. That frame is opened."});
        ExpectFrames(*reader, [](int f, int x, int y) { return 1 + 8 * y + x + 100 * f; });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// A page copied out of an ImageJ stack and edited afterwards (its description set again, or
// set for the first time on a middle or the last page, which had none): the tool writes the
// directory again at the end of the file and leaves the old one, no longer linked, after the
// page's data, with the values of its tags. No frame is read from those bytes either: the
// page opens alone, and the user is told once. A stack whose one directory lies before its
// frames, as ImageJ writes it, edited so (the old directory before the frames, the new one
// after them) still opens whole.
TEST_F(TiffLayouts, FramesAfterOneDirectoryAreNeverReadFromADirectoryLeftBehindOrItsTagData)
{
    struct Case {
        const char* what;
        bool big;
        uint16_t bps;
        uint32_t side;        // of the square page
        bool described;       // the page copied had a description (the stack's first page)
        int valuesAfter;      // where the old directory's values lie (see tiffbytes::Page)
        int edits;            // times the description was set afterwards
        int stored;           // frames of data: 1 for a page copied out, more for a stack
        int frames;
    } cases[] = {
        {"the first page copied, 4 x 4, its description set again", false, 16, 4, true, -1, 1, 1, 1},
        {"the first page copied, 8 x 8, its description set again", false, 16, 8, true, -1, 1, 1, 1},
        {"a middle page copied, its description set afterwards", false, 16, 4, false, -1, 1, 1, 1},
        {"the last page copied, 8-bit, big-endian, its description set afterwards", true, 8, 4, false, -1, 1, 1, 1},
        {"the first page copied, its description set twice", false, 16, 4, true, -1, 2, 1, 1},
        {"the first page copied, its long description before its directory", false, 16, 4, true, -2, 1, 1, 1},
        // The directory before the frames, as ImageJ writes a stack: the old one is in no frame's way.
        {"a stack of 4 frames, its description set again", false, 16, 4, true, -1, 1, 4, 4},
        {"a stack of 3 frames, big-endian, its description set again", true, 16, 8, true, -1, 1, 3, 3},
    };
    // Each case on its own: a failed assertion ends only its case.
    auto check = [&](const Case& c) {
        const int stated = c.stored > 1 ? c.stored : 6;
        const Sample sample = [&c](int f, int x, int y) { return 1000 * f + int(c.side) * y + x + 1; };
        auto frame = [&](int f) {
            std::vector<int> v;
            for (uint32_t y = 0; y < c.side; ++y)
                for (uint32_t x = 0; x < c.side; ++x)
                    v.push_back(sample(f, int(x), int(y)));
            return v;
        };
        const std::string description = "ImageJ=1.54f\nimages=" + std::to_string(stated) + "\nslices="
                                        + std::to_string(stated) + "\nloop=false\n";
        tiffbytes::Page page;
        page.width = page.height = c.side;
        page.bps = c.bps;
        page.samples = frame(0);
        if (c.described)
            page.description = description + (c.valuesAfter == -2 ? "info=" + std::string(120, 'x') + "\n" : "");
        for (int f = 1; f < c.stored; ++f)
            page.after.push_back(frame(f));
        page.directoryAfter = c.stored > 1 ? 0 : 1;   // a tool that copies a page writes its data first
        page.valuesAfter = c.valuesAfter;
        std::vector<uint8_t> bytes = tiffbytes::Writer(c.big).Write({page}).bytes;
        for (int e = 0; e < c.edits; ++e)
            bytes = tiffbytes::EditedAfterwards(bytes, description);
        const std::string path = Path("edited.tif");
        tifffix::MessageRecorder library;
        const std::unique_ptr<stacks::StackFrameReader> reader = WriteAndOpen(path, bytes, c.frames);
        if (!reader)
            return;
        if (c.frames == stated) {
            EXPECT_TRUE(messages.empty()) << messages[0];
        } else {
            EXPECT_EQ(messages, std::vector<std::string>{"The stack " + path + ": " + ImageJStates(stated)
                                                         + ", but frame 2 and those after it would lie on the file's "
                                                           "directory and tag data; 1 frame could be read. That frame "
                                                           "is opened."});
        }
        if (c.bps == 8)
            ExpectFrames(*reader, [&sample](int f, int x, int y) { return sample(f, x, y) & 0xFF; });
        else
            ExpectFrames(*reader, sample);
        EXPECT_TRUE(library.messages.empty()) << library.messages[0].caption << ": " << library.messages[0].text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// The frames a fixture's ".ref.npy" file beside it holds (float32, frames x rows x columns).
std::vector<float> ReferenceFrames(const std::string& path)
{
    const std::vector<uint8_t> b = ReadBytes(path);
    if (b.size() < 10)
        return {};
    const size_t header = 10 + size_t(b[8]) + 256 * size_t(b[9]);
    std::vector<float> v((b.size() - std::min(b.size(), header)) / 4);
    if (!v.empty())
        std::memcpy(v.data(), b.data() + header, v.size() * 4);
    return v;
}

// The same from another program: the first page (6 x 5, columns 5-10 and rows 10-14 of the
// 40 x 28 frames) of a 4-image ImageJ stack, copied out by a tool, its directory after it; and
// the last page (8 x 8) of a 6-image ImageJ stack, copied out and edited afterwards, its old
// directory after its data, the new one after that. Each opens alone and says so once.
TEST_F(TiffLayouts, APageCopiedOutOfAnImageJStackOpensAloneAndSaysSo)
{
    const std::vector<float> last = ReferenceFrames(StackData("ijp_last_u16_be_8x8.tif.ref.npy"));
    ASSERT_EQ(last.size(), 64u);
    struct Case {
        const char* file;
        int side[2], stated;
        Sample sample;
    } cases[] = {
        {"imagej_page0_copied_6x5.tif", {6, 5}, 4, [](int f, int x, int y) { return Spot(f, x + 5, y + 10); }},
        {"ijp_last_u16_be_8x8.tif", {8, 8}, 6, [&last](int, int x, int y) { return int(last[size_t(8 * y + x)]); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = Path(c.file);
        fs::copy_file(StackData(c.file), path, fs::copy_options::overwrite_existing);
        const std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
        ASSERT_NE(reader, nullptr) << (messages.empty() ? "" : messages[0]);
        EXPECT_EQ(reader->Width(), c.side[0]);
        EXPECT_EQ(reader->Height(), c.side[1]);
        EXPECT_EQ(reader->FrameCount(), 1);
        EXPECT_EQ(messages, std::vector<std::string>{"The stack " + path + ": " + ImageJStates(c.stated)
                                                     + ", but frame 2 and those after it would lie on the file's "
                                                       "directory and tag data; 1 frame could be read. That frame is "
                                                       "opened."});
        ExpectFrames(*reader, c.sample);
    }
}

// From another program: an 8-page stack whose last page's directory count is damaged (600)
// opens its 7 good frames and says its chain of pages breaks off; 30 pages whose ICC profile
// tags all point at one block of 120 KB open whole. Their frames as written are in the
// ".ref.npy" beside each.
TEST_F(TiffLayouts, StacksFromAnotherProgramWithADamagedLastPageOrASharedBlockOfTagValues)
{
    struct Case {
        const char* file;
        int width, height, frames;
        std::string said;   // empty: nothing
    } cases[] = {
        {"tstack8_page8_count600.tif", 36, 20, 7, "the chain of its pages breaks off after page 7"},
        {"icc120KB_shared30.tif", 16, 16, 30, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<float> written = ReferenceFrames(StackData(std::string(c.file) + ".ref.npy"));
        ASSERT_EQ(written.size(), size_t(c.width) * c.height * c.frames);
        const std::string path = Path(c.file);
        fs::copy_file(StackData(c.file), path, fs::copy_options::overwrite_existing);
        tifffix::MessageRecorder library;
        const std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
        ASSERT_NE(reader, nullptr) << (messages.empty() ? "" : messages[0]);
        EXPECT_EQ(reader->Width(), c.width);
        EXPECT_EQ(reader->Height(), c.height);
        EXPECT_EQ(reader->FrameCount(), c.frames);
        if (c.said.empty()) {
            EXPECT_TRUE(messages.empty()) << Joined(messages);
        } else {
            ASSERT_EQ(messages.size(), 1u) << Joined(messages);
            EXPECT_EQ(messages[0].rfind(stacks::IncompleteStackMessage(path, c.said, c.frames), 0), 0u) << messages[0];
        }
        ExpectFrames(*reader, [&](int f, int x, int y) {
            return int(written[(size_t(f) * c.height + size_t(y)) * c.width + size_t(x)]);
        });
    }
}

// A compressed ImageJ stack after one directory (written here with libtiff): its frames do
// not lie plainly, so only the first is read, and the user is told how many were stated.
TEST_F(TiffLayouts, ACompressedImageJStackAfterOneDirectoryOpensItsFirstFrameAndSaysSo)
{
    const std::string path = Path("deflate.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 5);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
    TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, "ImageJ=1.54f\nimages=3\nframes=3\n");
    std::vector<uint16_t> rows;
    for (int v : Ramp(0))
        rows.push_back(uint16_t(v));
    ASSERT_EQ(TIFFWriteEncodedStrip(t, 0, rows.data(), tmsize_t(rows.size() * 2)), tmsize_t(rows.size() * 2));
    ASSERT_EQ(TIFFWriteDirectory(t), 1);
    TIFFClose(t);
    const std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->FrameCount(), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "The stack " + path
                               + ": its ImageJ description states 3 images, stored after its one directory, but not "
                                 "as uncompressed frames one after another; 1 frame could be read. That frame is opened.");
    ExpectFrames(*reader, RampSample);
}

// Stacks cut inside a page, in strips and in tiles alike, written as other programs write
// them (each page's directory before its data): cut inside the last page, the pages before
// it open; cut inside a middle page (the later pages gone), the pages before it open; either
// way the user is told once which page the file no longer holds whole. A whole file opens
// with every page and says nothing.
TEST_F(TiffLayouts, AStackCutInsideAPageOpensWithThePagesBeforeItInStripsAsInTiles)
{
    constexpr int W = 40, H = 28, kPages = 4;
    struct Layout {
        const char* what;
        uint32_t tile, rowsPerStrip;
    } layouts[] = {{"strips", 0, 8}, {"tiles", 16, 0}};
    struct Cut {
        const char* what;
        int page;    // the page cut (counted from 0); kPages: no cut
        int block;   // inside which of its strips or tiles; -1: the last
    } cuts[] = {{"whole", kPages, 0},
                {"cut in the last page", kPages - 1, -1},
                {"cut in a middle page", 1, -1},
                {"cut in a middle block of a middle page", 2, 2}};
    // Each case on its own: a failed assertion ends only its case.
    auto check = [&](const Layout& layout, const Cut& cut) {
        std::vector<tiffbytes::Page> pages;
        for (int p = 0; p < kPages; ++p) {
            tiffbytes::Page page;
            page.width = W;
            page.height = H;
            page.tile = layout.tile;
            page.rowsPerStrip = layout.rowsPerStrip;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    page.samples.push_back(Spot(p, x, y));
            pages.push_back(page);
        }
        tiffbytes::File file = tiffbytes::Writer(false).Write(pages);
        if (cut.page < kPages) {
            const std::vector<uint32_t>& blocks = file.data[size_t(cut.page)];
            ASSERT_GT(blocks.size(), 2u);
            file.bytes.resize(size_t(cut.block < 0 ? blocks.back() : blocks[size_t(cut.block)]) + 100);
        }
        const std::string path = Path("cut.tif");
        ASSERT_TRUE(WriteBytes(path, file.bytes));
        tifffix::MessageRecorder library;
        const std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
        ASSERT_NE(reader, nullptr) << (messages.empty() ? "" : messages[0]);
        ASSERT_EQ(reader->FrameCount(), cut.page);
        if (cut.page == kPages) {
            EXPECT_TRUE(messages.empty()) << messages[0];
        } else {
            ASSERT_EQ(messages.size(), 1u) << Joined(messages);
            const std::string what = "page " + std::to_string(cut.page + 1) + " lies partly past the end of the file";
            EXPECT_EQ(messages[0].rfind(stacks::IncompleteStackMessage(path, what, cut.page), 0), 0u) << messages[0];
        }
        ExpectFrames(*reader, Spot);
        EXPECT_TRUE(library.messages.empty()) << library.messages[0].caption << ": " << library.messages[0].text;
    };
    for (const Layout& layout : layouts)
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(std::string(layout.what) + ", " + cut.what);
            check(layout, cut);
        }
}

} // namespace

// A TIFF stack kept open from page to page: the chain of page directories is walked once
// when the file is opened (where each page's directory lies, and whether the chain ends
// where it should), and a page of 8- or 16-bit grey samples in strips is then decoded
// straight into a float plane, its rows as libtiff delivers them, with the sign its sample
// format states. Pages of any other kind are left to the decoder (CpImageTIF), which the
// caller runs by itself; what a stack's frames may hold is the caller's to judge (Describe
// says what each page holds). What the first page's description says of the file (an
// ImageJ or OME-TIFF stack of several channels or slices) is read when it is opened, and the
// frames of an ImageJ stack stored after its one directory count as pages. Plain C++.
#pragma once

#include "imagelib/CpFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct tiff TIFF;

namespace tiffraw {
struct Layout;
}

// One image of an OME-TIFF file (an Image element: a position, a field of view), as its
// Pixels element and its TiffData elements state it.
struct TiffOmeImage
{
    std::string name;                            // its Name, else its ID (may be empty)
    int64_t channels = 0, slices = 0, times = 0; // 0: its sizes are not stated
    std::string order = "CZT";                   // as TiffStackDescription::order
    // The pages (IFDs) of this file that hold its planes, as runs of pages one after another,
    // in the order its TiffData elements state them. Empty: not stated (its planes follow those
    // of the image before it).
    struct Run
    {
        int64_t first, count;
    };
    std::vector<Run> runs;
    bool elsewhere = false;  // a TiffData element names another file (of a set of files)
    bool runsCut = false;    // more runs were stated than are kept (kMostOmeRuns in all)
    int64_t Planes() const { return channels * slices * times; }
};

// What the description of a stack's first page says of the images the file holds, as ImageJ
// (lines "images=", "channels=", "slices=", "frames=") and OME-TIFF (the sizes and dimension
// order of the first image's Pixels element; every Image element) write it.
struct TiffStackDescription
{
    enum class Source { None, ImageJ, Ome };
    Source source = Source::None;
    int64_t images = 0;                          // as stated (OME: SizeC x SizeZ x SizeT of the first image)
    int64_t channels = 1, slices = 1, times = 1; // slices: z-slices; times: time points
    // The order in which the pages run through channels ('C'), slices ('Z') and time points
    // ('T'), the fastest first.
    std::string order = "CZT";
    // OME-TIFF: every image the OME-XML describes, in its order (at most kMostOmeImages).
    std::vector<TiffOmeImage> omeImages;
    int64_t omeImageCount = 0;                   // the Image elements, all of them
    static constexpr size_t kMostOmeImages = 1024;
    static constexpr size_t kMostOmeRuns = 1 << 16; // runs of pages kept, over all images
};
TiffStackDescription ParseTiffStackDescription(const std::string& text);

// Why the TIFF library must not be given the file, found from the bytes of its chain of
// directories before the library reads one: a first page whose directory holds more than
// kMostPageTags tags; pages that hold more than kMostPageTags different tags between them;
// pages of more tags the library does not know than a stack's few over all of them: the
// library describes anew each such tag of every page it reads, at a cost that grows with
// their number on the page, so that they may cost it no more than
// kMostUnknownTagCost (and a little for every byte of the file, which its frames cost anyway),
// counted as UnknownTagCost; a page whose tags state more bytes of values than the whole file
// holds (and kMostSharedTagBytes more), distinct blocks of values that do so between them, or
// pages that would have the library read more bytes of values than kMostRepeatedTagBytes and
// kRepeatedTagBytesPerFileByte for every byte of the file: the same bytes over and over, which
// the library would read and keep for every tag, so that a file of a few kilobytes could cost
// seconds and hundreds of megabytes. A block of values that several pages point at (one colour
// map, one ICC profile) counts once towards what the file holds. Empty when the library may
// read it (or when it is no TIFF: the library says so). A later page whose directory cannot be
// read (more than kMostPageTags tags, or not whole in the file) refuses nothing: the chain ends
// before it (`pages`, `cut`). The stream is left at its start.
constexpr uint64_t kMostPageTags = 512;
constexpr uint64_t kMostSharedTagBytes = uint64_t(1) << 20; // values that several entries may share
constexpr uint64_t kMostRepeatedTagBytes = uint64_t(256) << 20;
constexpr uint64_t kRepeatedTagBytesPerFileByte = 64;
constexpr uint64_t kMostUnknownTagCost = 1000000;
constexpr uint64_t kFileBytesPerUnknownTagCost = 16;
// The cost of a page's `unknown` tags: each weighed by how many the library describes
// already (some two hundred it knows, and those before it on the page).
inline uint64_t UnknownTagCost(uint64_t unknown) { return unknown * (unknown + 200); }
// Whether the TIFF library knows the tag (reads it without describing it anew).
bool TiffLibraryKnowsTag(uint16_t tag);
struct TiffTagDataWalk
{
    std::string refusal;
    uint64_t pages = 0; // with `cut`: the pages before the first whose directory cannot be read
    bool cut = false;
};
TiffTagDataWalk WalkTiffTagData(CpFile& file);
std::string TiffTagDataRefusal(CpFile& file);
std::string TiffTagDataRefusal(const std::string& path);

class TiffStackFile
{
public:
    TiffStackFile();
    ~TiffStackFile();
    TiffStackFile(const TiffStackFile&) = delete;
    TiffStackFile& operator=(const TiffStackFile&) = delete;

    // Opens the file and walks its chain of pages. False, with the decoder's text in `error`,
    // when the file cannot be opened or is no TIFF. libtiff's messages go where they go while
    // the caller decodes (see TiffMessageSource, TiffMessageCapture).
    bool Open(const std::string& path, std::string* error = nullptr);
    void Close();
    bool IsOpen() const { return m_tif != nullptr; }
    const std::string& Path() const { return m_path; }

    // The pages found along the chain of directories, up to where it ends or breaks off;
    // of an ImageJ stack stored after one directory, the frames the file holds plainly.
    int Pages() const;
    // The chain does not end as a TIFF file's does: a directory that cannot be read, one
    // that leads back to a page already seen, or a last directory cut off by the file's end.
    bool ChainBroken() const { return m_chainBroken; }
    // The first page whose strips or tiles do not lie whole inside the file; -1 when none.
    int FirstPageCut() const { return m_firstCut; }
    // What the first page's description says of the file (Source::None when it says nothing
    // this reader knows).
    const TiffStackDescription& Description() const { return m_description; }

    // An ImageJ stack whose one directory is followed by the frames its description states
    // (images=N): ImageJ writes large stacks so. The frames are read when they lie plainly
    // in the file: the first page's rows uncompressed, in strips that follow one another,
    // each further frame right after the one before, as many as the file holds whole.
    struct FramesAfterOneDirectory
    {
        int64_t stated = 0; // images the description states; 0: not such a stack
        bool plain = false; // the frames lie as above
        int64_t held = 1;   // the frames the file holds whole (1 when they do not lie plainly)
        // Fewer are held than the file's length allows: the next would lie on the file's
        // directory, the values of its tags or what they point at, or on a directory the file
        // held before (a block that parses as a page's directory) or its tag data.
        bool onStructures = false;
        // Only the first is held: where the file's directories and tag data lie could not all
        // be found (more directories pointed at, or more tag data, than the walk follows).
        bool unfollowed = false;
    };
    const FramesAfterOneDirectory& AfterOneDirectory() const { return m_afterOne; }

    // What Open found of the file (where its pages lie, how its chain of pages ends, what its
    // first page says, the frames after its one directory), with the file's size and time of
    // last change then. A stack's file is opened again before every run over its frames: Open
    // walks it anew only when it is not that file any more, and Close keeps what was found.
    struct Found
    {
        bool known = false;
        std::string path;
        uint64_t size = 0;
        int64_t changed = 0;
        std::vector<uint64_t> offsets;
        bool chainBroken = false;
        int firstCut = -1;
        TiffStackDescription description;
        FramesAfterOneDirectory afterOne;
        uint64_t frameBytes = 0;
    };
    const Found& WhatWasFound() const { return m_found; }
    void Keep(const Found& found) { m_found = found; }
    // Why the last Open did not give the file to the TIFF library for its tag data (see
    // TiffTagDataRefusal); empty when it did not refuse it so.
    const std::string& Refusal() const { return m_refusal; }

    // What a page holds, as its directory states it.
    struct PageKind {
        enum class Samples { Unsigned, Signed, Float, Complex };
        Samples samples = Samples::Unsigned; // by the sample format (unstated or untyped: unsigned)
        // Grey levels or palette indices by the photometric interpretation; whether the
        // samples per pixel fit is left to the reading of the page.
        bool grey = false;
        uint16_t bits = 1; // bits per sample
        uint32_t width = 0, height = 0; // as the picture stands: orientations 5 to 8 swap them
    };
    // False when the page cannot be selected.
    bool Describe(int page, PageKind& kind);

    enum class PageRead {
        Ok,          // the plane holds the page
        Failed,      // the page cannot be read (`error` says why)
        NotHandled,  // not a page of grey samples in strips as they stand: use the decoder
    };
    // Reads page `page` of `width` x `height` into `plane` (row-major, row 0 the first row
    // of the file): 8- and 16-bit samples (the first of each pixel) with the sign their
    // sample format states; unsigned 8-bit samples are the indices the decoder takes. A page
    // whose samples are neither unsigned nor signed integers is NotHandled. A frame stored
    // after the one directory is read from its place after the first page's rows. A page that
    // is not read leaves the plane as it was.
    PageRead ReadPage(int page, uint32_t width, uint32_t height, float* plane, std::string& error);

private:
    bool Select(int page);
    bool NextPointerInsideFile(uint64_t directory);
    void ReadDescription();
    void FindFramesAfterOneDirectory();
    // A span of bytes the file uses, from `begin` up to (not including) `end`.
    struct ByteRange
    {
        uint64_t begin, end;
    };
    // Adds to `used` the bytes of the file's header, of the directory at `first` with the values
    // its entries hold outside themselves and the strips or tiles it places, and the same of the
    // directories it points at (sub-images, EXIF, GPS). False when they cannot all be followed:
    // more than 64 directories, or more bytes of directories and values than the file holds
    // (and a little more).
    bool StructuresFromDirectory(uint64_t first, std::vector<ByteRange>& used);
    // A page copied out of a stack and edited afterwards has its directory written again at the
    // end of the file; the one it had stays where it was, no longer linked, with the values of
    // its tags. Adds to `used` every block of the bytes from `from` on (the first 4 MB of them)
    // that parses as a page's directory (entries of known types in ascending order of their
    // tags, whose values lie in the file; a width, a height, and where the page's data lie in
    // the file), with the values its entries hold outside it. False when the search could not
    // be finished.
    bool DirectoriesLeftBehind(uint64_t from, std::vector<ByteRange>& used);
    tiffraw::Layout RawLayout() const;

    std::string m_path;
    std::string m_refusal;
    Found m_found;
    CpIOFile m_file;
    TIFF* m_tif = nullptr;
    uint64_t m_fileSize = 0;
    std::vector<uint64_t> m_offsets;   // directory offset of each page
    int m_current = -1;                // the page whose directory libtiff holds
    bool m_chainBroken = false;
    int m_firstCut = -1;
    std::vector<uint8_t> m_page;       // the stored rows of the page being read
    TiffStackDescription m_description;
    FramesAfterOneDirectory m_afterOne;
    uint64_t m_frameBytes = 0;         // bytes of one frame stored after the one directory
};

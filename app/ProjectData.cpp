/*
 * Turns a ProjectData into the bytes of a project file and back, and moves those bytes to and from
 * disk. EncodeProject checks the list and plane sizes, then appends the fields through a Writer in
 * block order A, B, C; DecodeProject walks the same order with a Reader, so each Put function and
 * its Get counterpart must change together. The version field decides whether block B and the
 * score blocks are present, and the fix flags decide the same for the plane. Disk access is
 * separate from the layout: ReadProjectBytes hands over raw bytes of bounded size, and
 * WriteFileAtomically takes finished ones.
 */
#include "app/ProjectData.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <type_traits>

// The reader copies whole region arrays straight into these structs, while the writer emits them
// member by member. The two agree only while the structs have no padding and keep their member
// order.
static_assert(sizeof(ProjectPixel) == 8 && sizeof(ProjectVertex) == 16, "region entries as stored");
// The same 131088 is used as a literal in the file size limit below, so a change of either struct
// has to reach that sum too.
static_assert(sizeof(tracking::TrackRecord) + sizeof(tracking::TrackFrameScores) == 131088, "record and score block");
static_assert(std::is_trivially_copyable<tracking::TrackRecord>::value &&
                  std::is_trivially_copyable<tracking::TrackFrameScores>::value,
              "records are copied as bytes");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "project files are little-endian; this build copies numbers and records as host bytes"
#endif

namespace {

// ---- writing ---------------------------------------------------------------------------

class Writer
{
public:
    // Keeps a reference, so the vector must outlive the Writer; new bytes go after whatever the
    // vector already holds.
    explicit Writer(std::vector<uint8_t>& out) : m_out(out) {}
    // The number of bytes written follows from the argument's type: a uint8_t field takes one
    // byte, an int32_t four. Changing a field's type in ProjectData therefore changes the file
    // layout.
    template <typename T> void Put(const T& value)
    {
        static_assert(std::is_arithmetic<T>::value, "numbers only");
        Bytes(&value, sizeof value);
    }
    template <typename T, size_t N> void PutArray(const T (&values)[N])
    {
        for (const T& v : values)
            Put(v);
    }
    void Bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        m_out.insert(m_out.end(), b, b + n);
    }

private:
    std::vector<uint8_t>& m_out;
};

// The element count comes first, then each record, directly followed by its own score block when
// the version has them. The narrowing to int32_t holds because EncodeProject has already limited
// the list sizes.
void PutTracks(Writer& w, const std::vector<ProjectTrack>& tracks, bool scores)
{
    w.Put(int32_t(tracks.size()));
    for (const ProjectTrack& t : tracks) {
        w.Bytes(&t.record, sizeof t.record);
        if (scores)
            w.Bytes(&t.scores, sizeof t.scores);
    }
}

// Writes 88 bytes: 5 floats (20), 11 integers (44), one byte, 5 integers (20) and 3 bytes. After
// the version (4) and the name (255) this ends at 347, which is kProjectBlockAEnd.
void PutBlockA(Writer& w, const ProjectData& d)
{
    for (float v : {d.frameTime, d.pixelSize, d.particleSize, d.maxDisplacement, d.eccentricityMax})
        w.Put(v);
    for (int32_t v : {d.deathFrames, d.shortTrajectories, d.trackingMode, d.immobilized, d.gaussFilter, d.invert,
                      d.searchNew, d.superposition, d.from, d.to, d.playbackFrames})
        w.Put(v);
    w.Put(d.allFrames);
    for (int32_t v : {d.alex, d.alexOrder12, d.adaptContrast, d.removeBackground, d.peakZoneSearch})
        w.Put(v);
    for (uint8_t v : {d.showTrajectories, d.showPsf, d.showLabels})
        w.Put(v);
}

// With both lists empty this takes 31 bytes, the difference between the empty sizes 726 (version
// 9878) and 695 (version 9876).
void PutBlockB(Writer& w, const ProjectData& d)
{
    w.Put(d.defineRegion);
    w.Put(d.regionDefined);
    w.Put(int32_t(d.regionPixels.size()));
    for (const ProjectPixel& p : d.regionPixels) {
        w.Put(p.x);
        w.Put(p.y);
    }
    w.Put(int32_t(d.regionVertices.size()));
    for (const ProjectVertex& v : d.regionVertices) {
        for (int32_t c : {v.x, v.y, v.mappedX, v.mappedY})
            w.Put(c);
    }
    w.Put(d.detectionFraction);
    w.Put(d.liveFilter);
    for (int32_t v : {d.adaptContrastRegion, d.autoDelete, d.searchNewAgain, d.thresholdSlider})
        w.Put(v);
}

// Takes 348 bytes without a plane and with empty lists, which brings a 9876 file from 347 to 695.
void PutBlockC(Writer& w, const ProjectData& d)
{
    w.PutArray(d.transformFlags);
    w.PutArray(d.transformParams);
    w.PutArray(d.alignChecks);
    w.Put(d.alignOn);
    w.Put(d.inverseColor);
    w.Put(d.adaptBrightness);
    for (uint8_t v : {d.mergeColors, d.multiColor, d.fixLeft, d.fixRight})
        w.Put(v);
    w.Put(d.channelMode);
    w.Put(d.viewPeaks);
    // No dimensions are written with the plane. The reader has to get them from the open stack,
    // and it knows that a plane follows only from the fixLeft and fixRight bytes already written
    // above.
    if (d.HasFrozenPlane())
        w.Bytes(d.frozenPlane.data(), d.frozenPlane.size() * sizeof(int32_t));
    w.Put(d.transformLoaded);
    w.Put(d.colorMap);
    w.Put(d.delay);
    PutTracks(w, d.particles, d.HasScoreBlocks());
    PutTracks(w, d.candidates, d.HasScoreBlocks());
    w.Put(d.frameCount);
    w.Put(d.currentFrame);
    w.PutArray(d.zoom);
    for (int32_t v : {d.centreX, d.centreY, d.scrollX, d.scrollY})
        w.Put(v);
}

// ---- reading ---------------------------------------------------------------------------

// A cursor over the file's bytes; every read is checked against what is left.
class Reader
{
public:
    Reader(const uint8_t* p, size_t n) : m_p(p), m_size(n) {}
    template <typename T> bool Get(T& value)
    {
        static_assert(std::is_arithmetic<T>::value, "numbers only");
        return Bytes(&value, sizeof value);
    }
    // Reads in one copy what PutArray writes element by element; array elements are contiguous, so
    // the bytes are the same.
    template <typename T, size_t N> bool GetArray(T (&values)[N]) { return Bytes(values, sizeof values); }
    // Either copies all n bytes and advances, or returns false with the cursor and the destination
    // unchanged. The length is 64 bits wide so that a computed size is compared before it is
    // narrowed to size_t.
    bool Bytes(void* dest, uint64_t n)
    {
        if (n > Left())
            return false;
        // An empty vector may give a null data pointer, which memcpy must not receive even for
        // zero bytes.
        if (n == 0)
            return true;
        std::memcpy(dest, m_p + m_pos, size_t(n));
        m_pos += size_t(n);
        return true;
    }
    // Cannot wrap below zero, because m_pos only grows by lengths already checked against this
    // value.
    uint64_t Left() const { return m_size - m_pos; }
    size_t Pos() const { return m_pos; }

private:
    const uint8_t* m_p;
    size_t m_size;
    size_t m_pos = 0;
};

// Error texts here are fragments: the caller puts them into a sentence after a colon and adds the
// full stop.
constexpr const char* kShort = "the file ends before its last field";

// Reads a list's count and proves that the whole list is present before the caller allocates for
// it. Three pixels of 8 bytes need 24, so with 20 bytes left the file is refused here. Once this
// returns true, the caller may read n elements without checking each read.
bool GetCount(Reader& r, int32_t& n, int32_t capacity, uint64_t bytesEach, const char* what, std::string& error)
{
    if (!r.Get(n)) {
        error = kShort;
        return false;
    }
    if (n < 0 || n > capacity) {
        error = std::string("it gives ") + std::to_string(n) + " " + what + " (at most " + std::to_string(capacity)
            + ")";
        return false;
    }
    // The capacity test comes first: a negative n would turn into a huge unsigned number here, and
    // the bounded n keeps the product well within 64 bits.
    if (uint64_t(n) * bytesEach > r.Left()) {
        error = kShort;
        return false;
    }
    return true;
}

// A record is usable when its frame range lies in the slots: first in 0..1023 and last
// in first - 1 .. 1023 (a record may end before it starts when it holds no point yet).
bool RecordFramesValid(const tracking::TrackRecord& t)
{
    // IsValidFrame is tested first, so firstFrame - 1 is computed only for a valid frame and
    // cannot overflow. An empty record starting at frame 5 has lastFrame 4 and passes; 3 would
    // not.
    return tracking::IsValidFrame(t.firstFrame) && t.lastFrame >= t.firstFrame - 1 &&
           t.lastFrame < tracking::kMaxFrames;
}

// Takes a double so that one test serves float and int32_t positions. Every int32_t converts
// exactly, and fabs then works even on the lowest one, whose absolute value an int32_t cannot
// hold.
bool CoordinateUsable(double v) { return std::isfinite(v) && std::fabs(v) <= kProjectMaxCoordinate; }

bool PositionUsable(const tracking::TrackPoint& p)
{
    return CoordinateUsable(p.x) && CoordinateUsable(p.y) && CoordinateUsable(p.ix) && CoordinateUsable(p.iy);
}

// The tracking, drawing and editing code turn positions into pixel indexes: every point
// of the record's frame range must be a number near the frame. Returns the first slot of
// the range that is not, or -1. Slots outside the range carry no meaning (a store need not
// clear them, so older files may hold anything there): a position there that is not
// usable is cleared instead.
int UnusableSlot(tracking::TrackRecord& t)
{
    // Goes over all slots, not just the record's range, because the slots outside it need
    // clearing. For an empty record (last = first - 1) the range test below never holds, so every
    // unusable slot is cleared and none is reported.
    for (int f = 0; f < tracking::kMaxFrames; ++f) {
        tracking::TrackPoint& p = t.points[f];
        if (PositionUsable(p))
            continue;
        if (f >= t.firstFrame && f <= t.lastFrame)
            return f;
        p.x = p.y = 0.f;
        p.ix = p.iy = 0;
    }
    return -1;
}

// Region pixels and vertices likewise.
bool Usable(const ProjectPixel& p) { return CoordinateUsable(p.x) && CoordinateUsable(p.y); }
bool Usable(const ProjectVertex& v)
{
    return CoordinateUsable(v.x) && CoordinateUsable(v.y) && CoordinateUsable(v.mappedX)
        && CoordinateUsable(v.mappedY);
}
// The element type selects the Usable overload above. An empty list passes.
template <typename T> bool CoordinatesUsable(const std::vector<T>& points)
{
    for (const T& p : points)
        if (!Usable(p))
            return false;
    return true;
}

bool GetTracks(Reader& r, std::vector<ProjectTrack>& tracks, bool scores, const char* what, std::string& error)
{
    // Size of one entry in the file, which for versions without score blocks is smaller than a
    // ProjectTrack in memory.
    const uint64_t each = sizeof(tracking::TrackRecord) + (scores ? sizeof(tracking::TrackFrameScores) : 0);
    int32_t n = 0;
    if (!GetCount(r, n, tracking::kMaxTracks, each, what, error))
        return false;
    // Value-initialises every entry, so that the scores have a defined content when the file
    // brings none.
    tracks.assign(size_t(n), ProjectTrack{});
    for (int32_t i = 0; i < n; ++i) {
        ProjectTrack& t = tracks[size_t(i)];
        // The results of these reads can be ignored: GetCount has confirmed that n entries of this
        // size are left.
        r.Bytes(&t.record, sizeof t.record);
        if (scores)
            r.Bytes(&t.scores, sizeof t.scores);
        // The range is checked before the positions, since UnusableSlot uses it to tell a slot
        // that matters from one it may clear.
        if (!RecordFramesValid(t.record)) {
            error = std::string("record ") + std::to_string(i) + " of the " + what + " spans frames "
                + std::to_string(t.record.firstFrame) + " to " + std::to_string(t.record.lastFrame);
            return false;
        }
        if (const int f = UnusableSlot(t.record); f >= 0) {
            error = std::string("record ") + std::to_string(i) + " of the " + what + " has at frame "
                + std::to_string(f) + " a position that is not a number or lies far outside any frame";
            return false;
        }
    }
    return true;
}

// Mirrors PutBlockA field by field. After the first failed read, ok keeps the later ones from
// running; the caller supplies the error text.
bool GetBlockA(Reader& r, ProjectData& d)
{
    bool ok = true;
    for (float* v : {&d.frameTime, &d.pixelSize, &d.particleSize, &d.maxDisplacement, &d.eccentricityMax})
        ok = ok && r.Get(*v);
    for (int32_t* v : {&d.deathFrames, &d.shortTrajectories, &d.trackingMode, &d.immobilized, &d.gaussFilter,
                       &d.invert, &d.searchNew, &d.superposition, &d.from, &d.to, &d.playbackFrames})
        ok = ok && r.Get(*v);
    ok = ok && r.Get(d.allFrames);
    for (int32_t* v : {&d.alex, &d.alexOrder12, &d.adaptContrast, &d.removeBackground, &d.peakZoneSearch})
        ok = ok && r.Get(*v);
    for (uint8_t* v : {&d.showTrajectories, &d.showPsf, &d.showLabels})
        ok = ok && r.Get(*v);
    return ok;
}

bool GetBlockB(Reader& r, ProjectData& d, std::string& error)
{
    int32_t n = 0;
    if (!r.Get(d.defineRegion) || !r.Get(d.regionDefined)) {
        error = kShort;
        return false;
    }
    if (!GetCount(r, n, kProjectMaxRegionPixels, sizeof(ProjectPixel), "region pixels", error))
        return false;
    d.regionPixels.resize(size_t(n));
    // GetCount has already made sure these bytes exist. For n = 0 the read does nothing.
    r.Bytes(d.regionPixels.data(), uint64_t(n) * sizeof(ProjectPixel));
    if (!GetCount(r, n, kProjectMaxRegionVertices, sizeof(ProjectVertex), "region vertices", error))
        return false;
    d.regionVertices.resize(size_t(n));
    r.Bytes(d.regionVertices.data(), uint64_t(n) * sizeof(ProjectVertex));
    // Tested only after both lists are in, because the vertices follow the pixels in the file. The
    // message does not say which of the two lists failed.
    if (!CoordinatesUsable(d.regionPixels) || !CoordinatesUsable(d.regionVertices)) {
        error = "its region lies far outside any frame";
        return false;
    }
    bool ok = r.Get(d.detectionFraction) && r.Get(d.liveFilter);
    for (int32_t* v : {&d.adaptContrastRegion, &d.autoDelete, &d.searchNewAgain, &d.thresholdSlider})
        ok = ok && r.Get(*v);
    if (!ok)
        error = kShort;
    return ok;
}

// Width and height come from the open stack, not from the file. Each side is limited before the
// multiplication, so the plane has at most 1024 x 1024 samples; a 512 x 512 frame needs 262144
// samples, or 1048576 bytes.
bool GetFrozenPlane(Reader& r, ProjectData& d, int width, int height, std::string& error)
{
    if (width <= 0 || height <= 0 || width > kProjectMaxPlaneSide || height > kProjectMaxPlaneSide) {
        error = "it holds a frozen channel image, but no stack frame of a usable size is open";
        return false;
    }
    const uint64_t count = uint64_t(width) * uint64_t(height);
    if (count * sizeof(int32_t) > r.Left()) {
        error = kShort;
        return false;
    }
    d.planeWidth = width;
    d.planeHeight = height;
    d.frozenPlane.resize(size_t(count));
    return r.Bytes(d.frozenPlane.data(), count * sizeof(int32_t));
}

bool GetBlockC(Reader& r, ProjectData& d, int width, int height, std::string& error)
{
    // The && chain reads from left to right, which is the file order. fixLeft and fixRight must be
    // read here before HasFrozenPlane can be asked below.
    bool ok = r.GetArray(d.transformFlags) && r.GetArray(d.transformParams) && r.GetArray(d.alignChecks)
        && r.Get(d.alignOn) && r.Get(d.inverseColor) && r.Get(d.adaptBrightness) && r.Get(d.mergeColors)
        && r.Get(d.multiColor) && r.Get(d.fixLeft) && r.Get(d.fixRight) && r.Get(d.channelMode) && r.Get(d.viewPeaks);
    if (!ok) {
        error = kShort;
        return false;
    }
    for (double v : d.transformParams)
        if (!std::isfinite(v)) {
            error = "its two-channel transform holds a value that is not a finite number";
            return false;
        }
    if (d.HasFrozenPlane() && !GetFrozenPlane(r, d, width, height, error))
        return false;
    if (!r.Get(d.transformLoaded) || !r.Get(d.colorMap) || !r.Get(d.delay)) {
        error = kShort;
        return false;
    }
    // The || makes the trajectories come first and skips the candidates when they fail, which
    // keeps the first error text.
    if (!GetTracks(r, d.particles, d.HasScoreBlocks(), "trajectories", error)
        || !GetTracks(r, d.candidates, d.HasScoreBlocks(), "candidates", error))
        return false;
    ok = r.Get(d.frameCount) && r.Get(d.currentFrame) && r.GetArray(d.zoom);
    for (int32_t* v : {&d.centreX, &d.centreY, &d.scrollX, &d.scrollY})
        ok = ok && r.Get(*v);
    if (!ok) {
        error = kShort;
        return false;
    }
    if (d.frameCount < 0 || d.frameCount > tracking::kMaxFrames) {
        error = "it gives " + std::to_string(d.frameCount) + " frames (at most " +
                std::to_string(tracking::kMaxFrames) + ")";
        return false;
    }
    return true;
}

// The largest file any project can be: every list and the plane at their capacities.
constexpr int64_t kProjectMaxFileSize = kProjectEmptySize9878 + int64_t(kProjectMaxRegionPixels) * 8
    + int64_t(kProjectMaxRegionVertices) * 16 + int64_t(kProjectMaxPlaneSide) * kProjectMaxPlaneSide * 4
    + 2 * int64_t(tracking::kMaxTracks) * 131088;

// Whether a file we do not read is a project of another version, as far as its bytes show:
// a version number of the family ours belong to, at least the smallest layout, and after
// the version a stack file name (printable, not empty) that ends inside its field. Stacks,
// texts and other files fail one of these, so only a project is told its version is wrong.
bool LooksLikeProject(const uint8_t* bytes, size_t size)
{
    // Besides ruling out small files, this guarantees that the version and the 255-byte name field
    // lie inside the buffer for the reads below.
    if (int64_t(size) < kProjectEmptySize9876)
        return false;
    int32_t version = 0;
    std::memcpy(&version, bytes, 4);
    if (version < kProjectVersionFamilyFirst || version > kProjectVersionFamilyLast)
        return false;
    const uint8_t* name = bytes + 4;
    const void* end = std::memchr(name, 0, size_t(kProjectNameBytes));
    // No terminator within the field, or one in its first byte, means there is no name.
    if (!end || end == name)
        return false;
    for (const uint8_t* c = name; c != end; ++c)
        if (*c < 0x20 || *c == 0x7F)
            return false;
    return true;
}

} // namespace

// All checks come before the first change to `bytes`, so on failure the caller's buffer keeps its
// old content.
bool EncodeProject(const ProjectData& data, std::vector<uint8_t>& bytes, std::string& error)
{
    if (data.version < kProjectVersionOldest || data.version > kProjectVersion) {
        error = "unknown version " + std::to_string(data.version);
        return false;
    }
    if (data.particles.size() > size_t(tracking::kMaxTracks) || data.candidates.size() > size_t(tracking::kMaxTracks)
        || data.regionPixels.size() > size_t(kProjectMaxRegionPixels)
        || data.regionVertices.size() > size_t(kProjectMaxRegionVertices)) {
        error = "a list exceeds its capacity";
        return false;
    }
    // The reader derives the plane's length from the frame size, so a plane of any other length
    // would shift every field after it.
    if (data.HasFrozenPlane()
        && (data.planeWidth <= 0 || data.planeHeight <= 0
            || data.frozenPlane.size() != size_t(data.planeWidth) * size_t(data.planeHeight))) {
        error = "the frozen channel image does not have the frame's size";
        return false;
    }
    bytes.clear();
    Writer w(bytes);
    w.Put(data.version);
    // Copies at most 254 bytes into a zeroed buffer: the last byte stays 0 even if stackName fills
    // its whole array.
    char name[kProjectNameBytes] = {};
    std::memcpy(name, data.stackName, sizeof name - 1);
    w.Bytes(name, sizeof name);
    PutBlockA(w, data);
    if (data.HasRegionBlock())
        PutBlockB(w, data);
    PutBlockC(w, data);
    return true;
}

// Each step runs only while ok holds, so the first failure ends the reading and its text survives.
// The result is built directly in `out`, which may be half filled on refusal; callers must apply
// it only on Ok.
ProjectDecode DecodeProject(const uint8_t* bytes, size_t size, int width, int height, ProjectData& out,
                            std::string& error)
{
    Reader r(bytes, size);
    // These two outcomes leave `error` untouched. Version 9900 with a plausible name gives
    // UnknownVersion, while version 123, or fewer than 4 bytes, gives NotAProject.
    if (!r.Get(out.version) || out.version < kProjectVersionOldest || out.version > kProjectVersion)
        return LooksLikeProject(bytes, size) ? ProjectDecode::UnknownVersion : ProjectDecode::NotAProject;
    error.clear();
    bool ok = r.Bytes(out.stackName, sizeof out.stackName) && GetBlockA(r, out);
    if (!ok)
        error = kShort;
    // Done whether or not the read succeeded, because the name in the file need not contain a
    // terminator and is later compared as a C string.
    out.stackName[kProjectNameBytes - 1] = 0;
    // The tracking parameters come from number edits: a value that is not a finite
    // number would reach every frame's filter and fit sizes.
    if (ok) {
        for (float v : {out.frameTime, out.pixelSize, out.particleSize, out.maxDisplacement, out.eccentricityMax})
            if (!std::isfinite(v)) {
                error = "its tracking parameters hold a value that is not a finite number";
                ok = false;
            }
    }
    ok = ok && (!out.HasRegionBlock() || GetBlockB(r, out, error));
    // Tested only when block B was read; a 9876 file does not carry this value.
    if (ok && out.HasRegionBlock() && !std::isfinite(out.detectionFraction)) {
        error = "its detection threshold is not a finite number";
        ok = false;
    }
    ok = ok && GetBlockC(r, out, width, height, error);
    // With no tags in the format, a plane read at the wrong size shifts all later fields. When
    // their counts still happen to pass, the leftover bytes are what reveals it.
    if (ok && r.Left() != 0) {
        error = std::to_string(r.Left()) + " bytes follow its last field (written for a frame of another size?)";
        ok = false;
    }
    return ok ? ProjectDecode::Ok : ProjectDecode::Refused;
}

// A false result has two forms: `opened` false means there was nothing to read from, `opened` true
// means the size or the reading failed. An empty file succeeds with no bytes and is left for
// DecodeProject to reject.
bool ReadProjectBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, bool& opened)
{
    // A folder opens for reading on some systems; it is no file to read.
    std::error_code ec;
    // The error_code overload does not throw. A path that does not exist yields false here and
    // gets its reason from fopen.
    if (std::filesystem::is_directory(path, ec)) {
        opened = false;
        error = "it is a folder";
        return false;
    }
    // Cleared because C does not require fopen to set errno; a leftover value would name the wrong
    // cause. If it stays 0, the error is empty and the caller leaves the reason out.
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    opened = f != nullptr;
    if (!f) {
        error = errno != 0 ? std::strerror(errno) : "";
        return false;
    }
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long end = ok ? std::ftell(f) : -1;
    ok = ok && end >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    // Compared before the resize, so that picking some huge file does not allocate memory for it.
    if (ok && int64_t(end) > kProjectMaxFileSize) {
        error = "it is larger than any project file can be";
        ok = false;
    } else if (ok) {
        bytes.resize(size_t(end));
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (!ok)
            error = "it cannot be read";
    } else {
        error = "it cannot be read";
    }
    std::fclose(f);
    return ok;
}

// `path` itself is touched only by the final rename, once the temporary file is complete and
// closed. Any failure before that removes the temporary file.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, bool& opened)
{
    const std::string temp = path + ".saving";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    opened = f != nullptr;
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The call stands left of && so that it runs even after a failed write; the same order below
    // makes sure the file gets closed. Buffered data may reach the disk only in these two calls,
    // so a full disk can first show here.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        std::remove(temp.c_str());
    return ok;
}

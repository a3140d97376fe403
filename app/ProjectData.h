// The project file's contents as plain data, and its byte layout.
//
// A project file is a flat little-endian sequence of fixed-width fields, no tags, no
// padding between fields; its only lengths are the element counts of its lists. Three
// versions exist: 9876 (block A, then block C), 9877 (block B, the region and the Detect
// state, between them), 9878 (as 9877, each particle record followed by its score block).
// The writer always writes 9878; the reader takes all three.
//
// Decoding never trusts the file: every count is checked against the capacity of what
// receives it and every size is computed in 64 bits before anything is copied, so a short
// or hostile file is refused whole. No Qt here.
#pragma once

#include "tracking/TrackStore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kProjectVersion = 9878;          // written; record score blocks
constexpr int32_t kProjectVersionRegion = 9877;    // block B from this version on
constexpr int32_t kProjectVersionOldest = 9876;
// Version numbers that a project file of another version (older or newer) may carry: the
// family of numbers ours belong to. A file we do not read is named a project of another
// version only when its version lies here (and its stack name field holds a name).
constexpr int32_t kProjectVersionFamilyFirst = 9800;
constexpr int32_t kProjectVersionFamilyLast = 9999;
constexpr int kProjectNameBytes = 255;             // stack name with its terminator
constexpr int kProjectMaxRegionPixels = 1000000;   // capacities of the view's region arrays
constexpr int kProjectMaxRegionVertices = 100000;
constexpr int kProjectTransformTerms = 20;
constexpr int kProjectAlignChecks = 9;
// Largest frame a frozen plane may have (the largest stack frame).
constexpr int kProjectMaxPlaneSide = 1024;
// Positions (trajectory points, region pixels and vertices) lie within this many pixels of
// the origin: far beyond any frame, yet far from where integer arithmetic on them overflows.
constexpr int32_t kProjectMaxCoordinate = 1000000;

// Sizes of the files' fixed parts.
constexpr int64_t kProjectBlockAEnd = 347;         // block A ends (block B or C follows)
constexpr int64_t kProjectEmptySize9878 = 726;     // a 9878 file without lists or plane
constexpr int64_t kProjectEmptySize9876 = 695;

struct ProjectPixel
{
    int32_t x, y;
};

// A region vertex as drawn and as mapped into channel 2.
struct ProjectVertex
{
    int32_t x, y;
    int32_t mappedX, mappedY;
};

// One record of a list with the score block of the same list index.
struct ProjectTrack
{
    tracking::TrackRecord record;
    tracking::TrackFrameScores scores;
};

struct ProjectData
{
    int32_t version = kProjectVersion;
    char stackName[kProjectNameBytes] = {};   // always zero-terminated after decoding

    // Block A: tracking parameters and the Playback dialog's switches.
    float frameTime = 0, pixelSize = 0, particleSize = 0, maxDisplacement = 0, eccentricityMax = 0;
    int32_t deathFrames = 0, shortTrajectories = 0;
    int32_t trackingMode = 0, immobilized = 0, gaussFilter = 0, invert = 0, searchNew = 0;
    int32_t superposition = 0, from = 0, to = 0, playbackFrames = 0;
    uint8_t allFrames = 0;
    int32_t alex = 0, alexOrder12 = 0, adaptContrast = 0, removeBackground = 0, peakZoneSearch = 0;
    uint8_t showTrajectories = 0, showPsf = 0, showLabels = 0;

    // Block B (9877 on): the region and the Detect dialog's state.
    uint8_t defineRegion = 0, regionDefined = 0;
    std::vector<ProjectPixel> regionPixels;
    std::vector<ProjectVertex> regionVertices;
    float detectionFraction = 0;
    uint8_t liveFilter = 0;
    int32_t adaptContrastRegion = 0;
    int32_t autoDelete = 0;
    int32_t searchNewAgain = 0;
    int32_t thresholdSlider = 0;

    // Block C: the transform, the Alignment dialog and the display switches.
    int32_t transformFlags[kProjectTransformTerms] = {};
    double transformParams[kProjectTransformTerms] = {};
    int32_t alignChecks[kProjectAlignChecks] = {};
    uint8_t alignOn = 0, inverseColor = 0;
    int32_t adaptBrightness = 0;
    uint8_t mergeColors = 0, multiColor = 0, fixLeft = 0, fixRight = 0;
    int32_t channelMode = 0;
    uint8_t viewPeaks = 0;
    // The frozen plane, present when fixLeft or fixRight is set: planeWidth x planeHeight
    // truncated samples in file order (x outer, y inner: element x * height + y).
    int32_t planeWidth = 0, planeHeight = 0;
    std::vector<int32_t> frozenPlane;
    uint8_t transformLoaded = 0;
    int32_t colorMap = 0;
    int32_t delay = 0;
    std::vector<ProjectTrack> particles;      // at most kMaxTracks each
    std::vector<ProjectTrack> candidates;
    int32_t frameCount = 0, currentFrame = 0;
    float zoom[4] = {};                       // x, y, previous x, previous y
    int32_t centreX = 0, centreY = 0;
    int32_t scrollX = 0, scrollY = 0;

    bool HasFrozenPlane() const { return fixLeft || fixRight; }
    bool HasRegionBlock() const { return version >= kProjectVersionRegion; }
    bool HasScoreBlocks() const { return version >= kProjectVersion; }
};

enum class ProjectDecode
{
    Ok,
    UnknownVersion,   // a project of another version than 9876..9878 (its version number
                      // near ours, a stack name in its field): nothing read
    NotAProject,      // no project of any version (a stack, a text, an empty file; too short
                      // for a project, a version number far from ours, or no stack name that
                      // ends inside its field): nothing read
    Refused,          // short, long or hostile: see the error text
};

// The file's bytes for `data`, laid out for data.version (9876, 9877 or 9878). False when
// a list exceeds its capacity or the frozen plane does not have planeWidth x planeHeight
// samples; `error` then says which.
bool EncodeProject(const ProjectData& data, std::vector<uint8_t>& bytes, std::string& error);

// Decodes a whole file. The frozen plane, when present, has the size of the open stack's
// frame (width x height), which the file does not carry. The file must end exactly where
// its last field ends. On UnknownVersion, out.version holds the file's version; on anything
// else but Ok, `out` is left unspecified.
ProjectDecode DecodeProject(const uint8_t* bytes, size_t size, int width, int height, ProjectData& out,
                            std::string& error);

// Reads a whole file into `bytes`. False with `opened` false when it cannot be opened
// (`error` then gives the system's reason), and with `error` set when it cannot be read
// whole or is larger than any project can be. Shows no message.
bool ReadProjectBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, bool& opened);

// Writes `bytes` to a temporary file beside `path` and renames it over `path`, so that a
// failed save leaves an existing file as it was. `opened` is false when the temporary file
// could not be created (nothing written).
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, bool& opened);

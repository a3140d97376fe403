// The transform file: the two-channel transform with the Alignment dialog's
// layout and term boxes, for stacks of one image size. 544 bytes, little-endian,
// written and read field by field. Plain C++: no Qt.
#pragma once

#include <cstdint>
#include <string>

namespace tracking {

constexpr int32_t kTransformFileMagic = 9872;
constexpr int kTransformFileSize = 544;
constexpr int kTransformPathField = 255;

struct TransformFileData {
    std::string savedPath;          // the path under which the file was saved (254 characters kept)
    int32_t height = 0, width = 0;  // of the display image when saved
    int32_t flags[20] = {};         // TransformFreeFlags
    double params[20] = {};         // TransformParams
    // Check states: "No Align", the layout radios 1191, 1103, 1010, then "Rotate",
    // "Shift", "Streching", "Shearing", "Optic Distorsion".
    int32_t checks[9] = {};
    uint8_t alignOn = 0;
};

// Field offsets of the layout.
constexpr int kTransformOffPath = 4;
constexpr int kTransformOffHeight = kTransformOffPath + kTransformPathField;
constexpr int kTransformOffWidth = kTransformOffHeight + 4;
constexpr int kTransformOffFlags = kTransformOffWidth + 4;
constexpr int kTransformOffParams = kTransformOffFlags + 20 * 4;
constexpr int kTransformOffChecks = kTransformOffParams + 20 * 8;
constexpr int kTransformOffAlignOn = kTransformOffChecks + 9 * 4;
static_assert(kTransformOffHeight == 259 && kTransformOffFlags == 267 && kTransformOffParams == 347 &&
                  kTransformOffChecks == 507 && kTransformOffAlignOn == 543 &&
                  kTransformOffAlignOn + 1 == kTransformFileSize,
              "transform file layout");

// The 544 bytes of a file.
std::string EncodeTransformFile(const TransformFileData& d);

enum class TransformFileStatus { Ok, CannotOpen, NotTransformFile };

// Decodes the bytes of a file: NotTransformFile for a wrong magic number, a file
// of another length or parameters that are not finite numbers.
TransformFileStatus DecodeTransformFile(const std::string& bytes, TransformFileData& d);

// Writes through a temporary file renamed over path; false when it cannot be written.
bool WriteTransformFile(const std::string& path, const TransformFileData& d);
TransformFileStatus ReadTransformFile(const std::string& path, TransformFileData& d);

} // namespace tracking

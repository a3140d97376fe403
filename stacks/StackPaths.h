// Path helpers of the stack readers and writers. Plain C++: they look only at their
// argument. Both '/' and '\' separate folders, so Windows-style and native paths work.
#pragma once

#include <cstdint>
#include <string>

namespace stacks {

// The text after the last "."; empty when the path holds no ".". The search does not stop
// at a folder separator: "C:\data.old\stack" gives "old\stack".
std::string FindExtension(const std::string& path);
// The text after the last folder separator; the whole path when it holds none.
std::string FindFileName(const std::string& path);
// The text before the last "."; empty when the path holds no ".".
std::string RemoveExtension(const std::string& path);
// The image-format id of an extension (case-sensitive): "bmp" 1 ... "ras" 15, else 0.
int FindType(const std::string& ext);
// Exchanges the two bytes of a 16-bit sample in place.
void SwapBytes16(uint16_t* sample);
// ASCII lower case.
std::string ToLowerAscii(std::string s);

// Channel pairs: a path qualifies as channel 1 when its extension (lower case) is one of
// the given kind and the fifth character from the end is '1' ("cell1.spe").
bool IsChannelOnePath(const std::string& path, bool tiff);
// "D:\run\cell1.spe" -> "D:\run\cell2.spe" (the extension keeps its own case).
std::string ChannelTwoPath(const std::string& path);
// "D:\run\cell1.spe" -> "D:\run\cell1-2.spe".
std::string MergedStackPath(const std::string& path);

} // namespace stacks

// Stream helpers shared by the hand-written readers and writers of the JPEG-2000 family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CpFile;

namespace jas {

// Reads the next whitespace-separated token of a text header; skips '#' comments when
// comments is true. False at the end of the data.
bool ReadToken(CpFile* f, std::string& token, bool comments);
// A decimal number of at most `max`; false for anything else.
bool ParseUnsigned(const std::string& s, uint64_t* out, uint64_t max);
// Bits needed for samples up to maxval.
int BitsFor(uint64_t maxval);
uint32_t ReadBE32(const uint8_t* p);
void PutBE32(uint8_t* p, uint32_t v);
// Bytes from the stream's position to its end.
uint64_t RemainingBytes(CpFile* f);
bool WriteAll(CpFile* f, const void* data, size_t n);

}  // namespace jas

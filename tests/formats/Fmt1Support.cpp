/*
 * Captures what a writer puts into a memory stream, and feeds randomly damaged copies of good
 * files to a decoder. A seed fixes the whole sequence of edits, so a failing run can be repeated.
 */
#include "tests/formats/Fmt1Support.h"

namespace fmt1 {

Bytes CollectBytes(const std::function<bool(CpFile*)>& write, bool* ok)
{
    CpMemFile mem;
    mem.Open();
    const bool result = write(&mem);
    if (ok)
        *ok = result;
    Bytes out;
    if (mem.Size() > 0) {
        // The buffer is released here with free, so it is fetched only when there are bytes to
        // copy.
        BYTE* p = mem.GetBuffer();
        out.assign(p, p + mem.Size());
        free(p);
    }
    return out;
}

void MutationLoop(const std::vector<Bytes>& seeds, int iterations, uint32_t seed,
                  const std::function<void(Bytes&)>& decode)
{
    std::mt19937 rng(seed);
    // Returns an index below n, or 0 for n = 0, which avoids a modulo by zero. The seed list
    // itself must not be empty.
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    static const uint8_t kEdgeValues[] = {0x00, 0x01, 0x7F, 0x80, 0xC0, 0xFE, 0xFF};
    for (int it = 0; it < iterations; ++it) {
        Bytes data = seeds[pick(seeds.size())];
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits && !data.empty(); ++e) {
            switch (rng() % 6) {
            case 0: data[pick(data.size())] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: data[pick(data.size())] = uint8_t(rng()); break;
            case 2: data[pick(data.size())] = kEdgeValues[pick(sizeof(kEdgeValues))]; break;
            // The new size runs from 0 to the current one; reaching 0 ends the edits and passes
            // empty input on.
            case 3: data.resize(pick(data.size() + 1)); break;
            case 4: data.insert(data.begin() + long(pick(data.size() + 1)), uint8_t(rng())); break;
            default: {
                // Header fields drive sizes: hit the first 48 bytes more often.
                const size_t at = pick(std::min<size_t>(data.size(), 48));
                data[at] = uint8_t(rng());
                break;
            }
            }
        }
        decode(data);
    }
}

} // namespace fmt1

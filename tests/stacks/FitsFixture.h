// Builds small FITS files in memory: 80-character header cards in 2880-byte blocks up to
// END, then big-endian samples of the given BITPIX, padded to a whole block.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fitsfixture {

// "KEYWORD = value" in the fixed format: keyword in columns 1-8, "= " in 9-10, the value
// right-justified to column 30.
inline std::string Card(const std::string& keyword, const std::string& value)
{
    std::string c = keyword;
    c.resize(8, ' ');
    if (!value.empty())
        c += "= " + std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
    c.resize(80, ' ');
    return c;
}

// The usual header of a stack: SIMPLE, BITPIX, NAXIS (2, or 3 when frames > 0), the axes,
// then `extra` cards (already formatted).
inline std::vector<std::string> StackCards(int bitpix, int w, int h, int frames,
                                           const std::vector<std::string>& extra = {})
{
    std::vector<std::string> c = {Card("SIMPLE", "T"), Card("BITPIX", std::to_string(bitpix)),
                                  Card("NAXIS", frames > 0 ? "3" : "2"), Card("NAXIS1", std::to_string(w)),
                                  Card("NAXIS2", std::to_string(h))};
    if (frames > 0)
        c.push_back(Card("NAXIS3", std::to_string(frames)));
    c.insert(c.end(), extra.begin(), extra.end());
    return c;
}

// The file: the cards, END, blank padding to the block, then each stored value coded as
// BITPIX says (big-endian), padded with zeros to the block. `endCard` false leaves END out.
inline std::vector<unsigned char> Build(const std::vector<std::string>& cards, int bitpix,
                                        const std::vector<double>& stored, bool endCard = true)
{
    std::string header;
    for (const std::string& c : cards)
        header += c;
    if (endCard)
        header += Card("END", "");
    header.resize((header.size() + 2879) / 2880 * 2880, ' ');
    std::vector<unsigned char> b(header.begin(), header.end());
    auto put = [&b](uint64_t bits, int n) {
        for (int i = n - 1; i >= 0; --i)
            b.push_back(uint8_t(bits >> (8 * i)));
    };
    for (double v : stored) {
        switch (bitpix) {
        case 8: put(uint8_t(v), 1); break;
        case 16: put(uint16_t(int16_t(v)), 2); break;
        case 32: put(uint32_t(int32_t(v)), 4); break;
        case -32: {
            const float f = float(v);
            uint32_t u;
            std::memcpy(&u, &f, 4);
            put(u, 4);
            break;
        }
        case -64: {
            uint64_t u;
            std::memcpy(&u, &v, 8);
            put(u, 8);
            break;
        }
        }
    }
    b.resize((b.size() + 2879) / 2880 * 2880, 0);
    return b;
}

} // namespace fitsfixture

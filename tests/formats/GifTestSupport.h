#pragma once
// Reading GIF files back at the byte level for the GIF codec tests.
#include "imagelib/formats/CpImageGIF.h"
#include "tests/formats/Fmt1Support.h"

#include <functional>

#include <string>
#include <vector>

namespace gif {

using fmt1::Bytes;

struct Block {
    char kind;               // '!' extension, ',' image
    uint8_t label;           // extension label
    size_t at;               // offset of the introducer
    Bytes body;              // extension: its sub-blocks joined; image: its LZW data joined
    Bytes descriptor;        // image: the 9 descriptor bytes
    size_t localTable = 0;   // image: entries of its local colour table
    int minCodeSize = 0;     // image
};

struct Layout {
    Bytes screen;            // 13 bytes
    size_t globalTable = 0;  // entries
    std::vector<Block> blocks;
    bool trailer = false;
};

Layout Parse(const Bytes& f);

// Splits an LZW stream into codes, following the code width as a decoder does.
std::vector<int> Codes(const Bytes& data, int minCodeSize);

// Calls `check` with one indexed GIF image per codec option (plain, LZW, run-length), depth
// (1, 4, 8) and picture: noise that fills the LZW table past 4096 codes, and long runs.
void ForEachCompressorCase(const std::function<void(CpImageGIF& img, DWORD option, DWORD bpp)>& check);

// The images of a layout.
std::vector<const Block*> Images(const Layout& l);

} // namespace gif

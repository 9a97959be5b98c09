// The Huffman tables of ITU T.81 K.3, which a motion-JPEG frame without DHT is decoded with, as
// libjpeg defines them. Made once, on first use, from any thread.
#pragma once

#include <array>
#include <cstdint>

struct JpegHuffmanTable {
    std::array<std::uint8_t, 17> bits{};  // codes of each length 1..16; index 0 unused
    std::array<std::uint8_t, 256> values{};
    int count = 0;  // values used
};

class CJpegStandardTables {
  public:
    // id 0: luma, 1: chroma.
    static const JpegHuffmanTable& Dc(int id);
    static const JpegHuffmanTable& Ac(int id);
};

// Codes again only the MCUs of a baseline JPEG that a change touches and keeps the camera's own
// entropy-coded bytes for every other MCU. A small Huffman decoder walks the scan to the first
// replaced MCU, noting the bit where it starts and the DC predictors. From there the MCUs are
// coded again with the frame's own Huffman tables (the replaced ones from the blocks given, the
// others from their own coefficients) up to the first unchanged MCU after the last replaced one
// whose blocks can end the new bits at the camera's bit position modulo 8: zero-run codes
// before an end of block, which decode to nothing, make up the difference. The rest of the scan
// then follows byte for byte, the camera's own padding included. In a frame with restart
// markers each interval starts afresh at a byte: an interval holding a replaced MCU is coded
// again whole, the others are copied. The output keeps the camera's header segments as they are
// and adds the standard Huffman tables (ITU T.81 K.3) that a motion-JPEG frame leaves out. One
// object per thread; its buffers are kept between frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>
#include <utility>
#include <vector>

class CJpegScanSplicer {
  public:
    // Reads the frame's headers. True for a frame whose scan this can splice: 8-bit sequential
    // Huffman coding, one scan holding every component, and every Huffman table the scan uses
    // defined or standard. False otherwise, with Why() saying why. The
    // bytes must stay unchanged until the next Parse.
    bool Parse(const std::uint8_t* jpeg, std::size_t size);

    // After Parse: the MCU in pixels (one block for a single-component scan).
    cv::Size Mcu() const { return m_mcu; }

    // The MCUs (in MCU units, clipped to the frame) the next Splice codes from Block(); an empty
    // rect replaces nothing. Resets the blocks to zero.
    void Replace(cv::Rect mcus);
    // The 64 coefficients (natural order) of block (x, y) of component c, in the frame's order
    // of components, counted in that component's blocks from the replaced MCUs' top-left.
    std::int16_t* Block(int c, int x, int y);
    // Blocks of component c across and down in one MCU.
    cv::Size BlocksPerMcu(int c) const;

    // The frame with the replaced MCUs coded again. scanDecodedCleanly: the whole scan is known
    // to decode without a fault, so the walk stops where the copy starts; otherwise it goes on
    // to the end, checking the scan. False, with Why(), for a damaged scan (a code the table
    // lacks, data ending early or going on past the last MCU, a value out of range) or when one
    // of the frame's tables has no code for a symbol a replaced block needs.
    bool Splice(bool scanDecodedCleanly);
    const std::uint8_t* Data() const { return m_out.data(); }
    std::size_t Size() const { return m_used; }

    const char* Why() const { return m_why; }

    // One Huffman table, for decoding and for coding.
    struct CTable {
        bool defined = false;
        std::array<std::uint8_t, 17> bits{};  // codes of each length 1..16
        std::array<std::uint8_t, 256> values{};
        // Codes up to kFastBits long: (length << 8) | symbol, 0 for a longer code.
        std::array<std::uint16_t, 512> fast{};
        std::array<std::int32_t, 18> maxCode{};  // the last code of each length, -1 for none
        std::array<std::int32_t, 17> offset{};   // value index minus first code, per length
        std::array<std::uint16_t, 256> code{};
        std::array<std::uint8_t, 256> size{};  // 0: no code for the symbol
    };

  private:
    struct CComponent {
        int id = 0;
        int h = 1, v = 1;  // blocks per MCU across and down in this scan
        int dcTable = 0, acTable = 0;
        bool inScan = false;
    };

    class CBitWriter;  // the output's bits, 0xFF bytes stuffed

    bool Fail(const char* why);
    bool ReadSegment(std::uint8_t marker, const std::uint8_t* p, std::size_t length);
    // The bytes each restart interval (or the one scan) takes, and where the scan ends.
    bool FindIntervals();
    // The scan's bytes [from, to) unstuffed into m_data, the walk at their start.
    bool Unstuff(std::size_t from, std::size_t to);
    bool SpliceIntervals(bool scanDecodedCleanly);
    // The current MCU's blocks decoded, and m_mcuCoded set to what each is coded from.
    bool DecodeMcu(cv::Point at, bool replaced, std::array<int, 4>& predictors);
    // Codes the current MCU, zrl zero-run codes before each block's end of block.
    bool CodeMcu(CBitWriter& w, bool replaced, std::array<int, 4>& written,
                 const std::array<int, 10>& zrl);
    // One block's coefficients in zigzag order (zigzag null: only walked past).
    bool DecodeBlock(const CTable& dc, const CTable& ac, int& predictor, std::int16_t* zigzag);
    void WriteHeaders();
    // Walks MCUs [from, to) only checking them.
    bool Walk(int from, int to, std::array<int, 4>& predictors);
    // Nothing but padding after the last MCU.
    bool CheckEnd();
    // The zero-run codes per block that make the current MCU, coded after output bits whose
    // count is partial modulo 8, end at the camera's bit alignment; false when its blocks have
    // no such room.
    bool Align(int partial, const std::array<int, 4>& written, std::array<int, 10>& zrl) const;
    // Where unstuffed byte byte of the scan is in the frame.
    std::size_t Stuffed(std::size_t byte) const;

    const std::uint8_t* m_jpeg = nullptr;
    std::size_t m_size = 0;
    std::size_t m_sos = 0;      // offset of the SOS marker
    std::size_t m_scan = 0;     // offset of the entropy-coded data
    std::size_t m_scanEnd = 0;  // offset of the marker ending it
    std::array<CTable, 4> m_dc, m_ac;
    std::array<bool, 8> m_insert{};        // tables to add as standard: DC 0..3, AC 0..3
    std::vector<CComponent> m_components;  // frame order
    std::vector<int> m_scanOrder;          // frame indices in the scan's order
    std::vector<int> m_mcuBlocks;          // per block of an MCU, its frame component
    cv::Size m_picture;
    cv::Size m_mcu;
    int m_mcusAcross = 0, m_mcusDown = 0;
    int m_restart = 0;  // MCUs per restart interval, 0 for none
    std::vector<std::pair<std::size_t, std::size_t>> m_intervals;  // their bytes in the frame

    cv::Rect m_replace;
    std::array<std::vector<std::int16_t>, 4> m_blocks;  // per component, row by row

    std::vector<std::uint8_t> m_data;  // the scan unstuffed, with zero bytes after it
    std::size_t m_dataBits = 0;
    std::size_t m_bit = 0;               // the walk's position in m_data
    std::vector<std::size_t> m_stuffed;  // unstuffed offsets of the scan's stuffed 0xFF bytes
    // The MCU being coded again: its own coefficients (zigzag), and what each block codes.
    std::array<std::array<std::int16_t, 64>, 10> m_mcuCoefs{};
    std::array<const std::int16_t*, 10> m_mcuCoded{};

    std::vector<std::uint8_t> m_out;
    std::size_t m_used = 0;
    const char* m_why = "";
};

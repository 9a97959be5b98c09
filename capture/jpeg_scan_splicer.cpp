#include "capture/jpeg_scan_splicer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "capture/jpeg_standard_tables.h"

namespace {

constexpr int kFastBits = 9;
// Zero bytes after the unstuffed scan: a block of the longest codes read past its end stays
// inside the buffer, and is caught there.
constexpr std::size_t kSlack = 512;
// The most bytes one MCU can code to: ten blocks of 64 codes of 16 bits and 11 value bits,
// every byte stuffed.
constexpr std::uint8_t kEnd[2] = {0xFF, 0xD9};
constexpr std::size_t kMcuBytes = 10 * 64 * 27 / 8 * 2;

// Zigzag position to natural (row by row) position.
constexpr std::array<std::uint8_t, 64> kNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

std::uint64_t LoadBig64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof(v));
    return __builtin_bswap64(v);
}

// Derives the decoding and coding tables from bits and values, refusing what libjpeg refuses:
// more codes than lengths allow, a repeated symbol, a DC category above 15.
bool Build(CJpegScanSplicer::CTable& t, bool dc) {
    int count = 0;
    for (int l = 1; l <= 16; ++l) count += t.bits[l];
    if (count > 256) return false;
    t.fast.fill(0);
    t.size.fill(0);
    t.maxCode.fill(-1);
    int code = 0, k = 0;
    for (int l = 1; l <= 16; ++l) {
        t.offset[l] = k - code;
        for (int i = 0; i < t.bits[l]; ++i, ++k, ++code) {
            const std::uint8_t symbol = t.values[k];
            if ((dc && symbol > 15) || t.size[symbol]) return false;
            t.code[symbol] = static_cast<std::uint16_t>(code);
            t.size[symbol] = static_cast<std::uint8_t>(l);
            if (l <= kFastBits) {
                const int from = code << (kFastBits - l);
                std::fill_n(t.fast.begin() + from, 1 << (kFastBits - l),
                            static_cast<std::uint16_t>((l << 8) | symbol));
            }
        }
        if (t.bits[l]) t.maxCode[l] = code - 1;
        if (code >= (1 << l)) return false;  // the all-1 code is not a code
        code <<= 1;
    }
    t.defined = true;
    return true;
}

void Standard(CJpegScanSplicer::CTable& t, const JpegHuffmanTable& standard, bool dc) {
    t.bits = standard.bits;
    t.values = standard.values;
    Build(t, dc);
}

// One Huffman code of table t at the top of w: its length and symbol. False for none.
inline bool Decode(const CJpegScanSplicer::CTable& t, std::uint64_t w, int& length, int& symbol) {
    const std::uint16_t e = t.fast[static_cast<std::size_t>(w >> (64 - kFastBits))];
    if (e) {
        length = e >> 8;
        symbol = e & 0xFF;
        return true;
    }
    const std::int32_t top = static_cast<std::int32_t>(w >> 48);
    for (int l = kFastBits + 1; l <= 16; ++l) {
        const std::int32_t c = top >> (16 - l);
        if (c <= t.maxCode[l]) {
            length = l;
            symbol = t.values[static_cast<std::size_t>(c + t.offset[l])];
            return true;
        }
    }
    return false;
}

// The signed value of the n bits v (T.81 F.2.2.1).
inline int Extend(std::uint32_t v, int n) {
    return v < (1u << (n - 1)) ? static_cast<int>(v) - (1 << n) + 1 : static_cast<int>(v);
}

inline int Category(int v) {
    const unsigned a = static_cast<unsigned>(std::abs(v));
    return a ? 32 - __builtin_clz(a) : 0;
}

// Counts the bits a block would take.
struct CBitCounter {
    int bits = 0;
    void Put(std::uint32_t, int n) { bits += n; }
};

// One block, its coefficients in zigzag order or, with natural, in natural order, with zrl
// zero-run codes before its end of block. False when a table has no code for a symbol the
// block needs.
template <class Sink>
bool Code(Sink& w, const CJpegScanSplicer::CTable& dc, const CJpegScanSplicer::CTable& ac,
          const std::int16_t* coefs, bool natural, int& predictor, int zrl = 0) {
    const int diff = coefs[0] - predictor;
    predictor = coefs[0];
    int n = Category(diff);
    if (n > 11 || !dc.size[static_cast<std::size_t>(n)]) return false;
    w.Put((static_cast<std::uint32_t>(dc.code[static_cast<std::size_t>(n)]) << n) |
              (static_cast<std::uint32_t>(diff < 0 ? diff - 1 : diff) & ((1u << n) - 1)),
          dc.size[static_cast<std::size_t>(n)] + n);
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int v = coefs[natural ? kNatural[static_cast<std::size_t>(k)] : k];
        if (!v) {
            ++run;
            continue;
        }
        for (; run > 15; run -= 16) {
            if (!ac.size[0xF0]) return false;
            w.Put(ac.code[0xF0], ac.size[0xF0]);
        }
        n = Category(v);
        const std::size_t symbol = static_cast<std::size_t>((run << 4) | n);
        if (n > 10 || !ac.size[symbol]) return false;
        w.Put((static_cast<std::uint32_t>(ac.code[symbol]) << n) |
                  (static_cast<std::uint32_t>(v < 0 ? v - 1 : v) & ((1u << n) - 1)),
              ac.size[symbol] + n);
        run = 0;
    }
    if (run) {
        for (int i = 0; i < zrl; ++i) w.Put(ac.code[0xF0], ac.size[0xF0]);
        if (!ac.size[0]) return false;
        w.Put(ac.code[0], ac.size[0]);
    }
    return true;
}

// Zero-run codes a block can take before its end of block and still decode the same: each
// skips 16 zeros, and a decoder (T.81 F.13, libjpeg, libavcodec alike) still reads the end of
// block after them only while they end before the last coefficient.
int ZeroRunRoom(const std::int16_t* zigzag, const CJpegScanSplicer::CTable& ac) {
    if (!ac.size[0xF0]) return 0;
    int last = 63;
    while (last > 0 && !zigzag[last]) --last;
    return last > 62 ? 0 : (62 - last) / 16;
}

}  // namespace

// Writes bits into the output, stuffing a zero byte after each 0xFF.
class CJpegScanSplicer::CBitWriter {
  public:
    CBitWriter(std::vector<std::uint8_t>& out, std::size_t& used) : m_out(out), m_used(used) {}

    void Reserve(std::size_t bytes) {
        if (m_out.size() < m_used + bytes) m_out.resize(std::max(m_out.size() * 2, m_used + bytes));
    }
    // n up to 32 bits, value below 2^n.
    void Put(std::uint32_t value, int n) {
        m_acc = (m_acc << n) | value;
        m_pending += n;
        if (m_pending >= 32) Flush();
    }
    // Bits [from, to) of data, the unstuffed scan, within one byte.
    void PutBits(const std::uint8_t* data, std::size_t from, std::size_t to) {
        if (from == to) return;
        const int n = static_cast<int>(to - from);
        const unsigned byte = data[from >> 3];
        Put((byte >> (8 - (from & 7) - static_cast<unsigned>(n))) & ((1u << n) - 1), n);
    }
    // Bytes already stuffed, at a byte boundary.
    void Bytes(const std::uint8_t* data, std::size_t n) {
        Reserve(n + 16);
        Flush();
        std::memcpy(m_out.data() + m_used, data, n);
        m_used += n;
    }
    // Bits written but not yet a whole byte, modulo 8.
    int Partial() const { return m_pending & 7; }
    // Pads the last byte with 1-bits and writes it.
    void Finish() {
        Reserve(16);
        const int pad = (8 - Partial()) & 7;
        if (pad) Put((1u << pad) - 1, pad);
        Flush();
    }

  private:
    void Flush() {
        while (m_pending >= 8) {
            m_pending -= 8;
            const std::uint8_t b = static_cast<std::uint8_t>(m_acc >> m_pending);
            m_out[m_used++] = b;
            if (b == 0xFF) m_out[m_used++] = 0;
        }
    }

    std::vector<std::uint8_t>& m_out;
    std::size_t& m_used;
    std::uint64_t m_acc = 0;
    int m_pending = 0;
};

bool CJpegScanSplicer::Fail(const char* why) {
    m_why = why;
    return false;
}

bool CJpegScanSplicer::Parse(const std::uint8_t* jpeg, std::size_t size) {
    m_jpeg = nullptr;
    m_restart = 0;
    m_components.clear();
    m_scanOrder.clear();
    m_mcuBlocks.clear();
    m_insert.fill(false);
    for (CTable& t : m_dc) t.defined = false;
    for (CTable& t : m_ac) t.defined = false;
    m_replace = {};
    if (!jpeg || size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return Fail("no JPEG start");
    std::size_t o = 2;
    for (;;) {
        if (o >= size || jpeg[o] != 0xFF) return Fail("damaged headers");
        while (o < size && jpeg[o] == 0xFF) ++o;  // fill bytes before a marker
        if (o + 2 >= size) return Fail("headers cut short");
        const std::uint8_t marker = jpeg[o];
        const std::size_t length = static_cast<std::size_t>(jpeg[o + 1] << 8 | jpeg[o + 2]);
        if ((marker >= 0xD0 && marker <= 0xD9) || marker <= 0x01 || length < 2 ||
            o + 1 + length > size)
            return Fail("damaged headers");
        if (marker == 0xDA) {
            if (!ReadSegment(marker, jpeg + o + 3, length - 2)) return false;
            m_sos = o - 1;
            m_scan = o + 1 + length;
            break;
        }
        if (!ReadSegment(marker, jpeg + o + 3, length - 2)) return false;
        o += 1 + length;
    }
    m_jpeg = jpeg;
    m_size = size;
    return true;
}

bool CJpegScanSplicer::ReadSegment(std::uint8_t marker, const std::uint8_t* p, std::size_t length) {
    switch (marker) {
        case 0xC0:
        case 0xC1: {
            if (!m_components.empty()) return Fail("two frame headers");
            if (length < 6 || p[0] != 8) return Fail("not 8-bit samples");
            const int height = p[1] << 8 | p[2], width = p[3] << 8 | p[4], count = p[5];
            if (height == 0 || width == 0) return Fail("picture size given later");
            if (count < 1 || count > 4 || length != 6 + 3 * static_cast<std::size_t>(count))
                return Fail("damaged frame header");
            for (int i = 0; i < count; ++i) {
                CComponent c;
                c.id = p[6 + 3 * i];
                c.h = p[7 + 3 * i] >> 4;
                c.v = p[7 + 3 * i] & 15;
                if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return Fail("damaged frame header");
                m_components.push_back(c);
            }
            m_picture = cv::Size(width, height);
            return true;
        }
        case 0xC4:
            while (length > 0) {
                if (length < 17) return Fail("damaged Huffman table");
                const int kind = p[0] >> 4, id = p[0] & 15;
                if (kind > 1 || id > 3) return Fail("damaged Huffman table");
                CTable& t = kind == 0 ? m_dc[static_cast<std::size_t>(id)]
                                      : m_ac[static_cast<std::size_t>(id)];
                std::size_t count = 0;
                t.bits[0] = 0;
                for (int l = 1; l <= 16; ++l) count += t.bits[static_cast<std::size_t>(l)] = p[l];
                if (count > 256 || length < 17 + count) return Fail("damaged Huffman table");
                std::copy_n(p + 17, count, t.values.begin());
                if (!Build(t, kind == 0)) return Fail("damaged Huffman table");
                p += 17 + count;
                length -= 17 + count;
            }
            return true;
        case 0xDD:
            if (length != 2) return Fail("damaged restart interval");
            m_restart = p[0] << 8 | p[1];
            return true;
        case 0xDA:
            break;
        default:
            // Other frame types (progressive, lossless, arithmetic coding) and a height given
            // after the scan; application data, comments and quantization tables pass.
            if ((marker >= 0xC2 && marker <= 0xCF) || marker == 0xDC)
                return Fail("not sequential Huffman coding");
            return true;
    }

    // The scan: every component of the frame, all coefficients at once.
    if (m_components.empty()) return Fail("scan before the frame header");
    const std::size_t count = length ? p[0] : 0;
    if (count != m_components.size() || length != 4 + 2 * count)
        return Fail("not one scan of all components");
    for (std::size_t i = 0; i < count; ++i) {
        const int id = p[1 + 2 * i];
        auto c = std::find_if(m_components.begin(), m_components.end(),
                              [id](const CComponent& x) { return x.id == id; });
        if (c == m_components.end() || c->inScan) return Fail("damaged scan header");
        c->inScan = true;
        c->dcTable = p[2 + 2 * i] >> 4;
        c->acTable = p[2 + 2 * i] & 15;
        if (c->dcTable > 3 || c->acTable > 3) return Fail("damaged scan header");
        for (int kind = 0; kind < 2; ++kind) {
            const int tid = kind == 0 ? c->dcTable : c->acTable;
            CTable& t = (kind == 0 ? m_dc : m_ac)[static_cast<std::size_t>(tid)];
            if (t.defined) continue;
            // As a motion-JPEG decoder does: the standard table for a luma or chroma id.
            if (tid > 1) return Fail("a Huffman table not given");
            Standard(t, kind == 0 ? CJpegStandardTables::Dc(tid) : CJpegStandardTables::Ac(tid),
                     kind == 0);
            m_insert[static_cast<std::size_t>(kind * 4 + tid)] = true;
        }
        m_scanOrder.push_back(static_cast<int>(c - m_components.begin()));
    }
    const std::size_t tail = 1 + 2 * count;
    if (p[tail] != 0 || p[tail + 1] != 63 || p[tail + 2] != 0)
        return Fail("not sequential Huffman coding");

    if (count == 1) {
        // One component alone: its MCU is one block, whatever its sampling factors say.
        m_components[0].h = m_components[0].v = 1;
        m_mcu = cv::Size(8, 8);
    } else {
        int hMax = 1, vMax = 1, blocks = 0;
        for (const CComponent& c : m_components) {
            hMax = std::max(hMax, c.h);
            vMax = std::max(vMax, c.v);
            blocks += c.h * c.v;
        }
        if (blocks > 10) return Fail("damaged frame header");
        m_mcu = cv::Size(8 * hMax, 8 * vMax);
    }
    m_mcusAcross = (m_picture.width + m_mcu.width - 1) / m_mcu.width;
    m_mcusDown = (m_picture.height + m_mcu.height - 1) / m_mcu.height;
    for (int ci : m_scanOrder) {
        const CComponent& c = m_components[static_cast<std::size_t>(ci)];
        for (int i = 0; i < c.h * c.v; ++i) m_mcuBlocks.push_back(ci);
    }
    return true;
}

void CJpegScanSplicer::Replace(cv::Rect mcus) {
    m_replace = mcus & cv::Rect(0, 0, m_mcusAcross, m_mcusDown);
    for (std::size_t c = 0; c < m_components.size(); ++c) {
        const std::size_t n = static_cast<std::size_t>(m_replace.area()) *
                              static_cast<std::size_t>(m_components[c].h * m_components[c].v) * 64;
        if (m_blocks[c].size() < n) m_blocks[c].resize(n);
        std::fill_n(m_blocks[c].begin(), n, std::int16_t{0});
    }
}

std::int16_t* CJpegScanSplicer::Block(int c, int x, int y) {
    const CComponent& k = m_components[static_cast<std::size_t>(c)];
    return m_blocks[static_cast<std::size_t>(c)].data() +
           (static_cast<std::size_t>(y) * static_cast<std::size_t>(m_replace.width * k.h) +
            static_cast<std::size_t>(x)) *
               64;
}

cv::Size CJpegScanSplicer::BlocksPerMcu(int c) const {
    const CComponent& k = m_components[static_cast<std::size_t>(c)];
    return cv::Size(k.h, k.v);
}

bool CJpegScanSplicer::FindIntervals() {
    m_intervals.clear();
    const std::uint8_t* p = m_jpeg + m_scan;
    const std::uint8_t* const end = m_jpeg + m_size;
    std::size_t start = m_scan;
    for (;;) {
        const auto* ff = static_cast<const std::uint8_t*>(
            std::memchr(p, 0xFF, static_cast<std::size_t>(end - p)));
        if (!ff) return Fail("the scan has no end");
        const std::uint8_t* q = ff + 1;
        if (q < end && *q == 0) {
            p = q + 1;
            continue;
        }
        while (q < end && *q == 0xFF) ++q;  // fill bytes before a marker
        if (q == end) return Fail("the scan has no end");
        const std::size_t at = static_cast<std::size_t>(ff - m_jpeg);
        const int restart = *q - 0xD0;
        if (m_restart && restart >= 0 && restart < 8) {
            if (restart != static_cast<int>(m_intervals.size() & 7))
                return Fail("restart markers out of order");
            m_intervals.push_back({start, at});
            start = static_cast<std::size_t>(q + 1 - m_jpeg);
            p = q + 1;
            continue;
        }
        if (*q != 0xD9) return Fail("the scan is not followed by the end of image");
        m_intervals.push_back({start, at});
        m_scanEnd = at;
        break;
    }
    const int total = m_mcusAcross * m_mcusDown;
    const int intervals = m_restart ? (total + m_restart - 1) / m_restart : 1;
    return static_cast<int>(m_intervals.size()) == intervals
               ? true
               : Fail("restart intervals do not match the MCUs");
}

bool CJpegScanSplicer::Unstuff(std::size_t from, std::size_t to) {
    const std::uint8_t* p = m_jpeg + from;
    const std::uint8_t* const end = m_jpeg + to;
    const std::size_t room = to - from + kSlack;
    if (m_data.size() < room) m_data.resize(room);
    std::uint8_t* out = m_data.data();
    m_stuffed.clear();
    while (p < end) {
        const auto* ff = static_cast<const std::uint8_t*>(
            std::memchr(p, 0xFF, static_cast<std::size_t>(end - p)));
        const std::uint8_t* upTo = ff ? ff : end;
        std::memcpy(out, p, static_cast<std::size_t>(upTo - p));
        out += upTo - p;
        if (!ff) break;
        if (ff + 1 == end || ff[1] != 0) return Fail("a marker inside the scan");
        m_stuffed.push_back(static_cast<std::size_t>(out - m_data.data()));
        *out++ = 0xFF;
        p = ff + 2;
    }
    m_dataBits = static_cast<std::size_t>(out - m_data.data()) * 8;
    m_bit = 0;
    std::memset(out, 0, kSlack);
    return true;
}

bool CJpegScanSplicer::DecodeBlock(const CTable& dc, const CTable& ac, int& predictor,
                                   std::int16_t* zigzag) {
    // The bits ahead in a register, loaded again only when fewer are left than one code and
    // its value take (27): the next code does not wait on a load.
    const std::uint8_t* data = m_data.data();
    std::size_t at = m_bit;  // where w was loaded
    std::uint64_t w = LoadBig64(data + (at >> 3)) << (at & 7);
    int used = 0, valid = 64 - static_cast<int>(at & 7);
    const auto next = [&]() {
        if (valid - used < 27) {
            at += static_cast<std::size_t>(used);
            w = LoadBig64(data + (at >> 3)) << (at & 7);
            used = 0;
            valid = 64 - static_cast<int>(at & 7);
        }
        return w << used;
    };
    int length = 0, symbol = 0;
    std::uint64_t bits = next();
    if (!Decode(dc, bits, length, symbol)) return Fail("a Huffman code that does not exist");
    if (symbol > 11) return Fail("a DC difference out of range");
    if (symbol)
        predictor += Extend(static_cast<std::uint32_t>((bits << length) >> (64 - symbol)), symbol);
    used += length + symbol;
    if (zigzag) zigzag[0] = static_cast<std::int16_t>(predictor);
    for (int k = 1; k < 64;) {
        bits = next();
        if (!Decode(ac, bits, length, symbol)) return Fail("a Huffman code that does not exist");
        const int run = symbol >> 4, n = symbol & 15;
        if (n) {
            k += run;
            if (k > 63 || n > 10) return Fail("a coefficient out of range");
            if (zigzag)
                zigzag[k] = static_cast<std::int16_t>(
                    Extend(static_cast<std::uint32_t>((bits << length) >> (64 - n)), n));
            used += length + n;
            ++k;
        } else {
            used += length;
            if (run != 15) break;
            k += 16;
        }
    }
    const std::size_t bit = at + static_cast<std::size_t>(used);
    if (bit > m_dataBits) return Fail("the scan ends early");
    m_bit = bit;
    return true;
}

void CJpegScanSplicer::WriteHeaders() {
    std::size_t tables = 0;
    for (std::size_t i = 0; i < m_insert.size(); ++i) {
        if (!m_insert[i]) continue;
        const CTable& t = (i < 4 ? m_dc : m_ac)[i & 3];
        for (int l = 1; l <= 16; ++l) tables += t.bits[static_cast<std::size_t>(l)];
        tables += 17;
    }
    const std::size_t need = m_scan + (tables ? tables + 4 : 0);
    if (m_out.size() < need) m_out.resize(need);
    std::uint8_t* out = m_out.data();
    std::memcpy(out, m_jpeg, m_sos);
    out += m_sos;
    if (tables) {
        *out++ = 0xFF;
        *out++ = 0xC4;
        *out++ = static_cast<std::uint8_t>((tables + 2) >> 8);
        *out++ = static_cast<std::uint8_t>(tables + 2);
        for (std::size_t i = 0; i < m_insert.size(); ++i) {
            if (!m_insert[i]) continue;
            const CTable& t = (i < 4 ? m_dc : m_ac)[i & 3];
            *out++ = static_cast<std::uint8_t>((i / 4) << 4 | (i & 3));
            std::size_t count = 0;
            for (int l = 1; l <= 16; ++l) count += * out++ = t.bits[static_cast<std::size_t>(l)];
            out = std::copy_n(t.values.begin(), count, out);
        }
    }
    out = std::copy(m_jpeg + m_sos, m_jpeg + m_scan, out);
    m_used = static_cast<std::size_t>(out - m_out.data());
}

std::size_t CJpegScanSplicer::Stuffed(std::size_t byte) const {
    const auto before = std::lower_bound(m_stuffed.begin(), m_stuffed.end(), byte);
    return m_scan + byte + static_cast<std::size_t>(before - m_stuffed.begin());
}

bool CJpegScanSplicer::Walk(int from, int to, std::array<int, 4>& predictors) {
    for (int m = from; m < to; ++m)
        for (int c : m_mcuBlocks) {
            const CComponent& k = m_components[static_cast<std::size_t>(c)];
            if (!DecodeBlock(m_dc[static_cast<std::size_t>(k.dcTable)],
                             m_ac[static_cast<std::size_t>(k.acTable)],
                             predictors[static_cast<std::size_t>(c)], nullptr))
                return false;
        }
    return true;
}

bool CJpegScanSplicer::Splice(bool scanDecodedCleanly) {
    if (!m_jpeg) return Fail("no frame");
    if (!FindIntervals()) return false;
    if (m_restart) return SpliceIntervals(scanDecodedCleanly);
    if (!Unstuff(m_scan, m_scanEnd)) return false;
    WriteHeaders();
    CBitWriter w(m_out, m_used);
    // The camera's bits [from, to) where the output's bit count matches from modulo 8: the bits
    // to a byte boundary, its bytes as they are, the bits of the last byte.
    const auto copy = [&](std::size_t from, std::size_t to) {
        const std::size_t a = (from + 7) / 8, b = to / 8;
        if (a > b) return w.PutBits(m_data.data(), from, to);
        w.PutBits(m_data.data(), from, a * 8);
        w.Bytes(m_jpeg + Stuffed(a), Stuffed(b) - Stuffed(a));
        w.PutBits(m_data.data(), b * 8, to);
    };
    const int total = m_mcusAcross * m_mcusDown;
    const int first = m_replace.empty() ? total : m_replace.y * m_mcusAcross + m_replace.x;
    const int last =
        m_replace.empty() ? -1 : (m_replace.br().y - 1) * m_mcusAcross + m_replace.br().x - 1;
    std::array<int, 4> predictors{}, written{};
    m_bit = 0;
    // With nothing replaced a scan known good needs no walk at all.
    if (!Walk(0, last < 0 && scanDecodedCleanly ? 0 : first, predictors)) return false;

    // Each run of replaced MCUs is coded again together with the unchanged MCUs after it up to
    // the first whose blocks can end the new bits at the camera's bit position modulo 8;
    // between runs, and after the last, the camera's bytes are copied.
    std::size_t copied = 0;  // the camera's bits the output stands for
    bool recoding = false;
    for (int m = first; m < total; ++m) {
        const cv::Point at(m % m_mcusAcross, m / m_mcusAcross);
        const bool replaced = m_replace.contains(at);
        if (!recoding && !replaced) {
            // Past the stamp only a scan not known good needs walking on.
            if (m > last && scanDecodedCleanly) break;
            if (!Walk(m, m + 1, predictors)) return false;
            continue;
        }
        if (!recoding) {
            copy(copied, m_bit);
            written = predictors;
            recoding = true;
        }
        if (!DecodeMcu(at, replaced, predictors)) return false;
        std::array<int, 10> zrl{};
        const bool closes = !replaced && Align(w.Partial(), written, zrl);
        if (!CodeMcu(w, replaced, written, zrl)) return false;
        if (closes) {
            recoding = false;
            copied = m_bit;
        }
    }
    if (!scanDecodedCleanly && !CheckEnd()) return false;
    if (recoding) {
        // Coded again to the last MCU: the camera's padding gives way to the new.
        w.Finish();
    } else {
        copy(copied, m_dataBits);
    }
    w.Bytes(kEnd, 2);
    return true;
}

bool CJpegScanSplicer::SpliceIntervals(bool scanDecodedCleanly) {
    WriteHeaders();
    CBitWriter w(m_out, m_used);
    const int total = m_mcusAcross * m_mcusDown;
    // Each restart interval starts afresh at a byte: one with a replaced MCU is coded again
    // whole, the others are copied with the marker after them, and checked unless known good.
    std::size_t copyFrom = m_scan;
    for (std::size_t i = 0; i < m_intervals.size(); ++i) {
        const int first = static_cast<int>(i) * m_restart;
        const int end = std::min(total, first + m_restart);
        bool touched = false;
        for (int m = first; m < end && !touched; ++m)
            touched = m_replace.contains({m % m_mcusAcross, m / m_mcusAcross});
        if (!touched && scanDecodedCleanly) continue;
        if (!Unstuff(m_intervals[i].first, m_intervals[i].second)) return false;
        std::array<int, 4> predictors{}, written{};
        if (!touched) {
            if (!(Walk(first, end, predictors) && CheckEnd())) return false;
            continue;
        }
        w.Bytes(m_jpeg + copyFrom, m_intervals[i].first - copyFrom);
        for (int m = first; m < end; ++m) {
            const cv::Point at(m % m_mcusAcross, m / m_mcusAcross);
            const bool replaced = m_replace.contains(at);
            if (!DecodeMcu(at, replaced, predictors)) return false;
            if (!CodeMcu(w, replaced, written, {})) return false;
        }
        if (!scanDecodedCleanly && !CheckEnd()) return false;
        w.Finish();
        copyFrom = m_intervals[i].second;  // the marker after it, as it came
    }
    w.Bytes(m_jpeg + copyFrom, m_scanEnd - copyFrom);
    w.Bytes(kEnd, 2);
    return true;
}

bool CJpegScanSplicer::DecodeMcu(cv::Point at, bool replaced, std::array<int, 4>& predictors) {
    std::array<int, 4> seen{};  // blocks of each component so far in this MCU
    for (std::size_t b = 0; b < m_mcuBlocks.size(); ++b) {
        const std::size_t c = static_cast<std::size_t>(m_mcuBlocks[b]);
        const CComponent& k = m_components[c];
        std::int16_t* zigzag = replaced ? nullptr : m_mcuCoefs[b].data();
        if (zigzag) std::fill_n(zigzag, 64, std::int16_t{0});
        if (!DecodeBlock(m_dc[static_cast<std::size_t>(k.dcTable)],
                         m_ac[static_cast<std::size_t>(k.acTable)], predictors[c], zigzag))
            return false;
        const int i = seen[c]++;
        m_mcuCoded[b] = replaced ? Block(static_cast<int>(c), (at.x - m_replace.x) * k.h + i % k.h,
                                         (at.y - m_replace.y) * k.v + i / k.h)
                                 : zigzag;
    }
    return true;
}

bool CJpegScanSplicer::CodeMcu(CBitWriter& w, bool replaced, std::array<int, 4>& written,
                               const std::array<int, 10>& zrl) {
    w.Reserve(kMcuBytes);
    for (std::size_t b = 0; b < m_mcuBlocks.size(); ++b) {
        const CComponent& k = m_components[static_cast<std::size_t>(m_mcuBlocks[b])];
        if (!Code(w, m_dc[static_cast<std::size_t>(k.dcTable)],
                  m_ac[static_cast<std::size_t>(k.acTable)], m_mcuCoded[b], replaced,
                  written[static_cast<std::size_t>(m_mcuBlocks[b])], zrl[b]))
            return Fail("the frame's Huffman table has no code for a replaced block");
    }
    return true;
}

bool CJpegScanSplicer::CheckEnd() {
    return m_dataBits - m_bit < 8 ? true : Fail("data after the last MCU");
}

bool CJpegScanSplicer::Align(int partial, const std::array<int, 4>& written,
                             std::array<int, 10>& zrl) const {
    // The bits this MCU takes as it is, and the room each block has for zero-run codes.
    CBitCounter counter;
    std::array<int, 4> predictors = written;
    const std::size_t blocks = m_mcuBlocks.size();
    std::array<int, 10> room{}, length{};
    for (std::size_t b = 0; b < blocks; ++b) {
        const CComponent& k = m_components[static_cast<std::size_t>(m_mcuBlocks[b])];
        const CTable& ac = m_ac[static_cast<std::size_t>(k.acTable)];
        if (!Code(counter, m_dc[static_cast<std::size_t>(k.dcTable)], ac, m_mcuCoded[b], false,
                  predictors[static_cast<std::size_t>(m_mcuBlocks[b])]))
            return false;
        room[b] = ZeroRunRoom(m_mcuCoded[b], ac);
        length[b] = ac.size[0xF0];
    }
    const int need =
        static_cast<int>((m_bit - static_cast<std::size_t>(partial + counter.bits)) & 7);
    if (need == 0) return true;
    // Fewest codes for each remainder of extra bits, block by block.
    constexpr int kNone = 1000;
    std::array<std::array<int, 8>, 11> fewest;
    for (auto& row : fewest) row.fill(kNone);
    fewest[0][0] = 0;
    for (std::size_t b = 0; b < blocks; ++b)
        for (int r = 0; r < 8; ++r) {
            if (fewest[b][static_cast<std::size_t>(r)] == kNone) continue;
            for (int x = 0; x <= room[b]; ++x) {
                int& to = fewest[b + 1][static_cast<std::size_t>((r + x * length[b]) & 7)];
                to = std::min(to, fewest[b][static_cast<std::size_t>(r)] + x);
            }
        }
    if (fewest[blocks][static_cast<std::size_t>(need)] == kNone) return false;
    // Back from the last block, taking the counts that reach the remainder.
    int r = need;
    for (std::size_t b = blocks; b-- > 0;)
        for (int x = 0; x <= room[b]; ++x) {
            const int from = (r - x * length[b]) & 7;
            if (fewest[b][static_cast<std::size_t>(from)] + x ==
                fewest[b + 1][static_cast<std::size_t>(r)]) {
                zrl[b] = x;
                r = from;
                break;
            }
        }
    return true;
}

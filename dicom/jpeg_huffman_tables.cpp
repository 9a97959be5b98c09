/*
 * Checks a JPEG header for Huffman tables and, when a frame has none, splices in one DHT segment
 * holding the standard tables. ScanStart walks the marker segments from SOI to SOS and notes
 * whether a DHT came first. HasTables and WithTables both rest on that walk, and StandardSegment
 * builds the inserted segment once and keeps it.
 */
#include "dicom/jpeg_huffman_tables.h"

#include "capture/jpeg_standard_tables.h"

// Returns the offset of the SOS marker, or 0 for any header it cannot walk; 0 is never a real SOS
// position, because SOI sits there. Example: FF D8 FF E0 00 10 steps from offset 2 to 2+2+16=20.
size_t CJpegHuffmanTables::ScanStart(const std::vector<std::uint8_t>& jpeg, bool* dht) {
    *dht = false;
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return 0;
    size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (jpeg[at] != 0xFF) return 0;
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA) return at;
        if (marker == 0xC4) *dht = true;
        // SOI, EOI and restart markers carry no length, so meeting one before SOS ends the walk as
        // unreadable.
        if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7)) return 0;
        const size_t length = (static_cast<size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3];
        // A length below 2 could not even cover its own two bytes, and 0 would keep the walk from
        // moving.
        if (length < 2) return 0;
        at += 2 + length;
    }
    return 0;
}

bool CJpegHuffmanTables::HasTables(const std::vector<std::uint8_t>& jpeg) {
    bool dht = false;
    return ScanStart(jpeg, &dht) != 0 && dht;
}

std::vector<std::uint8_t> CJpegHuffmanTables::WithTables(const std::vector<std::uint8_t>& jpeg) {
    bool dht = false;
    const size_t scan = ScanStart(jpeg, &dht);
    if (scan == 0) return {};
    if (dht) return jpeg;
    const std::vector<std::uint8_t>& tables = StandardSegment();
    std::vector<std::uint8_t> out;
    out.reserve(jpeg.size() + tables.size());
    // The tables go just before SOS, after every header segment the frame already has.
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(scan));
    out.insert(out.end(), tables.begin(), tables.end());
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(scan), jpeg.end());
    return out;
}

const std::vector<std::uint8_t>& CJpegHuffmanTables::StandardSegment() {
    static const std::vector<std::uint8_t> segment = [] {
        std::vector<std::uint8_t> body;
        auto add = [&body](const JpegHuffmanTable& table, std::uint8_t classAndId) {
            body.push_back(classAndId);
            // bits is read from its second element on, giving the 16 code-length counts a DHT
            // table holds, followed by count symbol values.
            body.insert(body.end(), table.bits.begin() + 1, table.bits.end());
            body.insert(body.end(), table.values.begin(), table.values.begin() + table.count);
        };
        add(CJpegStandardTables::Dc(0), 0x00);
        add(CJpegStandardTables::Ac(0), 0x10);
        add(CJpegStandardTables::Dc(1), 0x01);
        add(CJpegStandardTables::Ac(1), 0x11);
        // The length field counts its own two bytes and the four tables, but not the FF C4 marker.
        const size_t length = body.size() + 2;
        body.insert(body.begin(), {0xFF, 0xC4, static_cast<std::uint8_t>(length >> 8),
                                   static_cast<std::uint8_t>(length & 0xFF)});
        return body;
    }();
    return segment;
}

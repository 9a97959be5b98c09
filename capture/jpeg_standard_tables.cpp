/*
 * Makes copies of libjpeg's standard luma and chroma DC and AC Huffman tables once, by letting
 * jpeg_set_defaults fill an otherwise unused compressor, and hands them out by table id.
 */
#include "capture/jpeg_standard_tables.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>
// After cstdio, which it needs.
#include <jpeglib.h>

#include <algorithm>

namespace {

struct CTables {
    JpegHuffmanTable dc[2], ac[2];
};

JpegHuffmanTable Copy(const JHUFF_TBL& t) {
    JpegHuffmanTable out;
    std::copy_n(t.bits, 17, out.bits.begin());
    // The number of values is the sum of the code counts for lengths 1 to 16, with bits[0] left
    // out; that sum bounds how many huffval entries are copied.
    for (int l = 1; l <= 16; ++l) out.count += t.bits[l];
    std::copy_n(t.huffval, out.count, out.values.begin());
    return out;
}

const CTables& Tables() {
    // A function-local static, so the lambda runs once, on the first call, and concurrent first
    // calls wait for it to finish.
    static const CTables tables = [] {
        // jpeg_set_defaults fills in the standard tables; nothing is compressed.
        jpeg_compress_struct cinfo{};
        jpeg_error_mgr err{};
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        cinfo.in_color_space = JCS_YCbCr;
        cinfo.input_components = 3;
        jpeg_set_defaults(&cinfo);
        CTables t;
        for (int i = 0; i < 2; ++i) {
            t.dc[i] = Copy(*cinfo.dc_huff_tbl_ptrs[i]);
            t.ac[i] = Copy(*cinfo.ac_huff_tbl_ptrs[i]);
        }
        jpeg_destroy_compress(&cinfo);
        return t;
    }();
    return tables;
}

}  // namespace

const JpegHuffmanTable& CJpegStandardTables::Dc(int id) {
    // Any id other than 0 gives the chroma table.
    return Tables().dc[id == 0 ? 0 : 1];
}

const JpegHuffmanTable& CJpegStandardTables::Ac(int id) {
    return Tables().ac[id == 0 ? 0 : 1];
}

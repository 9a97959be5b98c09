#include "tests/capture/coded_test_frames.h"

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "emulated/emulated_frame_source.h"

namespace coded_test_frames {

std::vector<unsigned char> Encode(const cv::Mat& bgr, const Coding& how) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(bgr.cols);
    c.image_height = static_cast<JDIMENSION>(bgr.rows);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 80, TRUE);
    // Tables of the frame's own: the standard ones given the other's ids, or fitted to it.
    if (how.tables == Coding::Swapped) {
        std::swap(c.dc_huff_tbl_ptrs[0], c.dc_huff_tbl_ptrs[1]);
        std::swap(c.ac_huff_tbl_ptrs[0], c.ac_huff_tbl_ptrs[1]);
    }
    c.optimize_coding = how.tables == Coding::Fitted ? TRUE : FALSE;
    if (how.grey) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
    c.comp_info[0].h_samp_factor = how.lumaH;
    c.comp_info[0].v_samp_factor = how.lumaV;
    c.restart_in_rows = how.restartRows;
    if (how.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bgr.ptr<JSAMPLE>(static_cast<int>(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<unsigned char> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    // Motion JPEG style: the DHT segments left out, the decoder supplies the standard ones.
    if (how.stripHuffman) out = platform::v4l2::CEmulatedFrameSource::WithoutHuffmanTables(out);
    return out;
}

std::vector<unsigned char> WithBadCode(std::vector<unsigned char> jpeg) {
    const std::size_t at = jpeg.size() * 3 / 4;
    for (std::size_t i = 0; i < 16; i += 2) {
        jpeg[at + i] = 0xFF;  // stuffed: data, not a marker
        jpeg[at + i + 1] = 0x00;
    }
    return jpeg;
}

}  // namespace coded_test_frames

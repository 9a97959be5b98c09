// Camera-like JPEGs of the codings the stamper and the scan splicer meet, coded by libjpeg.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace coded_test_frames {

struct Coding {
    const char* name;
    int lumaH, lumaV;  // luma sampling; chroma is 1x1
    bool grey;
    int restartRows;  // 0: no restart markers
    bool stripHuffman;
    enum Tables { Standard, Swapped, Fitted } tables = Standard;  // Huffman tables written
    bool spliced = true;  // only the stamp's MCUs coded again
    bool progressive = false;
};

// picture (8-bit BGR) coded at quality 80 as asked.
std::vector<unsigned char> Encode(const cv::Mat& bgr, const Coding& how);

// jpeg with a run of 1-bits, which holds no Huffman code, three quarters into its scan.
std::vector<unsigned char> WithBadCode(std::vector<unsigned char> jpeg);

}  // namespace coded_test_frames

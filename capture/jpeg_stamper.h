// Writes the time stamp into the camera's own JPEG. The stamped picture's blocks under the
// stamp (its box widened to MCUs) are coded with the frame's own quantization tables and
// sampling. A baseline frame with one scan then keeps the camera's entropy-coded bytes for
// every MCU the stamp does not touch (CJpegScanSplicer): only the stamp's MCUs, and the MCU after
// each run of them (or the restart intervals holding them), are Huffman-coded again. Other frames
// it takes are written whole from their DCT coefficients with the stamped blocks in place, so no
// block outside the stamp is quantized twice either way. One object per thread; it keeps its
// libjpeg objects, buffers and the frame's coefficient memory between frames.
//
// In a frame with subsampled chroma (4:2:0, 4:2:2) a decoder that upsamples chroma smoothly
// (libjpeg's default, so OpenCV's imdecode) gives each pixel 3/4 of its own chroma sample and 1/4
// of the neighbouring one. The row and column of pixels just outside the recoded blocks thus
// take a quarter of the recoded blocks' edge samples and can differ from the camera's frame by a
// level or two; pixels farther out are exact. Widening the recoded region does not help: the
// blocks added would be coded again from decoded pixels, which quantizes them once more, so the
// differing ring only moves outward. Keeping the camera's chroma in the edge blocks would tint
// the black stamp. The bench counts the ring apart from the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

class CJpegStamper {
  public:
    CJpegStamper();
    ~CJpegStamper();
    CJpegStamper(const CJpegStamper&) = delete;
    CJpegStamper& operator=(const CJpegStamper&) = delete;

    // jpeg is the camera's frame; stamped its decoded picture (8-bit BGR, the JPEG's size) with
    // the stamp drawn inside box. The result, valid until the next call, is a baseline JPEG: the
    // camera's spliced (its headers and Huffman tables, the standard tables added when it had
    // none), or written whole with standard Huffman tables. False, with LastError saying why,
    // for a frame this cannot take: another size, 12-bit samples, a sampling other than 4:4:4,
    // 4:2:2, 4:2:0 or grey, or a damaged scan (a decoder warning counts as damage).
    bool Stamp(const std::uint8_t* jpeg, std::size_t size, const cv::Mat& stamped, cv::Rect box,
               const std::uint8_t** data, std::size_t* outSize);

    // Decodes the camera's frame to 8-bit BGR of picture's size for the next Stamp of the same
    // bytes: in one pass when its scan can be spliced (Stamp then trusts the scan past the
    // stamp's MCUs), else keeping its coefficients, so that Stamp needs no second entropy
    // decode. False, with nothing kept and bgr's pixels undefined, for a frame Stamp would refuse.
    bool DecodeKeeping(const std::uint8_t* jpeg, std::size_t size, cv::Size picture, cv::Mat& bgr);

    std::string LastError() const { return m_lastError; }
    // Whether the last successful Stamp kept the camera's entropy-coded bits outside the
    // stamp's MCUs (else it wrote the whole frame from its coefficients).
    bool LastSpliced() const { return m_lastSpliced; }

    // The pixels whose blocks Stamp recodes for box in a frame with MCUs of mcu pixels.
    static cv::Rect Blocks(cv::Rect box, cv::Size mcu, cv::Size picture);

    // libjpeg's objects and the buffers, kept between frames.
    struct CState;

  private:
    std::unique_ptr<CState> m_state;
    std::string m_lastError;
    bool m_lastSpliced = false;
};

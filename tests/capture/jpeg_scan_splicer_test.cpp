#include "capture/jpeg_scan_splicer.h"

#include <gtest/gtest.h>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "capture/avi_mjpeg_writer.h"
#include "emulated/emulated_frame_source.h"
#include "tests/capture/coded_test_frames.h"

using coded_test_frames::Coding;
using coded_test_frames::Encode;
using platform::v4l2::CEmulatedFrameSource;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Spliced(const CJpegScanSplicer& splicer) {
    return Bytes(splicer.Data(), splicer.Data() + splicer.Size());
}

// The frame's own coefficients of MCUs mcus, handed to the splicer as replacements.
void GiveOwnBlocks(const Bytes& jpeg, CJpegScanSplicer& splicer, cv::Rect mcus) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    jvirt_barray_ptr* coefs = jpeg_read_coefficients(&d);
    splicer.Replace(mcus);
    for (int c = 0; c < d.num_components; ++c) {
        const cv::Size per = splicer.BlocksPerMcu(c);
        for (int y = 0; y < mcus.height * per.height; ++y) {
            JBLOCKARRAY row = d.mem->access_virt_barray(
                reinterpret_cast<j_common_ptr>(&d), coefs[c],
                static_cast<JDIMENSION>(mcus.y * per.height + y), 1, FALSE);
            std::memcpy(splicer.Block(c, 0, y), row[0][mcus.x * per.width],
                        static_cast<std::size_t>(mcus.width * per.width) * sizeof(JBLOCK));
        }
    }
    jpeg_destroy_decompress(&d);
}

class SpliceOwnBlocks : public ::testing::TestWithParam<Coding> {};

}  // namespace

// MCUs coded again from their own coefficients come out as the camera coded them, so the whole
// frame is the camera's bytes (with the standard tables a frame without them needs), wherever
// the replaced MCUs lie: at the start, inside, or running to the last MCU.
TEST_P(SpliceOwnBlocks, GiveTheCameraBytesBack) {
    const Coding how = GetParam();
    const Bytes camera = Encode(CEmulatedFrameSource::Picture(5, 640, 480), how);
    CJpegScanSplicer splicer;
    ASSERT_TRUE(splicer.Parse(camera.data(), camera.size())) << splicer.Why();
    const cv::Size grid(640 / splicer.Mcu().width, 480 / splicer.Mcu().height);
    const cv::Rect places[] = {
        {}, {0, 0, 5, 2}, {3, grid.height / 2, 7, 2}, {grid.width - 4, grid.height - 1, 4, 1}};
    for (const cv::Rect& mcus : places) {
        for (const bool known : {false, true}) {
            GiveOwnBlocks(camera, splicer, mcus);
            ASSERT_TRUE(splicer.Splice(known)) << mcus << ": " << splicer.Why();
            const Bytes out = Spliced(splicer);
            EXPECT_EQ(how.stripHuffman ? CEmulatedFrameSource::WithoutHuffmanTables(out) : out,
                      camera)
                << mcus;
            if (how.stripHuffman) {
                EXPECT_GT(out.size(), camera.size() + 400);  // the four standard tables
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codings, SpliceOwnBlocks,
    ::testing::Values(Coding{"yuv420", 2, 2, false, 0, false},
                      Coding{"yuv422", 2, 1, false, 0, false},
                      Coding{"yuv444", 1, 1, false, 0, false}, Coding{"grey", 1, 1, true, 0, false},
                      Coding{"no_huffman_tables", 2, 2, false, 0, true},
                      Coding{"fitted_huffman_tables", 2, 2, false, 0, false, Coding::Fitted},
                      Coding{"yuv422_restart_markers", 2, 1, false, 2, true},
                      Coding{"grey_restart_markers", 1, 1, true, 1, false}),
    [](const ::testing::TestParamInfo<Coding>& info) { return std::string(info.param.name); });

// Flat grey MCUs spliced in at many places change the bit count by every amount modulo 8, so
// the MCUs after them take zero-run codes to meet the camera's bytes again. libjpeg and
// libavcodec (which plays the clips) both read those frames as the camera's outside the
// replaced MCUs.
TEST(SpliceReplacedBlocks, DecodeAsTheCameraFrameOutsideThemInBothDecoders) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/clip.avi").toStdString();
    CAviMjpegWriter writer;
    ASSERT_TRUE(writer.Open(path, 25, 640, 480));
    const Bytes camera =
        CEmulatedFrameSource::Sample(platform::v4l2::EmulatedSample::NoHuffman, 3, 640, 480);
    ASSERT_TRUE(writer.WritePacket(camera.data(), camera.size()));
    const cv::Mat plain = cv::imdecode(camera, cv::IMREAD_COLOR);
    CJpegScanSplicer splicer;
    ASSERT_TRUE(splicer.Parse(camera.data(), camera.size())) << splicer.Why();
    ASSERT_EQ(splicer.Mcu(), cv::Size(16, 16));
    std::vector<cv::Rect> places;
    for (int i = 0; i < 12; ++i) places.emplace_back(i * 3, i * 2, 1 + i % 4, 1 + i % 2);
    for (const cv::Rect& mcus : places) {
        splicer.Replace(mcus);  // all coefficients zero: mid grey
        ASSERT_TRUE(splicer.Splice(false)) << splicer.Why();
        const Bytes out = Spliced(splicer);
        ASSERT_TRUE(writer.WritePacket(out.data(), out.size()));
        const cv::Mat got = cv::imdecode(out, cv::IMREAD_COLOR);
        ASSERT_EQ(got.size(), plain.size());
        const cv::Rect pixels(mcus.tl() * 16, mcus.size() * 16);
        // Grey, but for the edge pixels, whose chroma takes a quarter of the neighbours'.
        const cv::Rect inner(pixels.tl() + cv::Point(1, 1), pixels.size() - cv::Size(2, 2));
        EXPECT_EQ(cv::norm(got(inner), cv::Mat(inner.size(), CV_8UC3, cv::Scalar::all(128)),
                           cv::NORM_INF),
                  0.0)
            << mcus;
        // Chroma upsampling reaches one pixel out of the replaced MCUs.
        cv::Mat diff;
        cv::absdiff(got, plain, diff);
        diff((pixels + cv::Point(-1, -1) + cv::Size(2, 2)) & cv::Rect(0, 0, 640, 480)).setTo(0);
        EXPECT_EQ(cv::norm(diff, cv::NORM_INF), 0.0) << mcus;
    }
    ASSERT_TRUE(writer.Close());

    cv::VideoCapture reader(path, cv::CAP_FFMPEG);
    ASSERT_TRUE(reader.isOpened());
    cv::Mat theirs;
    ASSERT_TRUE(reader.read(theirs));
    int n = 0;
    for (cv::Mat f; reader.read(f); ++n) {
        ASSERT_LT(n, static_cast<int>(places.size()));
        const cv::Rect pixels(places[static_cast<std::size_t>(n)].tl() * 16,
                              places[static_cast<std::size_t>(n)].size() * 16);
        cv::Mat diff;
        cv::absdiff(f, theirs, diff);
        diff((pixels + cv::Point(-1, -1) + cv::Size(2, 2)) & cv::Rect(0, 0, 640, 480)).setTo(0);
        EXPECT_EQ(cv::norm(diff, cv::NORM_INF), 0.0) << n;
    }
    EXPECT_EQ(n, static_cast<int>(places.size()));
}

TEST(SpliceScan, DamageAndOtherCodingsAreRefused) {
    const cv::Mat picture = CEmulatedFrameSource::Picture(1, 640, 480);
    CJpegScanSplicer splicer;
    EXPECT_FALSE(splicer.Parse(nullptr, 0));
    const Bytes progressive =
        Encode(picture, Coding{"", 2, 2, false, 0, false, Coding::Standard, false, true});
    EXPECT_FALSE(splicer.Parse(progressive.data(), progressive.size()));

    // Damage past the replaced MCUs is found only by a walk to the end, which a scan not
    // known to decode cleanly gets.
    const Bytes good = Encode(picture, Coding{"", 2, 2, false, 0, false});
    const Bytes damaged = coded_test_frames::WithBadCode(good);
    Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    cut.insert(cut.end(), {0xFF, 0xD9});
    // Restart markers out of order.
    Bytes restart = Encode(picture, Coding{"", 2, 2, false, 1, false});
    for (std::size_t i = restart.size() - 3; i > 0; --i)
        if (restart[i] == 0xFF && restart[i + 1] == 0xD3) {
            restart[i + 1] = 0xD5;
            break;
        }
    for (const Bytes* bad : std::initializer_list<const Bytes*>{&damaged, &cut, &restart}) {
        ASSERT_TRUE(splicer.Parse(bad->data(), bad->size()));
        splicer.Replace({0, 0, 2, 2});
        EXPECT_FALSE(splicer.Splice(false));
        EXPECT_STRNE(splicer.Why(), "");
    }
    // The same object splices a good frame afterwards.
    ASSERT_TRUE(splicer.Parse(good.data(), good.size()));
    splicer.Replace({0, 0, 2, 2});
    EXPECT_TRUE(splicer.Splice(false)) << splicer.Why();
}

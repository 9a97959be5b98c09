// Pushes emulated camera frames through the frame callback into a window that paints each one,
// while recording, and runs ffmpeg over the same frames (decode, time stamp, MJPEG AVI) for
// comparison; counts the camera thread's heap allocations and CPU per frame once it runs
// steadily, and the clip's frames that kept the camera's bits outside the stamp's MCUs.
// Prints figures; asserts nothing.
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <thread>
#include <vector>

// After cstddef and cstdio, which it needs first.
#include <jpeglib.h>
#include <setjmp.h>

#include "bench/ffmpeg_reference.h"
#include "capture/capture_window.h"
#include "capture/jpeg_stamper.h"
#include "capture/sample_grabber_cb_impl.h"
#include "emulated/emulated_frame_source.h"
#include "platform/message_delivery.h"
#include "platform/win_app.h"
#include "workstation/live_pane.h"

// Every heap allocation of the process goes through these (libjpeg's, OpenCV's and Qt's too);
// the thread that set t_counting has its own counted.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {

thread_local bool t_counting = false;
std::atomic<long long> g_allocations{0}, g_allocatedBytes{0}, g_largeAllocations{0};

// A frame buffer is far larger; libjpeg's pool chunks and sample rows are below it.
constexpr std::size_t kLarge = 64 * 1024;

void Count(std::size_t bytes) {
    if (!t_counting) return;
    ++g_allocations;
    g_allocatedBytes += static_cast<long long>(bytes);
    if (bytes >= kLarge) ++g_largeAllocations;
}

}  // namespace

extern "C" void* malloc(std::size_t n) {
    Count(n);
    return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t count, std::size_t n) {
    Count(count * n);
    return __libc_calloc(count, n);
}
extern "C" void* realloc(void* p, std::size_t n) {
    Count(n);
    return __libc_realloc(p, n);
}
extern "C" void* memalign(std::size_t alignment, std::size_t n) {
    Count(n);
    return __libc_memalign(alignment, n);
}
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t n) {
    return memalign(alignment, n);
}
extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    void* p = memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

namespace {

constexpr int kFrames = 600;
// Frames before the allocations are counted: buffers and the clip's index grow meanwhile.
constexpr int kWarmFrames = 100;

// The blocks the clip's frames have coded again: the stamp's box widened to whole MCUs of the
// emulated camera's 4:2:0 frames, as the stamper widens it.
cv::Rect StampBlocks() {
    return CJpegStamper::Blocks(SampleGrabberCBImpl::StampBox(), cv::Size(16, 16),
                                cv::Size(640, 480));
}

// A frame decoded without smoothed chroma upsampling: each pixel then shows its own coded samples
// only, where the default decode's interpolation lets a changed chroma block reach one pixel
// beyond it. Empty when the frame does not decode.
cv::Mat DecodeCodedSamples(const cv::Mat& jpeg) {
    struct Error {
        jpeg_error_mgr pub;
        jmp_buf jump;
    } error{};
    jpeg_decompress_struct d{};
    d.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = [](j_common_ptr c) {
        longjmp(reinterpret_cast<Error*>(c->err)->jump, 1);
    };
    cv::Mat out;
    jpeg_create_decompress(&d);
    if (setjmp(error.jump) == 0) {
        jpeg_mem_src(&d, jpeg.data, static_cast<unsigned long>(jpeg.total() * jpeg.elemSize()));
        jpeg_read_header(&d, TRUE);
        d.out_color_space = JCS_EXT_BGR;
        d.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&d);
        out.create(static_cast<int>(d.output_height), static_cast<int>(d.output_width), CV_8UC3);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = out.ptr<JSAMPLE>(static_cast<int>(d.output_scanline));
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
    } else {
        out.release();
    }
    jpeg_destroy_decompress(&d);
    return out;
}

// Pixels of a and b that differ outside the rect skip, widened by grow each side.
int DifferingOutside(const cv::Mat& a, const cv::Mat& b, cv::Rect skip, int grow) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    cv::cvtColor(diff, diff, cv::COLOR_BGR2GRAY);  // nonzero wherever any channel differs
    const cv::Rect picture(0, 0, diff.cols, diff.rows);
    diff((skip + cv::Point(-grow, -grow) + cv::Size(2 * grow, 2 * grow)) & picture).setTo(0);
    return cv::countNonZero(diff);
}

// Reads the clip's packets back: their bytes beside the camera's, and the pixels outside the
// stamp's blocks that a decode of the clip's frame and of the camera's frame disagree on.
void PrintClipFidelity(const std::string& clip,
                       const std::vector<std::vector<unsigned char>>& frames) {
    cv::VideoCapture reader(clip, cv::CAP_FFMPEG);
    reader.set(cv::CAP_PROP_FORMAT, -1);  // the packets as they are, undecoded
    const cv::Rect stamp = StampBlocks();
    std::size_t clipBytes = 0, cameraBytes = 0;
    long long differing = 0, beyond = 0, samples = 0;
    int n = 0;
    cv::Mat packet;
    while (n < static_cast<int>(frames.size()) && reader.read(packet)) {
        clipBytes += packet.total() * packet.elemSize();
        cameraBytes += frames[n].size();
        const cv::Mat camera(1, static_cast<int>(frames[n].size()), CV_8U,
                             const_cast<unsigned char*>(frames[n].data()));
        ++n;
        const cv::Mat ours = cv::imdecode(packet, cv::IMREAD_COLOR);
        const cv::Mat theirs = cv::imdecode(camera, cv::IMREAD_COLOR);
        const cv::Mat oursCoded = DecodeCodedSamples(packet);
        const cv::Mat theirsCoded = DecodeCodedSamples(camera);
        if (ours.empty() || ours.size() != theirs.size() || oursCoded.empty() ||
            oursCoded.size() != theirsCoded.size()) {
            differing += static_cast<long long>(theirs.total());
            beyond += static_cast<long long>(theirs.total());
            samples += static_cast<long long>(theirs.total());
            continue;
        }
        differing += DifferingOutside(ours, theirs, stamp, 0);
        // The decoder's smooth chroma upsampling reaches one pixel beyond recoded blocks.
        beyond += DifferingOutside(ours, theirs, stamp, 1);
        samples += DifferingOutside(oursCoded, theirsCoded, stamp, 0);
    }
    if (n == 0) {
        std::printf("clip: no frame read back\n");
        return;
    }
    std::printf("clip bytes per frame: %zu, the camera's: %zu (%+.1f %%), %d frames\n",
                clipBytes / n, cameraBytes / n,
                100.0 * (static_cast<double>(clipBytes) / cameraBytes - 1), n);
    std::printf(
        "pixels outside the recoded blocks %dx%d+%d+%d differing from the camera's frame: %lld "
        "(%.1f per frame), of them farther than one pixel from the blocks: %lld, over %d "
        "frames\n",
        stamp.width, stamp.height, stamp.x, stamp.y, differing, static_cast<double>(differing) / n,
        beyond, n);
    std::printf(
        "the same without smoothed chroma upsampling (each pixel from its own coded samples): "
        "%lld differing\n",
        samples);
}

// Paints every frame it is sent, at once, in the capture window's live pane.
class CPaintingWindow : public QWidget, public ICaptureWindow {
  public:
    CPaintingWindow()
        : m_target([this](UINT msg, WPARAM w, LPARAM) {
              if (msg != WM_CAPTURE_FRAME) return LRESULT{0};
              m_pane.ShowFrame(reinterpret_cast<FrameMessage*>(w)->frame);
              ++m_painted;
              return LRESULT{0};
          }) {
        resize(640, 480);
        m_pane.setGeometry(rect());
    }
    HWND Create() { return m_target.Create(); }
    HWND GetCaptureHwnd() const override { return m_target.GetSafeHwnd(); }
    CClipRecorder& Recorder() override { return m_recorder; }
    int FrameTargetId() const override { return IDC_LIVE_PANE; }

    CClipRecorder m_recorder;
    int m_painted = 0;

  private:
    CLivePane m_pane{this};
    platform::CMessageTarget m_target;
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    AfxGetApp().m_log.Open((dir.path() + "/bench.log").toStdString());

    std::vector<std::vector<unsigned char>> frames;
    size_t total = 0, smallest = SIZE_MAX, largest = 0;
    for (int i = 0; i < kFrames; ++i) {
        frames.push_back(platform::v4l2::CEmulatedFrameSource::Sample(
            platform::v4l2::EmulatedSample::Good, i, 640, 480));
        total += frames.back().size();
        smallest = std::min(smallest, frames.back().size());
        largest = std::max(largest, frames.back().size());
    }
    std::printf("emulated frames: %d (%d distinct pictures), JPEG %zu..%zu bytes, mean %zu\n",
                kFrames, platform::v4l2::CEmulatedFrameSource::kCachedFrames, smallest, largest,
                total / frames.size());

    CPaintingWindow window;
    window.show();
    window.Create();
    const std::string clip = (dir.path() + "/temp.avi").toStdString();
    window.m_recorder.Open(clip, 25, 640, 480);
    SampleGrabberCBImpl callback(&window);

    std::atomic<bool> done{false};
    double cameraCpu = 0;  // the camera thread's own, over the counted frames
    const double cpu0 = bench::CpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    std::thread camera([&] {
        double start = 0;
        for (int i = 0; i < kFrames; ++i) {
            t_counting = i >= kWarmFrames;
            if (i == kWarmFrames) start = bench::CpuSeconds(RUSAGE_THREAD);
            callback.BufferCB(0.0, frames[i].data(), static_cast<long>(frames[i].size()));
        }
        cameraCpu = bench::CpuSeconds(RUSAGE_THREAD) - start;
        t_counting = false;
        window.m_recorder.Stop();
        done = true;
    });
    // Block in the event loop as the application does; a busy poll would be measured too.
    QTimer tick;
    tick.start(20);
    while (!done.load()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    camera.join();
    const double ours = wall.nsecsElapsed() / 1e9;
    const double oursCpu = bench::CpuSeconds(RUSAGE_SELF) - cpu0;
    window.m_recorder.Finish();
    PrintClipFidelity(clip, frames);
    const double counted = kFrames - kWarmFrames;
    std::printf(
        "camera thread, frames %d..%d (recording): %.1f heap allocations per frame, %.0f bytes "
        "per frame, %.2f per frame of %zu KiB or more\n",
        kWarmFrames, kFrames - 1, g_allocations.load() / counted, g_allocatedBytes.load() / counted,
        g_largeAllocations.load() / counted, kLarge / 1024);
    std::printf(
        "camera thread, frames %d..%d: %.2f CPU ms/frame (decode, stamp, clip); %lld of %lld clip "
        "frames spliced (only the stamp's MCUs coded again)\n",
        kWarmFrames, kFrames - 1, cameraCpu * 1000 / counted, window.m_recorder.FramesSpliced(),
        window.m_recorder.FramesWritten());
    std::printf("quorvel: %d frames painted and recorded in %.2f s: %.1f fps, %.2f CPU ms/frame\n",
                window.m_painted, ours, kFrames / ours, oursCpu * 1000 / kFrames);

    bench::Throughput mine;
    mine.ran = true;
    mine.fps = kFrames / ours;
    mine.cpuMsPerFrame = oursCpu * 1000 / kFrames;
    bench::PrintComparison(mine, bench::RunFfmpegReference(frames, dir.path().toStdString()));
    return 0;
}

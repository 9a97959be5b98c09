/*
 * Builds AVI clips for the playback tests with the capture recorder and reads back what a pane
 * shows on screen. MakeNumberedClip paints frame i in the grey NumberedGrey(i), and NumberedFrame
 * inverts that from a sampled colour. PaneColour grabs the pane's window and averages five points,
 * Classify maps the average to a coarse shade, and WaitForShade polls the two until a shade
 * appears. ScreenLockPath gives one fixed file path in the temporary folder.
 */
#include "tests/support/playback_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cmath>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <vector>

#include "capture/clip_recorder.h"
#include "capture/jpeg_codec.h"
#include "capture/sample_grabber_cb_impl.h"
#include "tests/support/test_support.h"

namespace playback_testing {

bool MakeClip(const QString& path, const cv::Mat& frame, int frames) {
    // Made by the recorder the capture window uses, so the players and thumbnails read its files:
    // the frame comes as a camera JPEG, which the recorder keeps as coded but for the MCUs under
    // the stamp's box, coded again from the picture as a recording does (the picture carries no
    // stamp here, so the clip shows one colour all over).
    CJpegCodec codec;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    // The encoded bytes are copied into a vector before the recorder is used.
    if (!codec.Encode(frame, CClipRecorder::kQuality, &data, &size)) return false;
    const std::vector<std::uint8_t> jpeg(data, data + size);
    CClipRecorder recorder;
    const std::string narrow = path.toStdString();  // Linux file names are UTF-8 bytes
    if (!recorder.Open(narrow, 25, frame.cols, frame.rows)) return false;
    for (int i = 0; i < frames; ++i)
        if (recorder.WriteOrClose(frame, jpeg.data(), jpeg.size(),
                                  SampleGrabberCBImpl::StampBox()) !=
            CClipRecorder::WriteResult::Written)
            return false;
    recorder.Stop();
    // Each frame must have been written from the camera JPEG, not just the file closed cleanly.
    return recorder.Finish() && recorder.FramesSpliced() == frames;
}

bool MakeNumberedClip(const QString& path, int frames, int fps, int width, int height) {
    CClipRecorder recorder;
    // At most 40 frames, the range NumberedFrame reads back; frame 39 is grey 244.
    if (frames > 40 || !recorder.Open(path.toStdString(), fps, width, height)) return false;
    for (int i = 0; i < frames; ++i) {
        const cv::Mat frame(height, width, CV_8UC3, cv::Scalar::all(NumberedGrey(i)));
        if (recorder.WriteOrClose(frame) != CClipRecorder::WriteResult::Written) return false;
    }
    recorder.Stop();
    return recorder.Finish();
}

int NumberedGrey(int frame) {
    // Frame 0 is grey 10, frame 1 grey 16, frame 39 grey 244.
    return 10 + 6 * frame;
}

int NumberedFrame(QColor c) {
    // Steps of 6 leave room for what JPEG and colour conversion change.
    if (!c.isValid() || std::abs(c.red() - c.green()) > 6 || std::abs(c.red() - c.blue()) > 6)
        return -1;
    // Rounded to the nearest step: green 47 gives 37 / 6 = 6.17, frame 6, whose grey is 46.
    const int frame = static_cast<int>(std::lround((c.green() - 10) / 6.0));
    return frame >= 0 && frame < 40 ? frame : -1;
}

bool MakeSolidClip(const QString& path, QColor colour, int frames) {
    // OpenCV's three-channel order is blue, green, red.
    const cv::Mat frame(240, 320, CV_8UC3, cv::Scalar(colour.blue(), colour.green(), colour.red()));
    return MakeClip(path, frame, frames);
}

QImage GrabPane(const QWidget* pane) {
    // Raised and events processed so the window is on top and painted before the grab, which reads
    // pixels from the screen.
    pane->window()->raise();
    QCoreApplication::processEvents();
    return QGuiApplication::primaryScreen()->grabWindow(pane->winId()).toImage();
}

QColor PaneColour(const QWidget* pane) {
    const QImage image = GrabPane(pane);
    // Below 4 pixels the quarter points would fall together with the edges.
    if (image.isNull() || image.width() < 4 || image.height() < 4) return QColor();
    const int w = image.width();
    const int h = image.height();
    // The centre and four quarter points; averaging them lets one point under an overlay shift the
    // result by only a fifth.
    const QPoint points[] = {{w / 2, h / 2},
                             {w / 4, h / 4},
                             {3 * w / 4, h / 4},
                             {w / 4, 3 * h / 4},
                             {3 * w / 4, 3 * h / 4}};
    int r = 0, g = 0, b = 0;
    for (const QPoint& p : points) {
        const QColor c = image.pixelColor(p);
        r += c.red();
        g += c.green();
        b += c.blue();
    }
    // Integer division truncates each channel's mean.
    return QColor(r / 5, g / 5, b / 5);
}

Shade Classify(QColor c) {
    if (!c.isValid()) return Shade::Other;
    const int r = c.red(), g = c.green(), b = c.blue();
    // Black and white are tested first, then a colour needs one channel above 180 with the other
    // two below 80; anything between is Other.
    if (r < 30 && g < 30 && b < 30) return Shade::Black;
    if (r > 225 && g > 225 && b > 225) return Shade::White;
    if (r > 180 && g < 80 && b < 80) return Shade::Red;
    if (g > 180 && r < 80 && b < 80) return Shade::Green;
    if (b > 180 && r < 80 && g < 80) return Shade::Blue;
    return Shade::Other;
}

const char* ShadeName(Shade s) {
    switch (s) {
        case Shade::Black:
            return "black";
        case Shade::White:
            return "white";
        case Shade::Red:
            return "red";
        case Shade::Green:
            return "green";
        case Shade::Blue:
            return "blue";
        case Shade::Other:
            break;
    }
    return "other";
}

// A fixed name, so separate test processes arrive at the same path.
QString ScreenLockPath() {
    return QDir::tempPath() + QStringLiteral("/quorvel-playback-screen.lock");
}

// Each poll grabs the screen anew until the pane's averaged colour classifies as shade or
// timeoutMs runs out.
bool WaitForShade(const QWidget* pane, Shade shade, int timeoutMs) {
    return testing_support::WaitUntil([&] { return Classify(PaneColour(pane)) == shade; },
                                      timeoutMs);
}

}  // namespace playback_testing

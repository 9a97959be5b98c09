// The live pane stretches the frame over itself nearest-pixel, as a 24-bit stretch by Qt would.
#include "workstation/live_pane.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "tests/support/server_hold.h"

namespace {

// What Qt's own stretch of the frame's 24-bit pixels gives at size.
QImage Reference(const cv::Mat& frame, QSize size) {
    QImage ref(size, QImage::Format_RGB32);
    QPainter p(&ref);
    p.drawImage(QRect(QPoint(0, 0), size),
                QImage(frame.data, frame.cols, frame.rows, static_cast<qsizetype>(frame.step),
                       QImage::Format_BGR888));
    return ref;
}

struct Comparison {
    int exact = 0, neighbour = 0, wrong = 0;
};

// shown's pixels from at on against Qt's stretch of frame to size, except those in skip (pane
// coordinates). The same source pixel everywhere, but Qt's two scalers round a row or column
// differently at some sizes: then the neighbour's source pixel is taken.
Comparison Compare(const QImage& shown, QPoint at, const cv::Mat& frame, QSize size,
                   QRect skip = {}) {
    const QImage ref = Reference(frame, size);
    Comparison c;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            if (skip.contains(x, y)) continue;
            const QRgb pixel = shown.pixel(at + QPoint(x, y));
            if (pixel == ref.pixel(x, y)) {
                ++c.exact;
                continue;
            }
            bool near = false;
            for (QPoint d : {QPoint(0, -1), QPoint(0, 1), QPoint(-1, 0), QPoint(1, 0)}) {
                const QPoint q = QPoint(x, y) + d;
                near = near || (ref.rect().contains(q) && ref.pixel(q) == pixel);
            }
            ++(near ? c.neighbour : c.wrong);
        }
    }
    return c;
}

}  // namespace

TEST(LivePane, StretchMatchesQtsStretchOfTheFramePixelForPixel) {
    cv::Mat frame(480, 640, CV_8UC3);
    cv::randu(frame, 0, 256);  // noise: a wrong channel order, stride or offset shows anywhere
    CLivePane pane;
    for (QSize size :
         {QSize(711, 497), QSize(640, 480), QSize(320, 240), QSize(1000, 700), QSize(1917, 1033)}) {
        pane.resize(size);
        pane.ShowFrame(frame.clone());
        // Into a 32-bit pixmap the stretch is written in place; into a 24-bit image it goes
        // through a stretched copy that Qt draws.
        QImage copied(size, QImage::Format_RGB888);
        pane.render(&copied);
        EXPECT_FALSE(pane.PaintedInPlace());
        const QImage grabbed = pane.grab().toImage();
        EXPECT_TRUE(pane.PaintedInPlace());
        for (const QImage* shown : std::initializer_list<const QImage*>{&grabbed, &copied}) {
            const std::string how = std::to_string(size.width()) + "x" +
                                    std::to_string(size.height()) +
                                    (shown == &grabbed ? " in place" : " copied");
            ASSERT_EQ(shown->size(), size) << how;
            const Comparison c =
                Compare(shown->convertToFormat(QImage::Format_RGB32), {}, frame, size);
            EXPECT_EQ(c.wrong, 0) << how;
            // At most one row and one column of the pane.
            EXPECT_LE(c.neighbour, size.width() + size.height()) << how;
            EXPECT_GT(c.exact, size.width() * (size.height() - 2)) << how;
        }
    }
}

// On a screen of twice the density the pane has twice the pixels: the stretch fills them all.
TEST(LivePane, AtTwiceTheDensityTheStretchFillsTheDevicePixels) {
    cv::Mat frame(480, 640, CV_8UC3);
    cv::randu(frame, 0, 256);
    CLivePane pane;
    const QSize size(355, 248);
    pane.resize(size);
    pane.ShowFrame(frame.clone());
    QImage shown(size * 2, QImage::Format_RGB32);
    shown.setDevicePixelRatio(2);
    shown.fill(Qt::black);
    pane.render(&shown);
    EXPECT_TRUE(pane.PaintedInPlace());
    const Comparison c = Compare(shown, {}, frame, size * 2);
    EXPECT_EQ(c.wrong, 0);
    EXPECT_LE(c.neighbour, 3 * size.width() + 3 * size.height());
}

// In a window the frame is written into the window's own buffer: what the screen shows is the
// stretch at the pane's place, and a widget lying over the pane keeps its pixels.
TEST(LivePane, OnScreenTheStretchLandsInPlaceAndSparesAWidgetAboveIt) {
    QWidget window;
    window.resize(760, 540);
    CLivePane pane(&window);
    const QRect at(23, 17, 711, 497);
    pane.setGeometry(at);
    QWidget cover(&window);
    const QRect covered(40, 30, 50, 40);  // in the window
    cover.setGeometry(covered);
    cover.setAutoFillBackground(true);
    QPalette red = cover.palette();
    red.setColor(QPalette::Window, QColor(255, 0, 0));
    cover.setPalette(red);
    cover.raise();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    cv::Mat frame(480, 640, CV_8UC3);
    cv::randu(frame, 0, 256);
    pane.ShowFrame(frame.clone());
    ASSERT_TRUE(pane.PaintedInPlace());
    QImage shown;
    // The server's pixels, once the window's buffer went to it.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        shown = window.screen()
                    ->grabWindow(window.winId())
                    .toImage()
                    .convertToFormat(QImage::Format_RGB32);
        if (shown.size() == window.size() && shown.pixel(covered.topLeft()) == qRgb(255, 0, 0) &&
            shown.pixel(at.bottomRight()) != qRgb(0, 0, 0))
            break;
        QTest::qWait(20);
    }
    ASSERT_EQ(shown.size(), window.size());
    const Comparison c =
        Compare(shown, at.topLeft(), frame, at.size(), covered.translated(-at.topLeft()));
    EXPECT_EQ(c.wrong, 0);
    EXPECT_LE(c.neighbour, at.width() + at.height());
    for (int y = covered.top(); y <= covered.bottom(); ++y)
        for (int x = covered.left(); x <= covered.right(); ++x)
            ASSERT_EQ(shown.pixel(x, y), qRgb(255, 0, 0)) << x << "," << y;
}

TEST(LivePane, RepaintsTheLastFrameAndBlackWithoutOne) {
    CLivePane pane;
    pane.resize(64, 48);
    EXPECT_EQ(pane.grab().toImage().pixelColor(10, 10), QColor(Qt::black));
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(200, 100, 50));  // B, G, R
    pane.ShowFrame(std::move(frame));
    for (int i = 0; i < 2; ++i)  // a second paint draws the same frame without a new one
        EXPECT_EQ(pane.grab().toImage().pixelColor(10, 10), QColor(50, 100, 200)) << i;
    pane.ShowFrame(cv::Mat(480, 640, CV_8UC3, cv::Scalar(0, 255, 0)));
    EXPECT_EQ(pane.grab().toImage().pixelColor(63, 47), QColor(0, 255, 0));
}

// A display server that has not taken the last frame yet holds the next one back, not the
// window's thread: Qt would wait for the server before painting over that frame. The latest
// frame is shown once the server caught up.
TEST(LivePane, AFrameWaitsForABusyDisplayServerInsteadOfStallingTheWindow) {
    QWidget window;
    window.resize(320, 240);
    CLivePane pane(&window);
    pane.setGeometry(0, 0, 320, 240);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    testing_support::CServerHold hold;
    bool held = false;
    // Held once the first frame is painted, before the pane asks the server to confirm it.
    pane.SetPaintedHook([&] {
        if (!held) held = hold.Hold();
    });
    const auto frame = [](int b, int g, int r) {
        return cv::Mat(480, 640, CV_8UC3, cv::Scalar(b, g, r));
    };
    pane.ShowFrame(frame(0, 0, 255));
    if (!held) GTEST_SKIP() << "no X server to hold";
    pane.ShowFrame(frame(0, 255, 0));
    EXPECT_TRUE(pane.FrameWaiting());
    pane.ShowFrame(frame(255, 0, 0));
    QTest::qWait(50);  // the pane looks again meanwhile
    EXPECT_TRUE(pane.FrameWaiting());
    EXPECT_EQ(pane.FramesSkipped(), 1);
    hold.Release();
    EXPECT_FALSE(hold.ReleasedByWatchdog()) << "the window's thread waited for the server";

    for (int i = 0; i < 500 && pane.FrameWaiting(); ++i) QTest::qWait(10);
    ASSERT_FALSE(pane.FrameWaiting());
    QColor shown;
    for (int i = 0; i < 50; ++i) {  // the server's pixels, once the window's buffer went to it
        shown = window.screen()->grabWindow(window.winId()).toImage().pixelColor(160, 120);
        if (shown == QColor(0, 0, 255)) break;
        QTest::qWait(20);
    }
    EXPECT_EQ(shown, QColor(0, 0, 255));
    EXPECT_EQ(pane.FramesSkipped(), 1);
}

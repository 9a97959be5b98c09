// The live picture pane (1006): shows the last camera frame stretched over the whole pane.
#pragma once

#include <QPainter>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <opencv2/core.hpp>
#include <utility>
#include <vector>

#include "platform/display_fence.h"

class CLivePane : public QWidget {
    Q_OBJECT
  public:
    explicit CLivePane(QWidget* parent = nullptr);

    // Takes the frame over (no pixel copy) and paints it at once; frame then holds the previous
    // frame, which the pane no longer refers to, so its buffer can take a later frame. While the
    // display server has not yet taken the frame painted before, the frame is shown as soon as
    // it has (or a later frame in its place) instead: the window's thread never waits for it.
    void ShowFrame(cv::Mat& frame);
    void ShowFrame(cv::Mat&& frame) { ShowFrame(frame); }
    const cv::Mat& LastFrame() const { return m_frame; }
    // One line drawn over the picture's top left, never into the frame; empty for none.
    void SetOverlayText(const QString& text);
    const QString& OverlayText() const { return m_overlay; }
    // Called at the end of each ShowFrame, its frame painted or waiting (FrameWaiting);
    // benchmarks time the way from camera to screen.
    void SetPaintedHook(std::function<void()> hook) { m_paintedHook = std::move(hook); }
    // Frames that a later one replaced before the display server could take them.
    int FramesSkipped() const { return m_framesSkipped; }
    // Whether the last frame still waits for the display server before it is painted.
    bool FrameWaiting() const { return m_frameWaiting; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  public:
    // Whether the last frame was painted straight into the buffer being painted on (a window's
    // back buffer, a grab's pixmap) rather than through a stretched copy.
    bool PaintedInPlace() const { return m_paintedInPlace; }

  private:
    // Paints the last frame now; the caller then arms m_screen, to learn when the server took it.
    void PaintNow();
    void ShowWaitingFrame();
    void PaintFrame(QPainter& p);
    // Writes the stretched frame into the painter's own 32-bit image where the painter allows:
    // false when it does not (another kind of device, a rotation, a painter clip).
    bool PaintInPlace(QPainter& p, cv::Size device, qreal ratio);
    // The source tables for a pane of device pixels.
    void Sources(cv::Size device);
    // The pixels part (in device pixels of the pane) of the stretched frame, as 32-bit pixels
    // (B, G, R, 0xFF: QImage::Format_RGB32) from the part's top left at to on, stride bytes a
    // row.
    void StretchInto(std::uint8_t* to, std::size_t stride, const QRect& part) const;

    cv::Mat m_frame;
    // The stretched frame when it cannot be painted in place; made when first painted and kept
    // for repaints, reused from frame to frame.
    cv::Mat m_stretched;
    // Per stretched pixel: the byte offset of its source pixel in a frame row; per stretched
    // row, its source row. Made for m_sourcesFor (device pane size, frame size).
    std::vector<int> m_columns, m_rows;
    std::pair<cv::Size, cv::Size> m_sourcesFor;
    // Stretched pixels from this one on take the frame's last column, read byte by byte.
    int m_wholeColumns = 0;
    bool m_paintedInPlace = false;
    bool m_converted = false;
    QString m_overlay;
    std::function<void()> m_paintedHook;
    platform::CDisplayFence m_screen;
    QTimer m_showLater;  // looks again whether the server caught up, while a frame waits
    bool m_frameWaiting = false;
    int m_framesSkipped = 0;
};

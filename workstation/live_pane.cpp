#include "workstation/live_pane.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

CLivePane::CLivePane(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted from the frame: nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // A few times a frame: a server that fell behind shows the waiting frame soon after it
    // caught up, also when no later frame comes.
    m_showLater.setInterval(5);
    connect(&m_showLater, &QTimer::timeout, this, [this] { ShowWaitingFrame(); });
}

void CLivePane::ShowFrame(cv::Mat& frame) {
    cv::swap(m_frame, frame);
    m_converted = false;
    bool painted = false;
    if (isVisible() && width() > 0 && height() > 0) {
        // Painting over a frame the server has not taken yet makes Qt wait for the server
        // first; on a busy machine that wait is long, and no frame reaches the screen faster.
        if (m_screen.CaughtUp()) {
            PaintNow();
            painted = true;
        } else {
            if (m_frameWaiting) ++m_framesSkipped;
            m_frameWaiting = true;
            m_showLater.start();
        }
    }
    if (m_paintedHook) m_paintedHook();
    if (painted) m_screen.Arm();
}

void CLivePane::PaintNow() {
    m_frameWaiting = false;
    m_showLater.stop();
    repaint();
}

void CLivePane::ShowWaitingFrame() {
    if (!m_frameWaiting || !isVisible()) {
        m_frameWaiting = false;
        m_showLater.stop();
        return;
    }
    if (!m_screen.CaughtUp()) return;
    PaintNow();
    m_screen.Arm();
}

void CLivePane::SetOverlayText(const QString& text) {
    if (text == m_overlay) return;
    m_overlay = text;
    update();
}

void CLivePane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintFrame(p);
    if (m_overlay.isEmpty()) return;
    // Light text on a dark band: readable on any picture, and clear of the time stamp, which
    // the frame carries at its top left.
    QFont font = p.font();
    font.setPixelSize(std::max(12, height() / 24));
    p.setFont(font);
    const QFontMetrics metrics(font);
    const int pad = metrics.height() / 4;
    const QRect band(0, height() - metrics.height() - 2 * pad, width(), metrics.height() + 2 * pad);
    p.fillRect(band, QColor(0, 0, 0, 160));
    p.setPen(Qt::white);
    p.drawText(band.adjusted(2 * pad, 0, -2 * pad, 0), Qt::AlignVCenter | Qt::AlignLeft, m_overlay);
}

namespace {

// The source pixel of each of n target pixels stretched from size pixels, as Qt's nearest-pixel
// scaler of 32-bit images picks it: the target pixel's centre in 16.16 fixed point.
void NearestSources(int size, int n, std::vector<int>& sources) {
    sources.resize(static_cast<std::size_t>(n));
    const int step = static_cast<int>(65536 * (static_cast<double>(size) / n));
    const int first = static_cast<int>(std::ceil(0.5 * step)) - 1;
    for (int i = 0; i < n; ++i)
        sources[static_cast<std::size_t>(i)] = std::min(
            size - 1, static_cast<int>(
                          (static_cast<unsigned>(first) + static_cast<unsigned>(i) * step) >> 16));
}

}  // namespace

void CLivePane::Sources(cv::Size device) {
    const std::pair<cv::Size, cv::Size> key(device, m_frame.size());
    if (m_sourcesFor == key && !m_columns.empty()) return;
    NearestSources(m_frame.cols, device.width, m_columns);
    NearestSources(m_frame.rows, device.height, m_rows);
    // A source pixel is read as four bytes (its three and one beyond), except in the frame's
    // last column, where the fourth could lie past the frame's buffer. Sources ascend, so those
    // pixels are the last ones of a row.
    m_wholeColumns = device.width;
    while (m_wholeColumns > 0 &&
           m_columns[static_cast<std::size_t>(m_wholeColumns) - 1] == m_frame.cols - 1)
        --m_wholeColumns;
    for (int& column : m_columns) column *= 3;
    m_sourcesFor = key;
}

void CLivePane::StretchInto(std::uint8_t* to, std::size_t stride, const QRect& part) const {
    const int* column = m_columns.data();
    const int whole = std::clamp(m_wholeColumns, part.left(), part.right() + 1);
    const std::size_t rowBytes = static_cast<std::size_t>(part.width()) * 4;
    for (int y = part.top(); y <= part.bottom(); ++y, to += stride) {
        auto* out = reinterpret_cast<std::uint32_t*>(to);
        const int left = part.left();
        const int from = m_rows[static_cast<std::size_t>(y)];
        // Rows taken from the same source row are the same.
        if (y > part.top() && from == m_rows[static_cast<std::size_t>(y) - 1]) {
            std::memcpy(to, to - stride, rowBytes);
            continue;
        }
        const std::uint8_t* in = m_frame.ptr<std::uint8_t>(from);
        for (int x = part.left(); x < whole; ++x) {
            std::uint32_t bgr;
            std::memcpy(&bgr, in + column[x], sizeof(bgr));
            out[x - left] = bgr | 0xFF000000u;
        }
        for (int x = whole; x <= part.right(); ++x) {
            const std::uint8_t* px = in + column[x];
            out[x - left] =
                0xFF000000u | std::uint32_t{px[2]} << 16 | std::uint32_t{px[1]} << 8 | px[0];
        }
    }
}

bool CLivePane::PaintInPlace(QPainter& p, cv::Size device, qreal ratio) {
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || p.hasClipping()) return false;
    QPaintDevice* target = engine->paintDevice();
    if (!target || target->devType() != QInternal::Image) return false;
    auto* image = static_cast<QImage*>(target);
    if (image->format() != QImage::Format_RGB32 &&
        image->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    // Only a shift (and the screen's scale) between the pane and the image.
    const QTransform& t = p.deviceTransform();
    if (t.type() > QTransform::TxScale || !qFuzzyCompare(t.m11(), ratio) ||
        !qFuzzyCompare(t.m22(), ratio))
        return false;
    const QPoint at(qRound(t.dx()), qRound(t.dy()));
    if (!qFuzzyCompare(1 + t.dx(), 1 + at.x()) || !qFuzzyCompare(1 + t.dy(), 1 + at.y()))
        return false;
    // Only the region Qt paints now: siblings above the pane and parts not being repainted
    // stay as they are.
    const QRect pane(at, QSize(device.width, device.height));
    const QRegion clip = engine->systemClip();
    const QRegion region = (clip.isEmpty() ? QRegion(pane) : clip & pane) & image->rect();
    // constBits: the buffer being painted itself, never a detached copy of it.
    auto* bits = const_cast<std::uint8_t*>(image->constBits());
    const auto stride = static_cast<std::size_t>(image->bytesPerLine());
    Sources(device);
    for (const QRect& r : region)
        StretchInto(
            bits + static_cast<std::size_t>(r.y()) * stride + static_cast<std::size_t>(r.x()) * 4,
            stride, r.translated(-at));
    return true;
}

void CLivePane::PaintFrame(QPainter& p) {
    m_paintedInPlace = false;
    if (m_frame.empty() || m_frame.type() != CV_8UC3) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    // Qt's scaler costs about ten instructions per pane pixel; a table-driven stretch straight
    // from the frame's 24-bit pixels costs a fraction of that. Written into the painter's own
    // image it needs no copy after it either. It is made at the density of the painter's
    // device: the screen's, or that of an image the pane is rendered into.
    const QTransform& t = p.deviceTransform();
    const qreal ratio =
        t.type() <= QTransform::TxScale && t.m11() > 0 && qFuzzyCompare(t.m11(), t.m22())
            ? t.m11()
            : devicePixelRatioF();
    const cv::Size device(qRound(width() * ratio), qRound(height() * ratio));
    if (device.width <= 0 || device.height <= 0) return;
    if (PaintInPlace(p, device, ratio)) {
        m_paintedInPlace = true;
        return;
    }
    // Elsewhere the stretch is drawn as an image; a repaint without a new frame at the same
    // size reuses it.
    if (!m_converted || m_stretched.size() != device) {
        m_stretched.create(device, CV_8UC4);
        Sources(device);
        StretchInto(m_stretched.data, m_stretched.step, QRect(0, 0, device.width, device.height));
        m_converted = true;
    }
    // The first row is the top of the picture.
    QImage image(m_stretched.data, m_stretched.cols, m_stretched.rows,
                 static_cast<qsizetype>(m_stretched.step), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    p.drawImage(QPointF(0, 0), image);
}

/*
 * Captures frames from a V4L2 device through memory-mapped buffers on a thread of its own. Open
 * sets the device node, the format, size and frame-interval calls set up the stream, and Start
 * maps and queues the buffers, turns streaming on and starts StreamLoop. StreamLoop polls the
 * device and an eventfd, hands each filled buffer to the frame handler and queues it again. Stop
 * writes the eventfd, joins the thread and frees the buffers. Any error ends the loop and goes to
 * the end handler.
 */
#include "platform/v4l2/v4l2_capture.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "platform/v4l2/v4l2_syscalls.h"

namespace platform::v4l2 {

CV4l2Capture::~CV4l2Capture() {
    Stop();
}

// Repeats the call for as long as a signal interrupts it; any other failure returns -1 with errno
// set.
int CV4l2Capture::Xioctl(unsigned long request, void* arg) const {
    int r;
    do {
        r = Syscalls().Ioctl(m_fd.Get(), request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

int CV4l2Capture::Open(const std::string& node) {
    // The stream is stopped and the old node closed before the new one opens, so buffers never
    // outlive their device.
    Stop();
    m_fd.Reset();
    // O_NONBLOCK makes a dequeue with nothing ready fail with EAGAIN rather than wait; the loop
    // waits in poll instead.
    CUniqueFd fd(Syscalls().Open(node.c_str(), O_RDWR | O_NONBLOCK));
    // Returns ENODEV when the failed open left errno at 0, so a failure never reads as success.
    if (!fd.Valid()) return errno ? errno : ENODEV;
    m_fd = std::move(fd);
    return 0;
}

bool CV4l2Capture::GetFormat(V4l2Format& format) const {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(VIDIOC_G_FMT, &f) < 0) return false;
    format = {f.fmt.pix.pixelformat, f.fmt.pix.width, f.fmt.pix.height, f.fmt.pix.sizeimage};
    return true;
}

bool CV4l2Capture::SetFormat(const V4l2Format& wanted, V4l2Format* chosen) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.pixelformat = wanted.fourcc;
    f.fmt.pix.width = wanted.width;
    f.fmt.pix.height = wanted.height;
    // FIELD_ANY leaves the choice of interlacing to the driver.
    f.fmt.pix.field = V4L2_FIELD_ANY;
    const bool ok = Xioctl(VIDIOC_S_FMT, &f) == 0;
    // What the device keeps is what counts, whether it took the request or not.
    V4l2Format now;
    if (chosen && GetFormat(now)) *chosen = now;
    return ok;
}

std::vector<V4l2Format> CV4l2Capture::EnumerateFormats() const {
    std::vector<V4l2Format> formats;
    // At most 64 formats, and 64 sizes for each, are asked for, so a driver that never reports the
    // end cannot keep this looping.
    for (uint32_t i = 0; i < 64; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Xioctl(VIDIOC_ENUM_FMT, &desc) < 0) break;
        bool sized = false;
        for (uint32_t j = 0; j < 64; ++j) {
            v4l2_frmsizeenum size{};
            size.index = j;
            size.pixel_format = desc.pixelformat;
            if (Xioctl(VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
            // A stepwise or continuous range gives one entry, its largest size, and ends that
            // format's sizes.
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
                formats.push_back(
                    {desc.pixelformat, size.stepwise.max_width, size.stepwise.max_height, 0});
                sized = true;
                break;
            }
            formats.push_back({desc.pixelformat, size.discrete.width, size.discrete.height, 0});
            sized = true;
        }
        // A format whose sizes cannot be listed is given the device's current size.
        if (!sized) {
            V4l2Format current;
            if (GetFormat(current))
                formats.push_back({desc.pixelformat, current.width, current.height, 0});
        }
    }
    return formats;
}

bool CV4l2Capture::SupportsFrameInterval() const {
    v4l2_streamparm p{};
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(VIDIOC_G_PARM, &p) < 0) return false;
    return (p.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) != 0;
}

bool CV4l2Capture::GetFrameInterval(V4l2Interval& interval) const {
    v4l2_streamparm p{};
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(VIDIOC_G_PARM, &p) < 0) return false;
    interval = {p.parm.capture.timeperframe.numerator, p.parm.capture.timeperframe.denominator};
    // A denominator of 0 is not a usable interval, so it counts as failure even when the ioctl
    // succeeded.
    return interval.denominator != 0;
}

bool CV4l2Capture::SetFrameInterval(const V4l2Interval& wanted, V4l2Interval* chosen) {
    if (!SupportsFrameInterval()) return false;
    v4l2_streamparm p{};
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    p.parm.capture.timeperframe.numerator = wanted.numerator;
    p.parm.capture.timeperframe.denominator = wanted.denominator;
    if (Xioctl(VIDIOC_S_PARM, &p) < 0) return false;
    if (chosen)
        *chosen = {p.parm.capture.timeperframe.numerator, p.parm.capture.timeperframe.denominator};
    return true;
}

bool CV4l2Capture::QueryControl(uint32_t id, int32_t* maximum) const {
    v4l2_queryctrl q{};
    q.id = id;
    // A disabled control is reported like one the device lacks.
    if (Xioctl(VIDIOC_QUERYCTRL, &q) < 0 || (q.flags & V4L2_CTRL_FLAG_DISABLED)) return false;
    if (maximum) *maximum = q.maximum;
    return true;
}

void CV4l2Capture::ReleaseBuffers() {
    m_buffers.clear();  // unmaps each one once
    v4l2_requestbuffers req{};
    req.count = 0;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // Asking for zero buffers tells the driver to free the ones it allocated; the ioctl's result
    // is ignored.
    Xioctl(VIDIOC_REQBUFS, &req);  // a device that is gone has nothing left to free
}

int CV4l2Capture::Start(FrameHandler handler, EndHandler ended) {
    if (!m_fd.Valid()) return EBADF;
    if (m_thread.joinable()) return EBUSY;
    m_ended.store(false, std::memory_order_release);

    v4l2_requestbuffers req{};
    // The driver may grant fewer buffers than asked for; fewer than two is treated as ENOMEM.
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(VIDIOC_REQBUFS, &req) < 0) return errno;
    if (req.count < 2) {
        ReleaseBuffers();
        return ENOMEM;
    }
    // Each failure on the way undoes what was mapped so far, so a failed Start leaves no buffers
    // behind.
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (Xioctl(VIDIOC_QUERYBUF, &buf) < 0) {
            const int err = errno;
            ReleaseBuffers();
            return err;
        }
        void* p = Syscalls().Mmap(buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd.Get(),
                                  buf.m.offset);
        if (p == MAP_FAILED) {
            const int err = errno;
            ReleaseBuffers();
            return err;
        }
        m_buffers.emplace_back(p, buf.length);
        if (Xioctl(VIDIOC_QBUF, &buf) < 0) {
            const int err = errno;
            ReleaseBuffers();
            return err;
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(VIDIOC_STREAMON, &type) < 0) {
        const int err = errno;
        ReleaseBuffers();
        return err;
    }
    // The eventfd is how Stop breaks the capture thread out of a poll that has no timeout.
    m_wake = CUniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), CUniqueFd::Owner::Kernel);
    if (!m_wake.Valid()) {
        const int err = errno;
        Xioctl(VIDIOC_STREAMOFF, &type);
        ReleaseBuffers();
        return err;
    }
    // Both handlers are set before the thread starts, and StreamLoop only reads them on that
    // thread.
    m_handler = std::move(handler);
    m_endHandler = std::move(ended);
    m_thread = std::thread([this] { StreamLoop(); });
    return 0;
}

void CV4l2Capture::Stop() {
    if (!m_thread.joinable()) return;
    const uint64_t one = 1;
    // Any value written makes the eventfd readable; the write's result is ignored.
    [[maybe_unused]] const ssize_t n = ::write(m_wake.Get(), &one, sizeof(one));
    m_thread.join();
    m_wake.Reset();
    m_handler = nullptr;
    m_endHandler = nullptr;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Streaming stops and the buffers are freed only after the join, so the handler is never
    // reading a buffer while it is unmapped.
    Xioctl(VIDIOC_STREAMOFF, &type);
    ReleaseBuffers();
}

void CV4l2Capture::StreamLoop() {
    // Named so that a profile or top -H tells the frame path from the rest.
    pthread_setname_np(pthread_self(), "camera");
    int err = 0;
    for (;;) {
        pollfd fds[2] = {{m_fd.Get(), POLLIN, 0}, {m_wake.Get(), POLLIN, 0}};
        const int r = Syscalls().Poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            err = errno;
            break;
        }
        // A stop returns without setting m_ended or calling the end handler; those are only for an
        // end the device caused.
        if (fds[1].revents) return;  // Stop
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            // What went wrong shows in the next dequeue; a device that vanished says ENODEV.
            v4l2_buffer probe{};
            probe.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            probe.memory = V4L2_MEMORY_MMAP;
            // A probe that succeeds still ends the loop, reported as ENODEV.
            err = Syscalls().Ioctl(m_fd.Get(), VIDIOC_DQBUF, &probe) < 0 ? errno : ENODEV;
            break;
        }
        if (!(fds[0].revents & POLLIN)) continue;

        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (Syscalls().Ioctl(m_fd.Get(), VIDIOC_DQBUF, &buf) < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            err = errno;
            break;  // ENODEV, EIO: the camera is gone
        }
        // An index beyond the mapped buffers cannot be read safely, so it ends the stream with
        // EIO.
        if (buf.index >= m_buffers.size()) {
            err = EIO;
            break;
        }
        const CMappedBuffer& mapped = m_buffers[buf.index];
        // A buffer flagged as damaged goes on too: whether its picture decodes is for the
        // decoder to say, and many cameras flag frames that decode perfectly well.
        if (buf.bytesused > 0 && buf.bytesused <= mapped.Length()) {
            // The handler runs on this capture thread, and the data is only valid until the buffer
            // is queued again just below.
            m_handler(mapped.Data(), buf.bytesused);
        }
        if (Syscalls().Ioctl(m_fd.Get(), VIDIOC_QBUF, &buf) < 0 && errno != EINTR &&
            errno != EAGAIN) {
            err = errno;
            break;
        }
    }
    m_ended.store(true, std::memory_order_release);
    // The end handler is always given a nonzero code, with EIO standing in when no errno was
    // recorded.
    if (m_endHandler) m_endHandler(err ? err : EIO);
}

}  // namespace platform::v4l2

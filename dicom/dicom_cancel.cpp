/*
 * Cancel adds one to an eventfd counter, Cancelled polls it without waiting, and Reset reads it
 * back to zero; without an eventfd, each of them does nothing.
 */
#include "dicom/dicom_cancel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

CDicomCancel::CDicomCancel() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CDicomCancel::~CDicomCancel() {
    if (m_fd >= 0) ::close(m_fd);
}

void CDicomCancel::Cancel() {
    if (m_fd < 0) return;
    const std::uint64_t one = 1;
    // Only a counter at its limit fails, and that is cancelled already.
    [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
}

bool CDicomCancel::Cancelled() const {
    if (m_fd < 0) return false;
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

void CDicomCancel::Reset() {
    if (m_fd < 0) return;
    std::uint64_t value;
    // One read of a non-semaphore eventfd takes the whole count, however many Cancel calls added
    // to it.
    [[maybe_unused]] const ssize_t n = ::read(m_fd, &value, sizeof value);
}

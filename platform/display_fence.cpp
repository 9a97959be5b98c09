#include "platform/display_fence.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QGuiApplication>
#include <cstdlib>

namespace platform {

CDisplayFence::CDisplayFence() {
    if (auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        m_connection = x11->connection();
}

CDisplayFence::~CDisplayFence() {
    Discard();
}

void CDisplayFence::Arm() {
    if (!m_connection) return;
    Discard();
    // The cheapest request with a reply; the server answers in order, so its reply means every
    // earlier request of this connection, the drawing included, was done.
    m_pending = xcb_get_input_focus(m_connection).sequence;
    xcb_flush(m_connection);
}

bool CDisplayFence::CaughtUp() {
    if (!m_pending) return true;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Qt's reader thread takes what the server sends into xcb's queue; this only looks there.
    if (!xcb_poll_for_reply(m_connection, *m_pending, &reply, &error)) {
        // A connection that broke answers nothing: nothing to wait for then.
        if (!xcb_connection_has_error(m_connection)) return false;
    }
    std::free(reply);
    std::free(error);
    m_pending.reset();
    return true;
}

void CDisplayFence::Discard() {
    if (m_pending) xcb_discard_reply(m_connection, *m_pending);
    m_pending.reset();
}

}  // namespace platform

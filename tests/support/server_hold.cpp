/*
 * Grabs the X server on a connection of its own, opened at the first Hold and kept until
 * destruction. A watchdog thread waits up to 30 seconds for Release. If that time runs out, the
 * watchdog ends the grab itself and sets m_byWatchdog. Release clears m_held under the mutex,
 * wakes the watchdog and joins it, so only one watchdog lives at a time.
 */
#include "tests/support/server_hold.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>

namespace testing_support {

CServerHold::~CServerHold() {
    Release();
    if (m_connection) xcb_disconnect(m_connection);
}

bool CServerHold::Hold() {
    Release();  // one hold at a time
    if (!m_connection) {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return false;
        }
    }
    xcb_grab_server(m_connection);
    // A reply means the grab before it is in force.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    m_watchdog = std::thread([this] {
        std::unique_lock lock(m_mutex);
        // The predicate makes wait_for return true when Release cleared m_held first, so the
        // watchdog then leaves the grab alone.
        if (m_released.wait_for(lock, std::chrono::seconds(30), [this] { return !m_held; })) return;
        m_byWatchdog = true;
        m_held = false;
        Ungrab();
    });
    return true;
}

void CServerHold::Release() {
    {
        std::lock_guard lock(m_mutex);
        if (m_held) Ungrab();
        m_held = false;
    }
    m_released.notify_all();
    if (m_watchdog.joinable()) m_watchdog.join();
}

void CServerHold::Ungrab() {
    xcb_ungrab_server(m_connection);
    xcb_flush(m_connection);
}

}  // namespace testing_support

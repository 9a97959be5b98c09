// Holds the X server back from this test's own connection: a second connection grabs the
// server, which then answers no other client until the grab ends. A watchdog ends it after a
// long while, so that code wrongly waiting for the server fails its test instead of hanging it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

struct xcb_connection_t;

namespace testing_support {

class CServerHold {
  public:
    CServerHold() = default;
    ~CServerHold();
    CServerHold(const CServerHold&) = delete;
    CServerHold& operator=(const CServerHold&) = delete;

    // Grabs the server and returns once the server confirmed it; false without an X server.
    bool Hold();
    void Release();
    // Whether the watchdog had to end the grab: something waited for the held server.
    bool ReleasedByWatchdog() const { return m_byWatchdog; }

  private:
    void Ungrab();

    xcb_connection_t* m_connection = nullptr;
    std::thread m_watchdog;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;  // guarded by m_mutex
    std::atomic<bool> m_byWatchdog{false};
};

}  // namespace testing_support

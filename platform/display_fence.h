// Tells whether the display server has caught up with what this process drew: armed after a
// frame was handed to the server, it reads "caught up" once the server answered a request sent
// after it. A window painting frame after frame can skip showing a frame while the server is
// behind, instead of waiting for it on the window's thread.
//
// UI thread only. Without an X11 connection (another platform, offscreen) it is always caught up.
#pragma once

#include <optional>

struct xcb_connection_t;

namespace platform {

class CDisplayFence {
  public:
    CDisplayFence();
    ~CDisplayFence();
    CDisplayFence(const CDisplayFence&) = delete;
    CDisplayFence& operator=(const CDisplayFence&) = delete;

    // Call after drawing was flushed to the server: a later CaughtUp answers for that drawing.
    void Arm();
    // Whether the server has answered since the last Arm (true when never armed). Never waits.
    bool CaughtUp();

  private:
    void Discard();

    xcb_connection_t* m_connection = nullptr;
    std::optional<unsigned int> m_pending;  // the sequence number of the unanswered request
};

}  // namespace platform

// A TCP peer on 127.0.0.1 that takes connections and never answers, for the tests of exchanges
// that must end when cancelled. With full set, its backlog is filled and new connections are
// never answered either: the kernel drops their SYNs.
#pragma once

namespace testing_support {

class CSilentPeer {
  public:
    explicit CSilentPeer(bool full = false);
    ~CSilentPeer();
    CSilentPeer(const CSilentPeer&) = delete;
    CSilentPeer& operator=(const CSilentPeer&) = delete;

    bool ok() const { return m_listener >= 0; }
    int Port() const { return m_port; }
    // Takes connections until one has sent something; false after timeoutMs.
    bool WaitForBytes(int timeoutMs);
    // A connection to this peer waits for the peer's SYN-ACK (from /proc/net/tcp).
    bool SomeoneConnecting() const;

  private:
    int m_listener = -1;
    int m_port = 0;
    int m_filler = -1;    // the connection that fills the backlog
    int m_accepted = -1;  // the last connection taken
};

}  // namespace testing_support

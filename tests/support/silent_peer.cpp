/*
 * Opens a loopback listener on a port the kernel picks. With full set, a filler connection takes
 * the one place of a zero backlog, so later connection attempts stay in SYN_SENT. WaitForBytes
 * accepts lazily and only peeks, and SomeoneConnecting reads the kernel's TCP table for stalled
 * attempts to the port. The destructor closes each descriptor still open.
 */
#include "tests/support/silent_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

CSilentPeer::CSilentPeer(bool full) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in address lets bind choose a port; getsockname writes the chosen one back into
    // address, which the filler then connects to.
    socklen_t length = sizeof address;
    // A backlog of 0 holds one connection; once it does, further SYNs are dropped.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, full ? 0 : 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return;
    }
    m_listener = fd;
    m_port = ntohs(address.sin_port);
    if (full) {
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // When the filler fails, ok() turns false; a filler socket that exists but did not connect
        // is closed by the destructor.
        if (m_filler < 0 ||
            ::connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_listener);
            m_listener = -1;
        }
    }
}

CSilentPeer::~CSilentPeer() {
    for (const int fd : {m_accepted, m_filler, m_listener})
        if (fd >= 0) ::close(fd);
}

bool CSilentPeer::WaitForBytes(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (m_accepted < 0) {
            pollfd p{m_listener, POLLIN, 0};
            // Polls in 100 ms steps so the timeout is checked between them.
            if (::poll(&p, 1, 100) <= 0) continue;
            m_accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            continue;
        }
        pollfd p{m_accepted, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char byte;
        // MSG_PEEK leaves the byte unread in the socket.
        if (::recv(m_accepted, &byte, 1, MSG_PEEK) == 1) return true;
        // Closed without a word (a connection only probing the port): take the next.
        ::close(m_accepted);
        m_accepted = -1;
    }
    return false;
}

bool CSilentPeer::SomeoneConnecting() const {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    char wanted[8];
    // The remote address in the table ends in the port as four upper-case hex digits, e.g. port
    // 8080 as "0100007F:1F90".
    std::snprintf(wanted, sizeof wanted, "%04X", m_port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // 02: SYN_SENT, to our port.
        if (state == "02" && remote.size() > 5 && remote.substr(remote.size() - 4) == wanted)
            return true;
    }
    return false;
}

}  // namespace testing_support

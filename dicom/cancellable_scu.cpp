/*
 * Runs a DCMTK SCU whose name lookup, connect, reads and writes all give up once the cancel
 * descriptor becomes readable. initNetwork installs a transport layer whose connections wait in
 * poll on the socket and the cancel together, so the association goes through it only after that
 * call. negotiateAssociation first resolves the peer asynchronously and tries its addresses with
 * non-blocking connects, both under one deadline. It then lets DcmSCU associate with the numeric
 * address that answered, and a cancel seen at any step turns the result into ECancelled.
 */
#include "dicom/cancellable_scu.h"

#include <arpa/inet.h>
#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace {

// The condition every cancelled step returns, in the dcmnet module with code 1190.
makeOFConditionConst(ECancelled, OFM_dcmnet, 1190, OF_error, "Exchange cancelled");

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, for poll; 0 once passed.
int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Capped at 60000 so that the int cast cannot overflow; Wait's loop splits longer waits, e.g.
    // 90 s left polls 60 s, then the remaining 30 s.
    return left <= 0 ? 0 : left > 60000 ? 60000 : static_cast<int>(left);
}

// Waits until fd has events, the cancel is set or timeoutMs (-1: no limit) passes.
// 1 ready, 0 timed out, -1 cancelled.
int Wait(int fd, short events, int cancelFd, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
        // With no cancel descriptor, only the socket is given to poll and p[1] is ignored.
        const int n = ::poll(p, cancelFd >= 0 ? 2 : 1, timeoutMs < 0 ? -1 : MsLeft(deadline));
        if (n < 0 && errno == EINTR) continue;
        // Any other poll error is reported as a timeout.
        if (n < 0) return 0;
        // The cancel is checked before readiness, so it wins even when the socket is ready too.
        if (cancelFd >= 0 && (p[1].revents & POLLIN)) return -1;
        if (n > 0) return 1;
        // Reached when poll returned 0 at a 60 s cap with time still left, so the loop polls
        // again; with timeoutMs 0 the deadline has already passed and this returns at once.
        if (timeoutMs >= 0 && MsLeft(deadline) == 0) return 0;
    }
}

// DCMTK's TCP connection, with each read and write waiting on the cancel beside the socket.
class CCancellableConnection : public DcmTCPConnection {
  public:
    CCancellableConnection(DcmNativeSocketType socket, int cancelFd)
        : DcmTCPConnection(socket), m_cancelFd(cancelFd) {}

    ssize_t read(void* buf, size_t nbyte) override {
        for (;;) {
            if (Wait(getSocket(), POLLIN, m_cancelFd, -1) < 0) return Cancelled();
            // MSG_DONTWAIT keeps a readiness that turned out false from blocking here; EAGAIN goes
            // back to Wait, and 0 from a closed peer is passed on.
            const ssize_t n = ::recv(getSocket(), buf, nbyte, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            return n;
        }
    }

    ssize_t write(void* buf, size_t nbyte) override {
        auto* bytes = static_cast<const char*>(buf);
        size_t done = 0;
        // Partial sends go on from done until every byte is out.
        while (done < nbyte) {
            if (Wait(getSocket(), POLLOUT, m_cancelFd, -1) < 0) return Cancelled();
            const ssize_t n =
                ::send(getSocket(), bytes + done, nbyte - done, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (n < 0) return n;
            done += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(done);
    }

    OFBool networkDataAvailable(int timeout) override {
        // DCMTK gives seconds; a negative timeout waits with no limit.
        return Wait(getSocket(), POLLIN, m_cancelFd, timeout < 0 ? -1 : timeout * 1000) > 0;
    }

  private:
    // Not EINTR: DCMTK would try again.
    static ssize_t Cancelled() {
        errno = ECONNABORTED;
        return -1;
    }

    const int m_cancelFd;
};

class CCancellableLayer : public DcmTransportLayer {
  public:
    explicit CCancellableLayer(int cancelFd) : m_cancelFd(cancelFd) {}
    // useSecureLayer is ignored: every connection is the plain cancellable one.
    DcmTransportConnection* createConnection(DcmNativeSocketType socket,
                                             OFBool useSecureLayer) override {
        (void)useSecureLayer;
        return new CCancellableConnection(socket, m_cancelFd);
    }

  private:
    const int m_cancelFd;
};

// The peer's addresses. A numeric address needs no lookup; a name is looked up with glibc's
// asynchronous lookup, waited on in short steps so that the cancel is seen.
addrinfo* Lookup(const std::string& host, unsigned short port, const CDicomCancel* cancel,
                 Clock::time_point deadline, std::string* error) {
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // A host name fails at once here instead of querying a resolver, which leads to the
    // asynchronous path.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* numeric = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &numeric) == 0) return numeric;

    // On the heap: a lookup glibc cannot cancel goes on writing into it after we have gone.
    struct CRequest {
        std::string name, service;
        addrinfo hints{};
        gaicb request{};
    };
    // Deleted when the lookup ends, fails to start or is cancelled by gai_cancel.
    auto* r = new CRequest{host, service};
    r->hints.ai_family = AF_UNSPEC;
    r->hints.ai_socktype = SOCK_STREAM;
    r->request.ar_name = r->name.c_str();
    r->request.ar_service = r->service.c_str();
    r->request.ar_request = &r->hints;
    gaicb* list[1] = {&r->request};
    // GAI_NOWAIT returns at once; completion is then polled with gai_error.
    if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        delete r;
        *error = "the name lookup could not start";
        return nullptr;
    }
    for (;;) {
        const int rc = ::gai_error(&r->request);
        if (rc != EAI_INPROGRESS) {
            // On success the list passes to the caller, who frees it with freeaddrinfo.
            addrinfo* result = rc == 0 ? r->request.ar_result : nullptr;
            if (rc != 0)
                *error = std::string("the archive's name is not known: ") + ::gai_strerror(rc);
            delete r;
            return result;
        }
        const bool cancelled = cancel && cancel->Cancelled();
        if (cancelled || MsLeft(deadline) == 0) {
            *error = cancelled ? "cancelled" : "the name lookup timed out";
            // Still running: the request is left to it, a few hundred bytes, rather than
            // waiting for a resolver that does not answer.
            if (::gai_cancel(&r->request) == EAI_CANCELED) delete r;
            return nullptr;
        }
        // A 100 ms step bounds how long a cancel or the deadline goes unseen.
        const timespec step{0, 100 * 1000 * 1000};
        const gaicb* const waiting[1] = {&r->request};
        ::gai_suspend(waiting, 1, &step);
    }
}

// Connects to one of the addresses, waiting on the cancel; the numeric address that answered.
std::string Reach(const addrinfo* addresses, int cancelFd, Clock::time_point deadline,
                  std::string* error) {
    // Addresses are tried in order; error keeps the reason of the last failure.
    for (const addrinfo* a = addresses; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            *error = std::string("no socket: ") + std::strerror(errno);
            continue;
        }
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc < 0 && errno == EINPROGRESS) {
            // Shares the caller's deadline; once it has passed, MsLeft gives 0 and the wait ends
            // at once.
            const int ready = Wait(fd, POLLOUT, cancelFd, MsLeft(deadline));
            if (ready < 0) {
                ::close(fd);
                *error = "cancelled";
                return {};
            }
            // ETIMEDOUT stays when the wait timed out, so that is the reason reported.
            int soError = ETIMEDOUT;
            socklen_t length = sizeof soError;
            if (ready > 0) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
            errno = soError;
            rc = soError == 0 ? 0 : -1;
        }
        if (rc != 0) {
            *error = std::string("no connection: ") + std::strerror(errno);
            ::close(fd);
            continue;
        }
        ::close(fd);
        char text[INET6_ADDRSTRLEN] = {};
        const void* in = a->ai_family == AF_INET6
                             ? static_cast<const void*>(
                                   &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr)
                             : static_cast<const void*>(
                                   &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr);
        if (::inet_ntop(a->ai_family, in, text, sizeof text)) return text;
    }
    // Empty when no address connected, with error saying why.
    return {};
}

}  // namespace

CCancellableScu::CCancellableScu(const CDicomCancel* cancel) : m_cancel(cancel) {
    // With no cancel, -1 makes every wait poll the socket alone.
    m_layer = std::make_unique<CCancellableLayer>(cancel ? cancel->Fd() : -1);
}

CCancellableScu::~CCancellableScu() = default;

const OFConditionConst& CCancellableScu::CancelledCondition() {
    return ECancelled;
}

OFCondition CCancellableScu::initNetwork() {
    OFCondition cond = DcmSCU::initNetwork();
    // DCMTK's way in for another transport: it names it secure, and our layer answers such a
    // request with its own plain connection.
    if (cond.good()) cond = useSecureConnection(m_layer.get());
    return cond;
}

OFCondition CCancellableScu::negotiateAssociation() {
    if (Cancelled()) return ECancelled;
    const int timeout = getConnectionTimeout();
    const Clock::time_point deadline =
        Clock::now() + std::chrono::seconds(timeout > 0 ? timeout : 30);
    std::string error;
    addrinfo* addresses =
        Lookup(getPeerHostName().c_str(), getPeerPort(), m_cancel, deadline, &error);
    std::string address;
    if (addresses) {
        address = Reach(addresses, m_cancel ? m_cancel->Fd() : -1, deadline, &error);
        ::freeaddrinfo(addresses);
    }
    // Checked before the empty address, so a cancel is reported as ECancelled rather than as the
    // lookup or connect error.
    if (Cancelled()) return ECancelled;
    if (address.empty()) return makeOFCondition(OFM_dcmnet, 1191, OF_error, error.c_str());
    const OFString name = getPeerHostName();
    // DcmSCU is given the numeric address, so its own connect needs no lookup that could not be
    // cancelled; the configured name is put back afterwards.
    setPeerHostName(address.c_str());
    const OFCondition cond = DcmSCU::negotiateAssociation();
    setPeerHostName(name);
    // A cancel during the association turns whatever DCMTK returned into ECancelled.
    if (Cancelled()) return ECancelled;
    return cond;
}

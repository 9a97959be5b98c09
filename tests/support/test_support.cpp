/*
 * Helpers for tests that wait on the Qt event loop, redirect the platform layer's module folder,
 * or inspect the process's descriptors and sockets. WaitUntil and Pump turn the event loop in
 * slices of at most 10 ms with 2 ms sleeps between them, so timers and queued signals run while a
 * test waits. CAppFolder points the module folder at its temporary directory for its lifetime and
 * resets it to an empty path when destroyed.
 */
#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <filesystem>

#include "platform/system.h"

namespace testing_support {

platform::SYSTEMTIME LocalTime(int year, int month, int day, int hour, int minute, int second) {
    platform::SYSTEMTIME t;
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    return t;
}

QString SourceDir() {
    return QStringLiteral(QUORVEL_SOURCE_DIR);
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        // pred is tested before the clock, so it is tried at least once even with a timeout of 0.
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

CAppFolder::CAppFolder(bool withPacks) {
    if (withPacks) {
        QDir(m_dir.path()).mkdir(QStringLiteral("Language"));
        const QDir packs(SourceDir() + QStringLiteral("/res/Language"));
        for (const QString& name : packs.entryList({QStringLiteral("*.ini")}, QDir::Files)) {
            QFile::copy(packs.filePath(name), m_dir.path() + QStringLiteral("/Language/") + name);
        }
    }
    platform::SetModuleFolderForTesting(m_dir.path());
}

CAppFolder::~CAppFolder() {
    platform::SetModuleFolderForTesting(QString());
}

int DescriptorsTo(const std::string& path) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;  // a descriptor closed meanwhile has no link to read
        // With an error_code, read_symlink returns an empty path instead of throwing, and the
        // empty path matches no non-empty path.
        if (std::filesystem::read_symlink(entry.path(), error) == path) ++count;
    }
    return count;
}

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

}  // namespace testing_support

// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// SIGINT and SIGTERM on a POSIX system: the handler only writes the signal's number into a
// pipe (the one thing a handler may safely do); a socket notifier reads it in the event loop.

#include "SignalWatcher.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<int> gWriteFd{-1};

void onSignal(int number)
{
    const int saved = errno;
    const int fd = gWriteFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        // A full pipe drops the byte: signals already waiting there say enough.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

struct SignalWatcher::Watch
{
    int readFd = -1;
    int writeFd = -1;
    QSocketNotifier* notifier = nullptr;
    struct sigaction previousInt{};
    struct sigaction previousTerm{};
    bool watchesInt = false;
    bool watchesTerm = false;
};

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent), watch_(std::make_unique<Watch>())
{
    Watch& w = *watch_;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    w.readFd = fds[0];
    w.writeFd = fds[1];
    gWriteFd.store(w.writeFd);
    w.notifier = new QSocketNotifier(w.readFd, QSocketNotifier::Read, this);
    connect(w.notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char buffer[16];
        for (;;) {
            const ssize_t n = ::read(watch_->readFd, buffer, sizeof buffer);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                return;
            }
            for (ssize_t i = 0; i < n; ++i)
                deliver(buffer[i]);
        }
    });

    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Blocking calls in other threads go on instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    auto take = [&](int number, struct sigaction& previous) {
        ::sigaction(number, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN)
            return false;
        ::sigaction(number, &action, &previous);
        return true;
    };
    w.watchesInt = take(SIGINT, w.previousInt);
    w.watchesTerm = take(SIGTERM, w.previousTerm);
}

bool SignalWatcher::isActive() const
{
    return watch_->notifier != nullptr;
}

void SignalWatcher::ignoreFromNowOn()
{
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, nullptr);
    ::sigaction(SIGTERM, &ignore, nullptr);
    // Nothing to give back when the watcher goes: they stay ignored.
    watch_->watchesInt = watch_->watchesTerm = false;
}

SignalWatcher::~SignalWatcher()
{
    Watch& w = *watch_;
    if (!w.notifier)
        return;
    if (w.watchesInt)
        ::sigaction(SIGINT, &w.previousInt, nullptr);
    if (w.watchesTerm)
        ::sigaction(SIGTERM, &w.previousTerm, nullptr);
    gWriteFd.store(-1);
    delete w.notifier;
    ::close(w.readFd);
    ::close(w.writeFd);
}

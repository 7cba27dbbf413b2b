// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "SignalWatcher.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Turns SIGINT and SIGTERM into Qt signals through a pipe. The handler only writes the signal's
// number as one byte; the notifier then wakes drain() from the event loop, which emits
// signalled(). A handler receives no object pointer, so it finds the pipe through this
// process-wide descriptor, -1 while there is none.
std::atomic<int> gWriteFd{-1};

void onSignal(int number)
{
    // write() may change errno, which the interrupted code may be about to read.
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

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent)
{
    int fds[2];
    // Non-blocking at both ends: the handler must not hang on a full pipe, nor drain() on an empty
    // one.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    // Set before the handlers are installed, so that the first signal already finds the pipe.
    gWriteFd.store(writeFd_);
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalWatcher::drain);

    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Blocking calls in other threads go on instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    auto take = [&](int number, struct sigaction& previous) {
        ::sigaction(number, nullptr, &previous);
        // A signal ignored at program start stays ignored, and false keeps the destructor from
        // touching it.
        if (previous.sa_handler == SIG_IGN)
            return false;
        ::sigaction(number, &action, &previous);
        return true;
    };
    watchesInt_ = take(SIGINT, previousInt_);
    watchesTerm_ = take(SIGTERM, previousTerm_);
}

void SignalWatcher::ignoreFromNowOn()
{
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, nullptr);
    ::sigaction(SIGTERM, &ignore, nullptr);
    // Nothing to give back when the watcher goes: they stay ignored.
    watchesInt_ = watchesTerm_ = false;
}

SignalWatcher::~SignalWatcher()
{
    if (!notifier_)
        return;
    // Order matters: the old handlers return first, then the descriptor is withdrawn, and the pipe
    // is closed last, after its notifier is gone.
    if (watchesInt_)
        ::sigaction(SIGINT, &previousInt_, nullptr);
    if (watchesTerm_)
        ::sigaction(SIGTERM, &previousTerm_, nullptr);
    gWriteFd.store(-1);
    delete notifier_;
    ::close(readFd_);
    ::close(writeFd_);
}

void SignalWatcher::drain()
{
    unsigned char buffer[16];
    for (;;) {
        const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
        // An empty pipe gives EAGAIN and ends the loop; only an interrupted read is repeated.
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        for (ssize_t i = 0; i < n; ++i)
            emit signalled(buffer[i]);
    }
}

// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "QuitOnSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstdlib>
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
        // A full pipe drops the byte: the signals already waiting there say enough.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

// Installs the handler for `number` unless the signal was ignored at start.
bool watch(int number, struct sigaction& previous)
{
    if (::sigaction(number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
        return false;
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(number, &action, nullptr) == 0;
}

} // namespace

QuitOnSignal::QuitOnSignal(std::function<void()> close, QObject* parent)
    : QObject(parent), close_(std::move(close))
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    gWriteFd.store(writeFd_);
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitOnSignal::drain);
    intWatched_ = watch(SIGINT, previousInt_);
    termWatched_ = watch(SIGTERM, previousTerm_);
}

QuitOnSignal::~QuitOnSignal()
{
    if (!notifier_)
        return;
    if (intWatched_)
        ::sigaction(SIGINT, &previousInt_, nullptr);
    if (termWatched_)
        ::sigaction(SIGTERM, &previousTerm_, nullptr);
    gWriteFd.store(-1);
    delete notifier_;
    ::close(readFd_);
    ::close(writeFd_);
}

void QuitOnSignal::drain()
{
    unsigned char buffer[16];
    ssize_t n;
    while ((n = ::read(readFd_, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0 && caught_ == 0)
            caught_ = buffer[0];
    }
    if (caught_ == 0)
        return;
    notifier_->setEnabled(false);
    if (close_)
        close_();
    // Every event loop ends, a modal dialog's too, and none starts again.
    QCoreApplication::exit(128 + caught_);
}

void QuitOnSignal::endBy(int signalNumber)
{
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
    // Not reached: the default action of SIGTERM and SIGINT ends the process.
    std::_Exit(128 + signalNumber);
}

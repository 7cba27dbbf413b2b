// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The console's control events on Windows, as the requests to stop: Ctrl-C is SIGINT,
// Ctrl-Break SIGBREAK (a request from outside, as a tool sends it to one process group: it
// ends the program as SIGTERM does), and the console closing or the system shutting down
// SIGTERM. The system calls the handler on a thread of its own for each event; the handler
// only queues the request to the watcher's thread.
//
// Closing the console (and a shutdown) ends the process as soon as the handler returns, and
// in any case a few seconds later: the handler therefore waits until the watcher goes (the
// station has finished, released its devices and told its outcome), and asks a second time,
// to stop at once, when the first request has not been enough after kSecondRequestAfter.
//
// A Ctrl-C the process was started to ignore (started in a process group of its own, or by a
// parent that ignores it) never reaches the handler: the system keeps it ignored.

#include "SignalWatcher.h"

#include <QMetaObject>

#include <csignal>
#include <functional>
#include <mutex>

#include <windows.h>

namespace {

// Well inside the five seconds Windows gives a closing console.
constexpr DWORD kSecondRequestAfter = 3000;

std::mutex gMutex;
std::function<void(int)> gPost; // set while a watcher lives
bool gIgnoring = false;         // the outcome is told: every request is taken and dropped
HANDLE gWatcherGone = nullptr;  // set when the watcher goes

int requestOf(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        return SIGINT;
    case CTRL_BREAK_EVENT:
        return SIGBREAK;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        return SIGTERM;
    default:
        return 0;
    }
}

// True when the request was queued.
bool post(int request)
{
    std::lock_guard lock(gMutex);
    if (gIgnoring || !gPost)
        return false;
    gPost(request);
    return true;
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    // A user logging off: a program of that user's session is ended by the system anyway, and
    // one running as a service must not stop because someone else logged off.
    if (event == CTRL_LOGOFF_EVENT)
        return TRUE;
    const int request = requestOf(event);
    if (request == 0)
        return FALSE;
    {
        std::lock_guard lock(gMutex);
        if (!gPost && !gIgnoring)
            return FALSE; // no watcher: the system's own handling (the process ends)
    }
    const bool queued = post(request);
    if (request != SIGTERM)
        return TRUE;
    // The process ends when this returns: not before the station has finished.
    if (queued && ::WaitForSingleObject(gWatcherGone, kSecondRequestAfter) == WAIT_TIMEOUT)
        post(request);
    ::WaitForSingleObject(gWatcherGone, INFINITE);
    return TRUE;
}

} // namespace

struct SignalWatcher::Watch
{
    bool handlerInstalled = false;
};

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent), watch_(std::make_unique<Watch>())
{
    std::lock_guard lock(gMutex);
    if (!gWatcherGone)
        gWatcherGone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!gWatcherGone)
        return;
    ::ResetEvent(gWatcherGone);
    gPost = [this](int request) {
        QMetaObject::invokeMethod(this, [this, request] { deliver(request); },
                                  Qt::QueuedConnection);
    };
    // A handler left by an earlier watcher that ignored from then on is still installed.
    watch_->handlerInstalled = gIgnoring || ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    if (!watch_->handlerInstalled)
        gPost = nullptr;
}

bool SignalWatcher::isActive() const
{
    return watch_->handlerInstalled;
}

void SignalWatcher::ignoreFromNowOn()
{
    std::lock_guard lock(gMutex);
    gIgnoring = true;
    // The handler stays installed for the rest of the process, dropping every request.
    if (!watch_->handlerInstalled)
        watch_->handlerInstalled = ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

SignalWatcher::~SignalWatcher()
{
    std::lock_guard lock(gMutex);
    if (!watch_->handlerInstalled)
        return;
    gPost = nullptr;
    if (!gIgnoring)
        ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    // A handler waiting for the end of a closing console returns now; the process ends.
    ::SetEvent(gWatcherGone);
}

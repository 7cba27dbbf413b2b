// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// Windows cannot wait for a pipe or a console in an event loop: a thread of its own reads
// standard input and hands the bytes to the event loop. Leaving, the demo cancels a read
// still waiting, so the thread always ends.

#include "CommandInput.h"

#include <QMetaObject>
#include <QPointer>

#include <thread>

#include <pthread.h>

#include <windows.h>

struct CommandInput::Reader
{
    std::thread thread;
};

CommandInput::CommandInput(LineHandler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), reader_(std::make_unique<Reader>())
{
}

CommandInput::~CommandInput()
{
    if (!reader_->thread.joinable())
        return;
    // The read may be waiting for input that never comes: cancel it, again until the thread
    // has seen it (a cancel that came before the read began is lost).
    // mingw-w64's threads are winpthreads: the thread's own handle is behind its pthread_t.
    const HANDLE thread = pthread_gethandle(reader_->thread.native_handle());
    while (thread && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
        CancelSynchronousIo(thread);
        if (WaitForSingleObject(thread, 20) != WAIT_TIMEOUT)
            break;
    }
    reader_->thread.join();
}

bool CommandInput::start()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE)
        return false;
    QPointer<CommandInput> self(this);
    reader_->thread = std::thread([this, self, input] {
        char buffer[256];
        DWORD n = 0;
        while (ReadFile(input, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            const QByteArray bytes(buffer, int(n));
            QMetaObject::invokeMethod(
                this,
                [self, bytes] {
                    if (self)
                        self->takeBytes(bytes);
                },
                Qt::QueuedConnection);
        }
    });
    return true;
}

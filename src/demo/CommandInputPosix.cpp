// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// Standard input watched in the event loop, as any descriptor is.

#include "CommandInput.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

// Feeds standard input to takeBytes from the event loop: start sets up a notifier, and each
// activation does one read of at most 256 bytes, leaving any rest for the next activation.
struct CommandInput::Reader
{
    std::unique_ptr<QSocketNotifier> notifier;
};

CommandInput::CommandInput(LineHandler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), reader_(std::make_unique<Reader>())
{
}

CommandInput::~CommandInput() = default;

bool CommandInput::start()
{
    // Fails when the descriptor is closed.
    if (::fcntl(STDIN_FILENO, F_GETFD) == -1)
        return false;
    reader_->notifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(reader_->notifier.get(), &QSocketNotifier::activated, this, [this] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // At its end the input stays readable, so an enabled notifier would fire without
            // pause.
            reader_->notifier->setEnabled(false);
            return;
        }
        takeBytes(QByteArray(buffer, n));
    });
    return true;
}

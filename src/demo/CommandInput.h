// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The demo's commands for scripts: lines read from standard input and handed over in the
// event loop, one whole line at a time. Each system reads its own way (CommandInputPosix.cpp,
// CommandInputWindows.cpp); the end of the input only stops the reading.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class CommandInput : public QObject
{
public:
    using LineHandler = std::function<void(const QString& line)>;

    explicit CommandInput(LineHandler handler, QObject* parent = nullptr);
    ~CommandInput() override;

    // Starts reading; false when there is no standard input to read.
    bool start();

private:
    void takeBytes(const QByteArray& bytes);

    struct Reader;
    LineHandler handler_;
    QByteArray pending_;
    std::unique_ptr<Reader> reader_;
};

// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The station's program over the virtual bootloader (zelmora-flash-sim, whose path the test
// gets as ZELMORA_FLASH_SIM) run as a process: its exit status and what it wrote where.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

inline const QString kImageSpec = QStringLiteral("image-start=2048,read-length=8048,verify-end=8048");

struct Finished
{
    int code = -1;
    QString out;
    QString err;
};

inline QByteArray image()
{
    QByteArray bytes(8048, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + 7) & 0xFF);
    return bytes;
}

class Program
{
public:
    // The messages are English unless a test asks for another language. `prepare` sets up
    // the process before it starts (what the child does first, say); with `launcher` the
    // program is started through that command, given the program and its arguments.
    explicit Program(const QStringList& arguments, const QString& lang = QStringLiteral("C.UTF-8"),
                     const std::function<void(QProcess&)>& prepare = {},
                     const QStringList& launcher = {})
    {
        if (prepare)
            prepare(process_);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), lang);
        env.remove(QStringLiteral("LANGUAGE"));
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        process_.setProcessEnvironment(env);
        if (launcher.isEmpty())
            process_.start(QStringLiteral(ZELMORA_FLASH_SIM), arguments);
        else
            process_.start(launcher.front(), launcher.mid(1) +
                                                 QStringList{QStringLiteral(ZELMORA_FLASH_SIM)} +
                                                 arguments);
    }
    QProcess& process() { return process_; }
    // Waits until standard error has shown `text`.
    bool waitForError(const QString& text, int ms = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!err_.contains(text) && clock.elapsed() < ms) {
            process_.waitForReadyRead(100);
            err_ += QString::fromUtf8(process_.readAllStandardError());
            out_ += QString::fromUtf8(process_.readAllStandardOutput());
        }
        return err_.contains(text);
    }
    Finished finish(int ms = 60000)
    {
        process_.waitForFinished(ms);
        Finished f;
        f.code = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        f.out = out_ + QString::fromUtf8(process_.readAllStandardOutput());
        f.err = err_ + QString::fromUtf8(process_.readAllStandardError());
        return f;
    }

private:
    QProcess process_;
    QString out_;
    QString err_;
};

inline Finished run(const QStringList& arguments, const QString& lang = QStringLiteral("C.UTF-8"))
{
    return Program(arguments, lang).finish();
}


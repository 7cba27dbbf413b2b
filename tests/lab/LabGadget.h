// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The gadget program's control socket (zelmora-gadget, see src/sim/gadget): one command line,
// one answer line. Shared by the lab's scenarios.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class Gadget
{
public:
    // The first gadget program's socket comes from LAB_GADGET_SOCKET; another one's is named.
    explicit Gadget(QString socketPath = defaultSocketPath()) : socketPath_(std::move(socketPath)) {}
    Gadget(const Gadget&) = delete;
    Gadget& operator=(const Gadget&) = delete;
    ~Gadget()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    // The answer, "ok ..." or "error ..."; "error ..." also when the program cannot be reached.
    QString ask(const QString& command)
    {
        if (fd_ < 0 && !connectSocket())
            return QStringLiteral("error no gadget program at %1: %2")
                .arg(socketPath(), QString::fromLocal8Bit(std::strerror(errno)));
        const QByteArray line = command.toUtf8() + '\n';
        if (::send(fd_, line.constData(), std::size_t(line.size()), MSG_NOSIGNAL) != line.size())
            return QStringLiteral("error send");
        QByteArray answer;
        char c;
        while (::read(fd_, &c, 1) == 1) {
            if (c == '\n')
                return QString::fromUtf8(answer);
            answer += c;
        }
        return QStringLiteral("error no answer to ") + command;
    }

    QString trail()
    {
        const QString answer = ask(QStringLiteral("trail clear"));
        return answer.startsWith(QLatin1String("ok")) ? answer.mid(3) : answer;
    }

    QByteArray flash(const QString& path)
    {
        if (ask(QStringLiteral("dump ") + path) != QLatin1String("ok"))
            return {};
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    const QString& socketPath() const { return socketPath_; }

    static QString defaultSocketPath()
    {
        const QString path = qEnvironmentVariable("LAB_GADGET_SOCKET");
        return path.isEmpty() ? QStringLiteral("/run/zelmora-lab/gadget.sock") : path;
    }

private:
    bool connectSocket()
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath());
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        // A command that takes the gadget program longer than this is a hang, not a wait.
        timeval limit{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
            const int error = errno;
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = -1;
            errno = error;
            return false;
        }
        return true;
    }

    QString socketPath_;
    int fd_ = -1;
};

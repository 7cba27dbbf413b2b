#pragma once
// Turns SIGINT and SIGTERM into a Qt signal on the thread that created the watcher. The
// handler only writes the signal's number into a pipe (the one thing a handler may safely
// do); the rest happens in the event loop, so a signal never cuts into an exchange or a file
// being written. One watcher at a time; the previous handlers come back when it goes.

#include <QObject>

#include <csignal>

class QSocketNotifier;

class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    bool isActive() const { return notifier_ != nullptr; }

signals:
    void signalled(int signalNumber);

private:
    void drain();

    int readFd_ = -1;
    int writeFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction previousInt_{};
    struct sigaction previousTerm_{};
};

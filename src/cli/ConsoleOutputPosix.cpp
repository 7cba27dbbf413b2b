// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The station's output streams on Linux: terminals are what isatty says, their width what
// the terminal driver says.

#include "ConsoleOutput.h"

#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>

void prepareOutputStreams() {}

void keepRunningWhenReaderGoes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

bool drawsLiveLines(std::FILE* stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

int terminalColumns(std::FILE* stream)
{
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0)
        return size.ws_col;
    return 0;
}

QByteArray outputBytes(const QString& text)
{
    return text.toLocal8Bit();
}

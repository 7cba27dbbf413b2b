// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The station's output streams on Windows. A console is told apart from a file or a pipe by
// GetConsoleMode, which only a console handle answers. What the program changes on its console
// (the output code page, virtual-terminal processing) is put back when it ends normally: the
// console belongs to the shell that started it.

#include "ConsoleOutput.h"

#include <windows.h>

#include <io.h>

#include <mutex>
#include <vector>

namespace {

struct ConsoleRestore
{
    std::mutex mutex;
    UINT outputCodePage = 0;
    std::vector<std::pair<HANDLE, DWORD>> modes;

    ~ConsoleRestore()
    {
        for (const auto& [handle, mode] : modes)
            ::SetConsoleMode(handle, mode);
        if (outputCodePage != 0)
            ::SetConsoleOutputCP(outputCodePage);
    }
};

ConsoleRestore& restore()
{
    static ConsoleRestore instance;
    return instance;
}

HANDLE handleOf(std::FILE* stream)
{
    const int fd = ::_fileno(stream);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

} // namespace

void prepareOutputStreams()
{
    ConsoleRestore& r = restore();
    std::lock_guard lock(r.mutex);
    const UINT current = ::GetConsoleOutputCP();
    if (current == 0 || current == CP_UTF8 || r.outputCodePage != 0)
        return; // no console, or it shows UTF-8 already
    if (::SetConsoleOutputCP(CP_UTF8))
        r.outputCodePage = current;
}

void keepRunningWhenReaderGoes() {}

bool drawsLiveLines(std::FILE* stream)
{
    const HANDLE handle = handleOf(stream);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode))
        return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
        return true;
    if (!::SetConsoleMode(handle,
                          mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return false;
    ConsoleRestore& r = restore();
    std::lock_guard lock(r.mutex);
    r.modes.emplace_back(handle, mode);
    return true;
}

int terminalColumns(std::FILE* stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(handleOf(stream), &info))
        return 0;
    // The visible window, not the (often much wider) buffer behind it.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

QByteArray outputBytes(const QString& text)
{
    return text.toUtf8();
}

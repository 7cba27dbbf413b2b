// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// ctrl_event: starts a program on a console it shares with nobody but itself and delivers the
// console's control events to it, as a user at that console (Ctrl-C) or a tool (Ctrl-Break)
// would. Windows only; for the tests of the station's stop rules.
//
//   ctrl_event [--own-group] PROGRAM [ARGUMENT]...
//
// PROGRAM writes to ctrl_event's standard output and error; its standard input is NUL. With
// --own-group it starts in a process group of its own, where Windows turns Ctrl-C off (as a
// shell's background job has SIGINT ignored). Commands, one a line on standard input:
//   c       Ctrl-C at the console (every process on it; ctrl_event itself takes no notice)
//   break   Ctrl-Break to PROGRAM's process group (needs --own-group to reach PROGRAM alone)
//   kill    TerminateProcess, exit status 137 (what `taskkill /F` does)
// An event the system does not deliver is said on standard error, "ctrl_event: cannot deliver
// EVENT: CODE", and ctrl_event goes on. Exit status: PROGRAM's, or 125 when it cannot start.

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

// One argument as CommandLineToArgvW and the C runtime read it back: quoted when it has
// blanks or quotes, backslashes doubled only where a quote follows them.
std::wstring quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

// Ctrl-C reaches every process on the console, this one too: taken and dropped here. (A
// handler rather than ignoring Ctrl-C outright, which PROGRAM would inherit.)
BOOL WINAPI takeNoNotice(DWORD)
{
    return TRUE;
}

HANDLE gProgram = nullptr;

DWORD WINAPI exitWithProgram(void*)
{
    ::WaitForSingleObject(gProgram, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(gProgram, &code);
    std::fflush(stderr);
    ::ExitProcess(code);
}

void deliver(const char* name, DWORD event, DWORD group)
{
    if (!::GenerateConsoleCtrlEvent(event, group)) {
        std::fprintf(stderr, "ctrl_event: cannot deliver %s: %lu\n", name, ::GetLastError());
        std::fflush(stderr);
    }
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    int first = 1;
    const bool ownGroup = argc > 1 && std::wstring(argv[1]) == L"--own-group";
    if (ownGroup)
        ++first;
    if (argv == nullptr || first >= argc) {
        std::fprintf(stderr, "usage: ctrl_event [--own-group] PROGRAM [ARGUMENT]...\n");
        return 125;
    }
    std::wstring commandLine;
    for (int i = first; i < argc; ++i)
        commandLine += (i > first ? L" " : L"") + quoted(argv[i]);

    // The program's streams are ours; the console is a new one, so that a Ctrl-C reaches
    // nobody but the two of us (not whoever started ctrl_event).
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    ::FreeConsole();
    if (!::AllocConsole()) {
        std::fprintf(stderr, "ctrl_event: no console: %lu\n", ::GetLastError());
        return 125;
    }
    if (const HWND window = ::GetConsoleWindow())
        ::ShowWindow(window, SW_HIDE);
    ::SetStdHandle(STD_INPUT_HANDLE, input);
    ::SetStdHandle(STD_OUTPUT_HANDLE, output);
    ::SetStdHandle(STD_ERROR_HANDLE, error);
    ::SetConsoleCtrlHandler(takeNoNotice, TRUE);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (ownGroup ? CREATE_NEW_PROCESS_GROUP : 0);
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                          nullptr, &startup, &process)) {
        std::fprintf(stderr, "ctrl_event: cannot start the program: %lu\n", ::GetLastError());
        return 125;
    }
    ::CloseHandle(process.hThread);
    gProgram = process.hProcess;
    ::CloseHandle(::CreateThread(nullptr, 0, exitWithProgram, nullptr, 0, nullptr));

    std::string line;
    char c = 0;
    DWORD got = 0;
    while (::ReadFile(input, &c, 1, &got, nullptr) && got == 1) {
        if (c == '\r')
            continue;
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line == "c")
            deliver("CTRL_C_EVENT", CTRL_C_EVENT, 0);
        else if (line == "break")
            deliver("CTRL_BREAK_EVENT", CTRL_BREAK_EVENT, process.dwProcessId);
        else if (line == "kill")
            ::TerminateProcess(process.hProcess, 137);
        line.clear();
    }
    // No more commands: the program's end ends this one.
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    return int(code);
}

// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The station's output streams as the system sees them: whether live lines can be drawn on
// one, how wide it is, and the bytes a text goes out as. One implementation per system
// (ConsoleOutputPosix.cpp, ConsoleOutputWindows.cpp), picked by the build.

#include <QByteArray>
#include <QString>

#include <cstdio>

// Once, before anything is written. Windows: the console shows UTF-8 (outputBytes' encoding)
// until the program ends. POSIX: nothing to do.
void prepareOutputStreams();

// Before a run: a reader that goes away (`| head`) must not end the process in the middle of
// it; writes to its pipe fail instead, and the devices are finished and released as usual.
// POSIX: SIGPIPE ignored. Windows: such a write only fails, there is nothing to do.
void keepRunningWhenReaderGoes();

// Whether the stream is a terminal the live lines (cursor movements, erased lines) can be
// drawn on. Windows: a console, whose virtual-terminal processing is turned on for the run;
// a console that cannot do it gets plain lines, as a file or a pipe does.
bool drawsLiveLines(std::FILE* stream);

// The terminal's width in columns, 0 when the stream is no terminal or does not say.
int terminalColumns(std::FILE* stream);

// The bytes `text` goes out as on the station's streams: the locale's encoding on POSIX,
// UTF-8 on Windows (its console then set to UTF-8, so that Polish letters come out right).
QByteArray outputBytes(const QString& text);

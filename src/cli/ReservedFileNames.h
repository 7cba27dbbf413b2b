// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Names a file cannot have on this system even when made of safe characters only (letters,
// digits, "-_.+"). One file per system: ReservedFileNamesPosix.cpp (none),
// ReservedFileNamesWindows.cpp (the device names, a name ending in a dot).

#include <QString>

// The value, changed just enough that it names an ordinary file here.
QString avoidReservedFileName(const QString& value);

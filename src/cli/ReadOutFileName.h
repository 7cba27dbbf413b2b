// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The read-out file of one device: the FILE argument with {port} and {serial} replaced.
//
// Serial numbers and port paths come from the device and the system, not from the user: what
// is put into the name is cut down to letters, digits and "-_.+", never a path separator,
// never "..", and never a name the system keeps for a device (Windows' NUL, COM1, ...), so a
// device cannot steer its read-out into another folder, onto another file or into a device.

#include <QString>

QString readOutFileName(const QString& pattern, const QString& port, const QString& serial);

// The value as it may appear inside a file name.
QString fileNameSafe(const QString& value);

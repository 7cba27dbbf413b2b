// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// What the file tests make or look at that each system does its own way: FileFixturesPosix.cpp,
// FileFixturesWindows.cpp, picked by the build.

#include <QString>

// A name in `folder` that is there but is no regular file (POSIX: a FIFO made there; Windows:
// the NUL device, which every folder's NUL names). Empty when it could not be made.
QString notARegularFile(const QString& folder);

// A device any program may open (POSIX: /dev/null; Windows: NUL).
QString aDevice();

// Takes every right to read the file from this user. False, with the reason in `whyNot`, when
// the system lets this user read it anyway (root; a system that keeps no access lists).
bool lockAgainstReading(const QString& path, QString* whyNot);

// A folder `name` made in `parent` that this user cannot make files in (POSIX: its mode; Windows:
// its access list). Empty, with the reason in `whyNot`, when the system lets this user write
// there anyway (root; a system that keeps no access lists).
QString readOnlyFolder(const QString& parent, const QString& name, QString* whyNot);

// A file name in a place where this user cannot make files (POSIX: a read-only folder, or for
// root sysfs, which refuses new files even to root; Windows: a folder that denies it). Empty,
// with the reason in `whyNot`, when there is no such place here.
QString fileNobodyCanMake(const QString& parent, QString* whyNot);

// The file is readable like any file the user makes, not private like a temporary one (POSIX:
// its mode is what the umask leaves of 0666; Windows: it is neither hidden nor temporary).
bool hasOrdinaryAccess(const QString& path);

// A symbolic link `link` to `target`, which need not exist. False when the system does not let
// this user make one (Windows without the privilege or developer mode).
bool makeSymbolicLink(const QString& target, const QString& link);

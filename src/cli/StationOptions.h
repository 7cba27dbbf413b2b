// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// What the command line asked the station to do.

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

enum class Command { List, Program, Verify, Read, Erase, Report };

struct StationOptions
{
    Command command = Command::List;
    // program, verify: the image; read: where the read-out goes ({port} / {serial} allowed).
    QString file;
    QStringList serials;
    QStringList ports;
    bool all = false;
    std::optional<int> count;                     // only with all
    std::optional<std::chrono::milliseconds> wait; // how long to wait for the device(s)
    bool json = false;
    bool quiet = false;
    bool force = false; // read: replace an existing file
    int retries = 0;    // more attempts after a communication failure
    // Guards, checked before anything is sent: the image's SHA-256 (lower-case hex) and the
    // model code every unit's serial number must start with.
    QString expectSha256;
    QString expectModel;
    // The audit log: its file (none when empty), and who and where, for its records.
    QString logFile;
    QString stationName;
    QString operatorName;
    QStringList logs;       // report: the audit logs to read
    bool localTime = false; // report: hours in local time instead of UTC

    // Automatic mode (--auto): every bootloader in scope that is plugged in is run once, as it
    // comes, until a signal, `units` or `runFor` ends the run.
    bool autoMode = false;
    bool includePresent = false; // also run the units plugged in before the start
    std::optional<int> units;    // stop taking units after this many
    std::optional<std::chrono::milliseconds> runFor; // stop taking units after this long

    // The command line names more than one device, so the run may have several.
    bool mayChooseSeveral() const { return all || serials.size() + ports.size() > 1; }
};

// The stable name of a command, as typed and as written in JSON.
QString commandName(Command command);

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
    QStringList logs;       // report: the audit logs to read
    bool localTime = false; // report: hours in local time instead of UTC

    // The command line names more than one device, so the run may have several.
    bool mayChooseSeveral() const { return all || serials.size() + ports.size() > 1; }
};

// The stable name of a command, as typed and as written in JSON.
QString commandName(Command command);

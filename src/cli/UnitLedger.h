// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Automatic mode's memory of each port (a socket on the bench): whether the bootloader on it
// was there at the start, is being run, or has been run and is still plugged. It decides when
// a unit is new: a device node on a port that had none, or a node other than the one the
// port had (the old one was unplugged, even if no look saw the port empty in between). A
// notice that changes nothing on the port (udev's "change") is no new unit. A node here names
// one appearance of a device node: the same path plugged in again is another node. Pure: the
// station tells it what it sees and does what it answers.

#include <QString>

#include <map>
#include <vector>

class UnitLedger
{
public:
    enum class State {
        Empty,     // nothing plugged (or nothing known)
        LeftAlone, // plugged before automatic mode started; not run
        Running,   // its unit is being run
        Done,      // its unit has been run and is still plugged: never run again
    };

    // The first look: a unit plugged before the start is left alone until it is replugged.
    void presentAtStart(const QString& port, const QString& node);
    // A bootloader with this node is on the port now. True: it is a new unit, to be run now
    // (the port is Running from here on).
    bool seen(const QString& port, const QString& node);
    // The port has no bootloader now. True when its unit was being run: it was unplugged
    // mid-run.
    bool vanished(const QString& port);
    // The port's run has ended. Its unit stays Done while its node stays; a unit unplugged
    // mid-run leaves the port Empty, so that it is run from the start when it comes back.
    void finished(const QString& port);
    // The unit the last seen() answered for could not be started yet (udev has not given
    // access to its node): it counts as not seen, to be tried again at the next look.
    void notStarted(const QString& port);

    State state(const QString& port) const;
    // A running unit whose node has gone.
    bool unplugged(const QString& port) const;
    // Every port that has something plugged or running.
    std::vector<QString> ports() const;

private:
    struct Entry
    {
        State state = State::Empty;
        QString node;
        bool gone = false; // Running: the node has gone
    };
    std::map<QString, Entry> ports_;
};

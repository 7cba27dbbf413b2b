// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "UnitLedger.h"

// Keeps one entry per port and moves it between states as the caller reports nodes, departures and
// ended runs. Only seen() claims a port for a run, and finished() or notStarted() has to release
// it, since a Running port takes no other unit. A port without an entry counts as Empty, so
// erasing an entry makes the next node there a new unit.
void UnitLedger::presentAtStart(const QString& port, const QString& node)
{
    ports_[port] = Entry{State::LeftAlone, node, false};
}

bool UnitLedger::seen(const QString& port, const QString& node)
{
    // An unknown port gets an Empty entry here, which is claimed as Running below.
    Entry& entry = ports_[port];
    switch (entry.state) {
    case State::Empty:
        break;
    case State::LeftAlone:
    case State::Done:
        if (entry.node == node)
            return false;
        break;
    case State::Running:
        // A new node while the old unit's run is still ending: that unit was unplugged; the
        // new one is taken once the port is free again.
        if (entry.node != node)
            entry.gone = true;
        return false;
    }
    entry = Entry{State::Running, node, false};
    return true;
}

bool UnitLedger::vanished(const QString& port)
{
    const auto it = ports_.find(port);
    if (it == ports_.end())
        return false;
    if (it->second.state == State::Running) {
        // Only the first sign of the unplugging returns true. The entry stays, which keeps the
        // port claimed until the run has ended.
        const bool cut = !it->second.gone;
        it->second.gone = true;
        return cut;
    }
    ports_.erase(it);
    return false;
}

void UnitLedger::finished(const QString& port)
{
    const auto it = ports_.find(port);
    if (it == ports_.end() || it->second.state != State::Running)
        return;
    // If node B appears while A runs, seen() marks A gone, this erases the entry, and the next
    // seen() with B returns true.
    if (it->second.gone)
        ports_.erase(it);
    else
        it->second.state = State::Done;
}

void UnitLedger::notStarted(const QString& port)
{
    const auto it = ports_.find(port);
    if (it != ports_.end() && it->second.state == State::Running)
        ports_.erase(it);
}

UnitLedger::State UnitLedger::state(const QString& port) const
{
    const auto it = ports_.find(port);
    return it == ports_.end() ? State::Empty : it->second.state;
}

bool UnitLedger::unplugged(const QString& port) const
{
    const auto it = ports_.find(port);
    return it != ports_.end() && it->second.state == State::Running && it->second.gone;
}

std::vector<QString> UnitLedger::ports() const
{
    std::vector<QString> known;
    for (const auto& [port, entry] : ports_)
        known.push_back(port);
    return known;
}

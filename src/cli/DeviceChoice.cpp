// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "DeviceChoice.h"

#include <algorithm>
#include <tuple>

namespace {

bool samePlace(const HidDeviceInfo& a, const HidDeviceInfo& b)
{
    // The path decides, since several devices can share one serial.
    return a.path == b.path;
}

// Output and parallel runs follow the sockets on the bench, not the order of discovery.
void sortByPort(std::vector<HidDeviceInfo>& devices)
{
    // Ports compare as text, so "1-10" comes before "1-2"; serial and then path break ties and
    // keep the order the same from run to run.
    std::sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
        return std::tie(a.port, a.serial, a.path) < std::tie(b.port, b.serial, b.path);
    });
}

} // namespace

// Works on its own copy of the list, which it can sort freely. Every refusal leaves `chosen`
// empty.
DeviceChoice chooseDevices(std::vector<HidDeviceInfo> bootloaders, const StationOptions& o)
{
    sortByPort(bootloaders);
    DeviceChoice choice;
    const bool listing = o.command == Command::List;
    const bool named = !o.serials.isEmpty() || !o.ports.isEmpty();

    if (!named) {
        choice.chosen = bootloaders;
        if (bootloaders.empty() && !listing) {
            choice.status = DeviceChoice::Status::NonePresent;
        } else if (bootloaders.size() > 1 && !o.all && !listing) {
            choice.status = DeviceChoice::Status::SeveralNotChosen;
        } else {
            // The list command also gets here with no device present: Chosen with an empty list is
            // a valid answer for it.
            choice.status = DeviceChoice::Status::Chosen;
        }
    } else {
        // A device named by both its port and its serial is taken once, so --count counts it once.
        auto take = [&](const HidDeviceInfo& device) {
            if (std::none_of(choice.chosen.begin(), choice.chosen.end(),
                             [&](const auto& c) { return samePlace(c, device); }))
                choice.chosen.push_back(device);
        };
        auto name = [&](const QStringList& values, QString HidDeviceInfo::*field,
                        const QString& option) {
            for (const QString& value : values) {
                std::vector<const HidDeviceInfo*> matches;
                for (const HidDeviceInfo& device : bootloaders) {
                    if (device.*field == value)
                        matches.push_back(&device);
                }
                if (matches.empty())
                    choice.missing << option + u' ' + value;
                else if (matches.size() > 1 && !o.all && !listing)
                    choice.ambiguous << value;
                // Ambiguous matches are taken too; the final clear drops them again.
                for (const HidDeviceInfo* device : matches)
                    take(*device);
            }
        };
        name(o.ports, &HidDeviceInfo::port, QStringLiteral("--port"));
        name(o.serials, &HidDeviceInfo::serial, QStringLiteral("--serial"));
        choice.ambiguous.removeDuplicates();
        // Devices were collected in the order of the options, ports before serials, so they are
        // sorted again.
        sortByPort(choice.chosen);
        // Missing outranks Ambiguous, so worthWaiting() stays true while any named device is
        // absent.
        if (!choice.missing.isEmpty())
            choice.status = DeviceChoice::Status::Missing;
        else if (!choice.ambiguous.isEmpty())
            choice.status = DeviceChoice::Status::Ambiguous;
        else
            choice.status = DeviceChoice::Status::Chosen;
    }

    // The count is a minimum: with --count 3, two devices give TooFew and `found` 2, while four
    // pass.
    if (choice.status == DeviceChoice::Status::Chosen && o.count &&
        int(choice.chosen.size()) < *o.count) {
        choice.status = DeviceChoice::Status::TooFew;
        choice.found = int(choice.chosen.size());
    }
    // Must come after `found` is set, which reads the size of the list.
    if (choice.status != DeviceChoice::Status::Chosen)
        choice.chosen.clear();
    return choice;
}

// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Which of the bootloaders present the command works on. Never a guess: with several present
// and none named, or a serial that several devices share, the choice is refused.

#include "HidBackend.h"
#include "StationOptions.h"

#include <vector>

struct DeviceChoice
{
    enum class Status {
        Chosen,            // `chosen` holds the devices
        NonePresent,       // no bootloader at all
        SeveralNotChosen,  // several present, none named, no --all
        Missing,           // a named serial or port is not there (`missing`)
        Ambiguous,         // a serial names several devices and --all is not given (`ambiguous`)
        TooFew,            // --all --count N: fewer than N there
    };
    Status status = Status::NonePresent;
    std::vector<HidDeviceInfo> chosen;
    QStringList missing;   // "--serial KX312", "--port 1-1.2"
    QStringList ambiguous; // the serials
    int found = 0;         // TooFew: how many there are

    // Waiting longer can change the answer (the device may still be plugged in).
    bool worthWaiting() const
    {
        return status == Status::NonePresent || status == Status::Missing ||
               status == Status::TooFew;
    }
};

// `bootloaders`: every bootloader present. The list command takes every device that matches
// the options, however many; the others need the choice to be unambiguous.
DeviceChoice chooseDevices(std::vector<HidDeviceInfo> bootloaders, const StationOptions& options);

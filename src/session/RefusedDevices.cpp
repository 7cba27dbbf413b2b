// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "RefusedDevices.h"

RefusedDevices::RefusedDevices(HidCtl& controller, QObject* parent)
    : QObject(parent), controller_(controller)
{
    timer_.setSingleShot(true);
    // A grace's last look must come after the grace, not a coarse timer's slack before it.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        emit due();
        if (!wanted_ || wanted_())
            controller_.lookAgain();
        emit retried();
    });
}

void RefusedDevices::forget(HidDevice& device)
{
    controller_.forget(&device);
}

void RefusedDevices::retryIn(std::chrono::milliseconds delay, std::function<bool()> wanted)
{
    wanted_ = std::move(wanted);
    delay = std::max(delay, std::chrono::milliseconds(0));
    if (timer_.isActive() && timer_.remainingTimeAsDuration() <= delay)
        return;
    timer_.start(delay);
}

// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The controller's side of a device that could not be taken: forgotten, so that the next
// notice lists it as new and it is tried again, and looked at again on a timer for the
// changes no notice announces (another program letting go of it, permissions set late).
// Lives on the controller's thread.

#include "HidCtl.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class RefusedDevices : public QObject
{
    Q_OBJECT
public:
    explicit RefusedDevices(HidCtl& controller, QObject* parent = nullptr);

    // Drops the device from the controller's list. A refused device given back but still
    // listed would wait for some unrelated device to come or go before it is tried again.
    void forget(HidDevice& device);
    // Looks at the device list again in `delay`, or at the look already due if that comes
    // sooner: raises due(), looks (unless `wanted` says no at that time), raises retried().
    void retryIn(std::chrono::milliseconds delay, std::function<bool()> wanted = {});
    void stop() { timer_.stop(); }
    bool retryPending() const { return timer_.isActive(); }

signals:
    void due();
    void retried();

private:
    HidCtl& controller_;
    QTimer timer_;
    std::function<bool()> wanted_;
};

// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The HID device controller: keeps the list of present HID devices, raises deviceChange when
// it changes, and hands devices out (reserve) and takes them back (release).

#include "HidDevice.h"

#include <QObject>

#include <memory>
#include <vector>

class HidCtl : public QObject
{
    Q_OBJECT
public:
    // Posts itself one change notice, so the first deviceChange runs once the event loop does.
    explicit HidCtl(HidBackend& backend, QObject* parent = nullptr);
    ~HidCtl() override;

    // The first listed present device that is not reserved yet, now reserved; or nullptr.
    HidDevice* reserveNext();
    // Reserves this present, unreserved device; false otherwise. A device reserved this way
    // stays listed, also once it is gone, until it is released: its user's pointer stays
    // good however the user's thread and this one interleave.
    bool reserve(HidDevice* device);
    // The present devices, for listing.
    std::vector<const HidDevice*> devices() const;
    // Stops its report delivery, closes it and makes it available again (or discards it if it
    // has been unplugged).
    void release(HidDevice* device);
    // Closes it and drops it from the list, so that the next notice finds it as a new device.
    void forget(HidDevice* device);
    // Looks at the device list as on a system notice: for changes no notice announces.
    void lookAgain() { onNotice(false); }

    std::size_t deviceCount() const { return devices_.size(); }

signals:
    void deviceChange();
    // A reserved device has gone; its handles are closed already. Raised before the
    // deviceChange of the same notice, so a front end that drives several devices can let
    // go of just that one.
    void deviceRemoved(HidDevice* device);

private:
    // A device and the controller's record of it, kept together.
    struct Listed;
    void onNotice(bool force);
    // Returns whether the list changed; reserved devices that went are added to `removed`.
    bool refreshList(std::vector<HidDevice*>& removed);
    Listed* find(const HidDevice* device);

    HidBackend& backend_;
    std::vector<std::unique_ptr<Listed>> devices_;
    // The first look at the list is announced even when it finds nothing new; once a notice
    // has been announced, that first look has nothing left to add.
    bool announced_ = false;
};

// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "HidCtl.h"

#include <QMetaObject>

#include <algorithm>

// Keeps a list of HID devices in step with the backend and lends each to one holder at a time. A
// backend notice rereads the list, and deviceChange goes out if that changed it, or once at the
// start regardless. Users take devices with reserve or reserveNext and give them back with release
// or forget, both of which close the device.
struct HidCtl::Listed
{
    Listed(HidBackend& backend, HidDeviceInfo info) : device(backend, std::move(info), &listing)
    {
    }

    DeviceListing listing; // before the device, which shows it
    HidDevice device;
};

HidCtl::HidCtl(HidBackend& backend, QObject* parent) : QObject(parent), backend_(backend)
{
    connect(&backend_, &HidBackend::devicesChanged, this, [this] { onNotice(false); });
    // Queued, so that whoever creates the controller can connect to its signals before the first
    // look.
    QMetaObject::invokeMethod(this, [this] { onNotice(true); }, Qt::QueuedConnection);
}

HidCtl::~HidCtl()
{
    for (auto& listed : devices_)
        listed->device.close();
}

void HidCtl::onNotice(bool force)
{
    std::vector<HidDevice*> removed;
    const bool changed = refreshList(removed);
    for (HidDevice* device : removed)
        emit deviceRemoved(device);
    // The forced first look announces even an empty list, unless an earlier notice has already
    // announced one.
    if (!changed && (!force || announced_))
        return;
    announced_ = true;
    emit deviceChange();
}

bool HidCtl::refreshList(std::vector<HidDevice*>& removed)
{
    const std::vector<HidDeviceInfo> present = backend_.enumerate();
    auto isPresent = [&](const HidDevice& d) {
        return std::any_of(present.begin(), present.end(),
                           [&](const HidDeviceInfo& i) { return i.sameNodeAs(d.info()); });
    };
    bool changed = false;
    for (auto it = devices_.begin(); it != devices_.end();) {
        DeviceListing& listing = (*it)->listing;
        HidDevice& device = (*it)->device;
        // A replug under the same path with a new appearance, say 5 and then 6, fails this test:
        // the old entry goes and the loop below adds a new one.
        if (listing.present && !isPresent(device)) {
            listing.present = false;
            changed = true;
            if (listing.reserved) {
                // Its user may still be using it: it stays listed until released. Its handles
                // close now, also when its user's thread is writing to it at this moment.
                listing.held = listing.held || device.isOpen();
                device.close();
                removed.push_back(&device);
            }
        }
        // A device that is gone is forgotten unless the program still holds it; devices
        // that were only looked at would otherwise pile up over many plugs.
        if (!listing.present && (!listing.reserved || !listing.held)) {
            it = devices_.erase(it);
        } else {
            ++it;
        }
    }
    for (const HidDeviceInfo& info : present) {
        const bool listed = std::any_of(devices_.begin(), devices_.end(), [&](const auto& d) {
            return d->listing.present && d->device.info().sameNodeAs(info);
        });
        if (!listed) {
            // Each entry has its own allocation, so pointers handed out, and the device's pointer
            // to its listing, survive growth of the vector.
            devices_.push_back(std::make_unique<Listed>(backend_, info));
            changed = true;
        }
    }
    return changed;
}

HidCtl::Listed* HidCtl::find(const HidDevice* device)
{
    const auto it = std::find_if(devices_.begin(), devices_.end(),
                                 [&](const auto& d) { return &d->device == device; });
    return it == devices_.end() ? nullptr : it->get();
}

bool HidCtl::reserve(HidDevice* device)
{
    Listed* listed = find(device);
    if (!listed || !listed->listing.present || listed->listing.reserved)
        return false;
    listed->listing.reserved = true;
    // Keeps the entry listed after an unplug until release, even if the device was never opened.
    listed->listing.held = true;
    return true;
}

std::vector<const HidDevice*> HidCtl::devices() const
{
    std::vector<const HidDevice*> present;
    for (const auto& listed : devices_) {
        if (listed->listing.present)
            present.push_back(&listed->device);
    }
    return present;
}

// The reservation stays after the call, so repeated calls walk the list and end with null; a
// device not given back is passed over by later scans too.
HidDevice* HidCtl::reserveNext()
{
    for (auto& listed : devices_) {
        if (listed->listing.present && !listed->listing.reserved) {
            listed->listing.reserved = true;
            return &listed->device;
        }
    }
    return nullptr;
}

// Drops the entry even while the device is plugged in, so the next refresh finds its node unlisted
// and reports a change. The pointer is invalid afterwards.
void HidCtl::forget(HidDevice* device)
{
    Listed* listed = find(device);
    if (!listed)
        return;
    listed->device.close();
    std::erase_if(devices_, [&](const auto& d) { return d.get() == listed; });
}

void HidCtl::release(HidDevice* device)
{
    Listed* listed = find(device);
    if (!listed)
        return;
    listed->device.close();
    listed->listing.reserved = false;
    listed->listing.held = false;
    // A device still present stays listed and can be reserved again; one already gone is destroyed
    // here.
    if (!listed->listing.present)
        std::erase_if(devices_, [&](const auto& d) { return d.get() == listed; });
}

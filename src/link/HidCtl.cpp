#include "HidCtl.h"

#include <QMetaObject>

#include <algorithm>

HidCtl::HidCtl(HidBackend& backend, QObject* parent) : QObject(parent), backend_(backend)
{
    connect(&backend_, &HidBackend::devicesChanged, this, [this] { onNotice(false); });
    QMetaObject::invokeMethod(this, [this] { onNotice(true); }, Qt::QueuedConnection);
}

HidCtl::~HidCtl()
{
    for (auto& device : devices_)
        device->close();
}

void HidCtl::onNotice(bool force)
{
    std::vector<HidDevice*> removed;
    const bool changed = refreshList(removed);
    for (HidDevice* device : removed)
        emit deviceRemoved(device);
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
        HidDevice& device = **it;
        if (device.present_ && !isPresent(device)) {
            device.present_ = false;
            changed = true;
            if (device.reserved_) {
                // Its user may still be using it: it stays listed until released. Its handles
                // close now, also when its user's thread is writing to it at this moment.
                device.held_ = device.held_ || device.isOpen();
                device.close();
                removed.push_back(&device);
            }
        }
        // A device that is gone is forgotten unless the program still holds it; devices
        // that were only looked at would otherwise pile up over many plugs.
        if (!device.present_ && (!device.reserved_ || !device.held_)) {
            it = devices_.erase(it);
        } else {
            ++it;
        }
    }
    for (const HidDeviceInfo& info : present) {
        const bool listed = std::any_of(devices_.begin(), devices_.end(), [&](const auto& d) {
            return d->present_ && d->info().sameNodeAs(info);
        });
        if (!listed) {
            devices_.push_back(std::make_unique<HidDevice>(backend_, info));
            changed = true;
        }
    }
    return changed;
}

bool HidCtl::reserve(HidDevice* device)
{
    const bool listed = std::any_of(devices_.begin(), devices_.end(),
                                    [&](const auto& d) { return d.get() == device; });
    if (!listed || !device->present_ || device->reserved_)
        return false;
    device->reserved_ = true;
    device->held_ = true;
    return true;
}

std::vector<const HidDevice*> HidCtl::devices() const
{
    std::vector<const HidDevice*> present;
    for (const auto& device : devices_) {
        if (device->present_)
            present.push_back(device.get());
    }
    return present;
}

HidDevice* HidCtl::reserveNext()
{
    for (auto& device : devices_) {
        if (device->present_ && !device->reserved_) {
            device->reserved_ = true;
            return device.get();
        }
    }
    return nullptr;
}

void HidCtl::forget(HidDevice* device)
{
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const auto& d) { return d.get() == device; });
    if (it == devices_.end())
        return;
    device->close();
    devices_.erase(it);
}

void HidCtl::release(HidDevice* device)
{
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const auto& d) { return d.get() == device; });
    if (it == devices_.end())
        return;
    device->close();
    device->reserved_ = false;
    device->held_ = false;
    if (!device->present_)
        devices_.erase(it);
}

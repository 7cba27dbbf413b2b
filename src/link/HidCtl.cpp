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
    // A notice that comes while the event is being handled is dropped, not queued.
    if (handling_)
        return;
    const bool changed = refreshList();
    if (!changed && !force)
        return;
    handling_ = true;
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{handling_};
    emit deviceChange();
}

bool HidCtl::refreshList()
{
    const std::vector<HidDeviceInfo> present = backend_.enumerate();
    auto isPresent = [&](const HidDevice& d) {
        return std::any_of(present.begin(), present.end(),
                           [&](const HidDeviceInfo& i) { return i.path == d.info().path; });
    };
    bool changed = false;
    for (auto it = devices_.begin(); it != devices_.end();) {
        HidDevice& device = **it;
        if (device.present_ && !isPresent(device)) {
            device.present_ = false;
            changed = true;
        }
        if (!device.present_ && !device.reserved_) {
            it = devices_.erase(it);
        } else {
            ++it;
        }
    }
    for (const HidDeviceInfo& info : present) {
        const bool listed = std::any_of(devices_.begin(), devices_.end(), [&](const auto& d) {
            return d->present_ && d->info().path == info.path;
        });
        if (!listed) {
            devices_.push_back(std::make_unique<HidDevice>(backend_, info));
            changed = true;
        }
    }
    return changed;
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

void HidCtl::release(HidDevice* device)
{
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const auto& d) { return d.get() == device; });
    if (it == devices_.end())
        return;
    device->close();
    device->reserved_ = false;
    if (!device->present_)
        devices_.erase(it);
}

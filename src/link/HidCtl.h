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
    // Stops its read thread, closes it and makes it available again (or discards it if it
    // has been unplugged).
    void release(HidDevice* device);
    // Closes it and drops it from the list, so that the next notice finds it as a new device.
    void forget(HidDevice* device);
    // Looks at the device list as on a system notice: for changes no notice announces.
    void lookAgain() { onNotice(false); }

    std::size_t deviceCount() const { return devices_.size(); }

signals:
    void deviceChange();

private:
    void onNotice(bool force);
    bool refreshList();

    HidBackend& backend_;
    std::vector<std::unique_ptr<HidDevice>> devices_;
    bool handling_ = false;
    bool missedNotice_ = false;
};

#pragma once
// A pass-through HID backend that notes when the last input report left a connection's
// read(), i.e. the moment the read thread holds it. The benchmark compares that with the
// moment DeviceData starts on the main thread to measure the hand-off between the two.
// The cost per report is one clock read and one atomic store, paid alike by every run.

#include "HidBackend.h"

#include <atomic>
#include <cstdint>

class StampingBackend : public HidBackend
{
    Q_OBJECT
public:
    explicit StampingBackend(HidBackend& inner, QObject* parent = nullptr);

    std::vector<HidDeviceInfo> enumerate() override { return inner_.enumerate(); }
    OpenResult open(const QString& path) override;

    // Steady-clock nanoseconds at which the last input report was handed out of read().
    std::int64_t lastReportNs() const { return lastReportNs_.load(std::memory_order_acquire); }

private:
    HidBackend& inner_;
    std::atomic<std::int64_t> lastReportNs_{0};
};

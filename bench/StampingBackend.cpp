/*
 * Wraps the connections that another HID backend opens, so that the moment an input report leaves
 * read() is recorded. open() moves the inner connection into a wrapper that forwards every call,
 * and its read() stores the time in an atomic owned by the backend. All connections share that one
 * stamp, so the backend must outlive them and the latest report on any of them wins.
 */
#include "StampingBackend.h"

#include "Measure.h"

namespace {

class StampingConnection : public HidConnection
{
public:
    StampingConnection(std::unique_ptr<HidConnection> inner, std::atomic<std::int64_t>& stamp)
        : inner_(std::move(inner)), stamp_(stamp)
    {
    }
    ReportLengths reportLengths() const override { return inner_->reportLengths(); }
    bool setInputBufferCount(int count) override { return inner_->setInputBufferCount(count); }
    int write(std::span<const std::uint8_t> report) override { return inner_->write(report); }
    ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override
    {
        const ReadResult result = inner_->read(buffer, timeout);
        // Any other status leaves the previous stamp standing. The release store pairs with the
        // acquire load in lastReportNs().
        if (result.status == ReadResult::Status::Report)
            stamp_.store(bench::nowNs(), std::memory_order_release);
        return result;
    }
    int readyDescriptor() const override { return inner_->readyDescriptor(); }

private:
    std::unique_ptr<HidConnection> inner_;
    std::atomic<std::int64_t>& stamp_;
};

} // namespace

StampingBackend::StampingBackend(HidBackend& inner, QObject* parent)
    : HidBackend(parent), inner_(inner)
{
    // Signal to signal, so listeners of the wrapper hear of the inner backend's changes.
    connect(&inner_, &HidBackend::devicesChanged, this, &HidBackend::devicesChanged);
}

OpenResult StampingBackend::open(const QString& path)
{
    OpenResult result = inner_.open(path);
    if (auto* connection = std::get_if<std::unique_ptr<HidConnection>>(&result))
        return std::make_unique<StampingConnection>(std::move(*connection), lastReportNs_);
    // Reached when the inner backend gave no connection; its answer is passed on unchanged.
    return result;
}

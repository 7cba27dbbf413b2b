// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Sessions without any window: the virtual bootloader, the real controller and device code,
// a short reply timeout, and an observer that writes down what a run tells it.

#include "DeviceSession.h"
#include "HidCtl.h"
#include "VirtualHidBackend.h"

#include <QStringList>

#include <functional>
#include <memory>

// Every event of a run as a line ("start Write 900 Report", "advance Write 60",
// "end Write Done"); `onAdvance` lets a test act in the middle of a stage.
class RecordingObserver : public ProgressObserver
{
public:
    void stageStarted(Stage stage, std::uint64_t count, ProgressUnit unit) override;
    void advanced(Stage stage, std::uint64_t bytesDone) override;
    void stageEnded(Stage stage, StageEnd how) override;

    // The lines without the advances, which a long stage has thousands of.
    QStringList stages() const;
    int advances(Stage stage) const;

    QStringList events;
    std::function<void(Stage stage, std::uint64_t bytesDone)> onAdvance;
};

QString stageName(Stage stage);
QString stageEndName(StageEnd how);
const char* outcomeName(Outcome outcome);
const char* refusalName(Refusal refusal);

class SessionRig
{
public:
    static constexpr std::chrono::milliseconds kShortTimeout{300};

    SessionRig();

    // Plugs a bootloader in and waits until the controller lists it.
    std::shared_ptr<VirtualDevice> plug(VirtualDeviceConfig config = {});
    static VirtualDeviceConfig bootloader(std::uint32_t imageStart, std::uint32_t readLength,
                                          std::uint32_t verifyEnd);
    // The controller's device for a virtual one, reserved for the caller.
    HidDevice* reserve(const VirtualDevice& device);
    // A session on that device, on this thread, attached (or not: see attach's result).
    std::unique_ptr<DeviceSession> session(HidDevice* device,
                                           std::chrono::milliseconds timeout = kShortTimeout);
    // Plug, reserve, open a session and ask for the device values; null when not answered.
    std::unique_ptr<DeviceSession> attach(const std::shared_ptr<VirtualDevice>& device);

    // Releases the session and gives the device back to the controller, in that order.
    void releaseAll(DeviceSession& session);

    VirtualHidBackend backend;
    HidCtl controller{backend};
};

// A deterministic image of `size` bytes.
std::vector<std::uint8_t> patternImage(std::size_t size, unsigned seed = 1);
// The read reports the device was sent: (offset, count) pairs, in order.
std::vector<std::pair<int, int>> readRequests(const VirtualDevice& device);
int countCommand(const VirtualDevice& device, protocol::CommandCode code);

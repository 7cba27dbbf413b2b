// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The three kinds of run the lab benchmark compares, all against the one bootloader that
// zelmora-gadget plays through the kernel's USB and HID stack, with the same image and the
// same 2,187 reports (one erase, the image written and read back in 60-byte chunks):
//   bare     hidapi alone, write then read, on this thread;
//   window   the real window over HidrawBackend and HidCtl (offscreen, or on the display
//            Qt is given): the program button;
//   session  a DeviceSession without a window on a thread of its own with its own event loop,
//            as the command-line station runs one.
// Each run opens the device afresh and lets it go at its end, so the kinds do not meet on the
// node; only the run itself is timed. A run that did not verify ends the benchmark.

#include "LabGadget.h"
#include "Measure.h"
#include "ThreadTally.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace labbench {

struct RunFigures
{
    double wallS = 0;
    double cpuS = 0; // the whole process's
    long voluntarySwitches = 0;
    long involuntarySwitches = 0;
    // Pictures of the progress bar (window runs).
    int barPictures = 0;
    // Where the wall time went, in ms (window and session runs; not the bare loop).
    std::vector<std::pair<double, std::string>> stages;
    // Which threads did the work.
    std::vector<ThreadUse> threads;
};

class LabRuns
{
public:
    // Plugs the gadget's bootloader in with device values that cover `imageSize` bytes from
    // position 0, and waits for its hidraw node. `workDir` holds the image file and the
    // device's memory dumps.
    LabRuns(Gadget& gadget, std::size_t imageSize, const QString& workDir);

    std::size_t reportsPerRun() const;
    std::size_t imageSize() const { return std::size_t(image_.size()); }
    const QString& node() const { return node_; }

    RunFigures bare();
    RunFigures window();
    RunFigures session();

private:
    std::span<const std::uint8_t> imageBytes() const;
    // Before a run: the device's memory filled with something other than the image and
    // erased memory, the trail of its commands cleared.
    void prepareDevice();
    // After a run: exactly the run's reports reached the device, and its memory holds the image.
    void checkDevice(const char* kind);

    Gadget& gadget_;
    QByteArray image_;
    QString imagePath_;
    QString dumpPath_;
    QString node_;
    QString expectedTrail_;
};

} // namespace labbench

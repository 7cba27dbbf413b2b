// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The station in-process over the virtual bootloader: the real command-line parser, the real
// Station with its terminal output (plain lines) and its JSON Lines, each captured in memory,
// and a short reply timeout.

#include "AutoStation.h"
#include "CommandLine.h"
#include "HumanOutput.h"
#include "JsonOutput.h"
#include "Station.h"
#include "VirtualHidBackend.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <set>

// Everything one run of a command said and did.
struct StationRun
{
    ExitCode code = ExitCode::Usage;
    QString usage;            // the parser's text, when the line was refused
    QList<QJsonObject> json;  // every JSON line, in order
    QStringList jsonErrors;   // lines that did not parse
    QString out;              // standard output, apart from JSON
    QString err;              // standard error
    RunSummary summary;

    QList<QJsonObject> events(const QString& event) const;
    // The result line of the device on this port.
    QJsonObject result(const QString& port) const;
    QJsonObject summaryLine() const;
};

// Writes to a memory buffer through a FILE*, as the outputs write to stdout and stderr.
class MemoryStream
{
public:
    MemoryStream();
    ~MemoryStream();
    std::FILE* file() const { return file_; }
    QString text();

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

class StationRig
{
public:
    static constexpr std::chrono::milliseconds kTimeout{300};
    static constexpr std::uint32_t kImageStart = 2048;
    static constexpr std::uint32_t kMemory = 2048 + 6000; // 100 writes, 135 reads

    StationRig();

    // A bootloader with the rig's values on this port.
    std::shared_ptr<VirtualDevice> plug(const QString& port, const QString& serial = "KX312",
                                        std::function<void(VirtualDeviceConfig&)> adjust = {});
    QString writeFile(const QString& name, const QByteArray& bytes);
    QString path(const QString& name) const { return dir.filePath(name); }

    // Runs `line` (the arguments after the program's name, split at blanks; "%1" is the
    // rig's folder). `setUp` may add outputs or timers to the station before it runs.
    StationRun run(const QString& line, const std::function<void(Station&)>& setUp = {});

    // Runs `line` in automatic mode (it must contain --auto). `setUp` may add outputs (a
    // PlugSchedule) before it runs. A run still going after kAutoLimit is stopped with SIGTERM
    // and flagged in `usage`: the test failed to end it.
    static constexpr std::chrono::seconds kAutoLimit{30};
    StationRun runAuto(const QString& line, const std::function<void(AutoStation&)>& setUp = {});

    // Another program opens the device on this port and keeps it (its advisory lock).
    void holdElsewhere(const QString& port);

    // A device plug() plugged in, by port; nullptr when there is none.
    VirtualDevice* device(const QString& port) const;

    // `line` as the program would parse it ("%1": the rig's folder).
    ParsedCommandLine parseLine(const QString& line) const;
    // Each line of `text` into run.json, or into run.jsonErrors when it is not a JSON object.
    static void readJsonLines(const QString& text, StationRun& run);

    QTemporaryDir dir;
    VirtualHidBackend backend;
    std::map<QString, std::shared_ptr<VirtualDevice>> plugged;
    std::vector<std::unique_ptr<HidConnection>> heldElsewhere;
    HidCtl controller{backend};
};

// Automatic mode's bench: plugs, unplugs and notices per port, each step taken once what the
// station has said so far allows it (results so far, a stage reached on a port), so that a
// case reads as a line's day and never depends on how fast the machine is.
class PlugSchedule : public StationOutput
{
public:
    PlugSchedule(StationRig& rig, AutoStation& station) : rig_(rig), station_(station) {}

    // Steps, in order.
    PlugSchedule& plug(const QString& port, const QString& serial = QStringLiteral("KX312"),
                       std::function<void(VirtualDeviceConfig&)> adjust = {});
    PlugSchedule& unplug(const QString& port);
    // The same device plugged into its port again: a new node.
    PlugSchedule& replug(const QString& port);
    // Unplugged and plugged in again before the station looks: the node it had, as hidraw
    // hands the lowest free number out again.
    PlugSchedule& replugOnSameNode(const QString& port);
    // A notice with nothing plugged or unplugged (udev's "change", e.g. udevadm trigger).
    PlugSchedule& change();
    PlugSchedule& act(std::function<void(StationRig&)> action);
    PlugSchedule& signal(int signalNumber);
    // Waits: until this many results in all; until the unit on `port` reports progress in
    // `stage`; a pause, for the station to see notices that lead to nothing.
    PlugSchedule& results(int count);
    PlugSchedule& atStage(const QString& port, Stage stage);
    PlugSchedule& pause(std::chrono::milliseconds time);

    bool done() const { return next_ >= steps_.size(); }

    void autoStarted(const std::vector<DeviceLabel>&) override { advance(); }
    void progressed(const DeviceLabel& unit, Stage stage, std::uint64_t) override;
    void deviceFinished(const DeviceOutcome&) override;

private:
    struct Step
    {
        std::function<void()> action;                // or a wait:
        std::function<bool()> ready;                 // true once it may go on
        std::chrono::milliseconds pause{0};
    };
    void advance();

    StationRig& rig_;
    AutoStation& station_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    bool advancing_ = false;
    int results_ = 0;
    std::set<std::pair<QString, Stage>> reached_;
};

// A deterministic image of `size` bytes.
QByteArray patternImage(std::size_t size, unsigned seed = 1);

// How many reports with this command a device accepted.
int reportsWith(const VirtualDevice& device, protocol::CommandCode command);
// Every report the device accepted was one of `allowed`.
bool onlyReports(const VirtualDevice& device,
                 std::initializer_list<protocol::CommandCode> allowed);

#pragma once
// The station in-process over the virtual bootloader: the real command-line parser, the real
// Station with its terminal output (plain lines) and its JSON Lines, each captured in memory,
// and a short reply timeout.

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

    // Another program opens the device on this port and keeps it (its advisory lock).
    void holdElsewhere(const QString& port);

    // A device plug() plugged in, by port; nullptr when there is none.
    VirtualDevice* device(const QString& port) const;

    QTemporaryDir dir;
    VirtualHidBackend backend;
    std::map<QString, std::shared_ptr<VirtualDevice>> plugged;
    std::vector<std::unique_ptr<HidConnection>> heldElsewhere;
    HidCtl controller{backend};
};

// A deterministic image of `size` bytes.
QByteArray patternImage(std::size_t size, unsigned seed = 1);

// How many reports with this command a device accepted.
int reportsWith(const VirtualDevice& device, protocol::CommandCode command);
// Every report the device accepted was one of `allowed`.
bool onlyReports(const VirtualDevice& device,
                 std::initializer_list<protocol::CommandCode> allowed);

// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The device side of the lab: the bootloader played on a USB HID gadget, so that the program
// under test meets it through the kernel's real USB and HID stack. The device's behaviour is
// BootloaderCore's, the same the virtual backend plays; only the transport differs. A
// keyboard gadget on a second controller stands for any other HID device.
//
// The lab's scenarios run as an ordinary user and steer this program (which must be root to
// use configfs) through a Unix socket, one command per line, one answer line each:
//   plug [IMAGESTART READLENGTH VERIFYEND]   plug the bootloader in (device values in decimal)
//   unplug                                   pull it out
//   fault unplug info|erase|write|read SKIP  on that command, after SKIP of them were
//                                            answered, pull the device out instead of answering
//   fault silent info|erase|write|read SKIP  the same, but ignore the report: no reply
//   fault clear                              no fault armed
//   fill BYTE                                set every flash byte (erase makes them 0xFF)
//   dump PATH                                write the flash (image positions) to PATH
//   trail [clear]                            the commands received: I, E, W, R, ? for others
//   status                                   bound, erase count, writes outside the flash,
//                                            replies nobody took
//   keyboard plug|unplug                     the second HID device
//   quit

#include "BootloaderCore.h"
#include "UsbGadget.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using protocol::CommandCode;

struct Options
{
    std::string socketPath = "/run/zelmora-lab/gadget.sock";
    std::string dumpPath; // the flash at exit
    std::string serial = "KX312";
    // The gadget's folder in configfs: a second program playing a second bootloader needs
    // another one.
    std::string gadgetName = "zelmora-bootloader";
    std::string bootloaderController = "dummy_udc.0";
    std::string keyboardController = "dummy_udc.1";
};

char commandLetter(std::uint8_t code)
{
    switch (static_cast<CommandCode>(code)) {
    case CommandCode::CMD_Info: return 'I';
    case CommandCode::CMD_Erase: return 'E';
    case CommandCode::CMD_Write: return 'W';
    case CommandCode::CMD_Read: return 'R';
    }
    return '?';
}

std::optional<std::uint8_t> commandCode(const std::string& name)
{
    static const std::map<std::string, CommandCode> codes{{"info", CommandCode::CMD_Info},
                                                           {"erase", CommandCode::CMD_Erase},
                                                           {"write", CommandCode::CMD_Write},
                                                           {"read", CommandCode::CMD_Read}};
    const auto found = codes.find(name);
    if (found == codes.end())
        return std::nullopt;
    return static_cast<std::uint8_t>(found->second);
}

class GadgetLab
{
public:
    explicit GadgetLab(Options options) : options_(std::move(options)) {}
    ~GadgetLab() { pullOut(); }

    // Runs until "quit" or SIGTERM/SIGINT.
    int run();

private:
    struct Client
    {
        int fd;
        std::string pending;
    };
    struct Fault
    {
        enum class Kind { Unplug, Silent } kind;
        std::uint8_t command;
        int skip;
    };

    void openSocket();
    void acceptClient();
    bool serveClient(Client& client); // false: the client has gone
    std::string execute(const std::string& line);
    void plugIn();
    void pullOut();
    void serveDevice();
    void dumpFlash(const std::string& path) const;

    Options options_;
    BootloaderCore core_{protocol::InfoValues{0, 0x10000, 0x10000}};
    std::unique_ptr<UsbGadget> bootloader_;
    std::unique_ptr<UsbGadget> keyboard_;
    int node_ = -1;
    int listener_ = -1;
    std::vector<Client> clients_;
    std::string trail_;
    std::optional<Fault> fault_;
    std::size_t droppedReplies_ = 0;
    bool quit_ = false;
};

void GadgetLab::openSocket()
{
    const std::string dir = options_.socketPath.substr(0, options_.socketPath.rfind('/'));
    if (!dir.empty())
        ::mkdir(dir.c_str(), 0755);
    ::unlink(options_.socketPath.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (options_.socketPath.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long");
    std::strcpy(address.sun_path, options_.socketPath.c_str());
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(listener_, 4) < 0)
        throw std::runtime_error(std::string("control socket: ") + std::strerror(errno));
    // The scenarios run as the lab's ordinary user.
    ::chmod(options_.socketPath.c_str(), 0666);
}

void GadgetLab::acceptClient()
{
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        clients_.push_back({fd, {}});
}

bool GadgetLab::serveClient(Client& client)
{
    char buffer[512];
    const ssize_t got = ::read(client.fd, buffer, sizeof buffer);
    if (got <= 0)
        return got < 0 && (errno == EINTR || errno == EAGAIN);
    client.pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t end;
    while ((end = client.pending.find('\n')) != std::string::npos) {
        const std::string line = client.pending.substr(0, end);
        client.pending.erase(0, end + 1);
        std::string answer;
        try {
            answer = execute(line);
        } catch (const std::exception& error) {
            answer = std::string("error ") + error.what();
        }
        answer += '\n';
        if (::send(client.fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0)
            return false;
    }
    return true;
}

std::string GadgetLab::execute(const std::string& line)
{
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "plug") {
        std::uint32_t start, length, end;
        if (words >> start >> length >> end)
            core_.setInfo({start, length, end});
        plugIn();
        return "ok";
    }
    if (command == "unplug") {
        pullOut();
        return "ok";
    }
    if (command == "fault") {
        std::string kind, name;
        int skip = 0;
        words >> kind >> name >> skip;
        if (kind == "clear") {
            fault_.reset();
            return "ok";
        }
        const auto code = commandCode(name);
        if ((kind != "unplug" && kind != "silent") || !code || skip < 0)
            return "error usage: fault unplug|silent info|erase|write|read SKIP | fault clear";
        fault_ = Fault{kind == "unplug" ? Fault::Kind::Unplug : Fault::Kind::Silent, *code, skip};
        return "ok";
    }
    if (command == "fill") {
        unsigned value = 0;
        if (!(words >> value) || value > 0xFF)
            return "error usage: fill BYTE";
        std::fill(core_.flash().begin(), core_.flash().end(), static_cast<std::uint8_t>(value));
        return "ok";
    }
    if (command == "dump") {
        std::string path;
        words >> path;
        if (path.empty())
            return "error usage: dump PATH";
        dumpFlash(path);
        return "ok";
    }
    if (command == "trail") {
        std::string what;
        words >> what;
        const std::string trail = trail_;
        if (what == "clear")
            trail_.clear();
        return "ok " + trail;
    }
    if (command == "status") {
        return "ok bound=" + std::to_string(bootloader_ && bootloader_->bound()) +
               " erases=" + std::to_string(core_.eraseCount()) +
               " outside=" + std::to_string(core_.outOfRangeWrites()) +
               " dropped=" + std::to_string(droppedReplies_);
    }
    if (command == "keyboard") {
        std::string what;
        words >> what;
        if (what == "plug") {
            if (!keyboard_)
                keyboard_ = std::make_unique<UsbGadget>(UsbGadgetConfig{
                    "lab-keyboard", 0x1209, 0x0002, "Lab", "Keyboard", "K1", 1, 1, 8,
                    keyboardReportDescriptor(), options_.keyboardController});
            keyboard_->bind();
            return "ok";
        }
        if (what == "unplug") {
            if (keyboard_)
                keyboard_->unbind();
            return "ok";
        }
        return "error usage: keyboard plug|unplug";
    }
    if (command == "quit") {
        quit_ = true;
        return "ok";
    }
    return "error unknown command: " + command;
}

void GadgetLab::plugIn()
{
    if (!bootloader_)
        bootloader_ = std::make_unique<UsbGadget>(UsbGadgetConfig{
            options_.gadgetName, 0x1209, 0x0001, "ZELMORA", "BOOTLOADER", options_.serial, 0, 0,
            static_cast<std::uint16_t>(protocol::kPayloadSize), bootloaderReportDescriptor(),
            options_.bootloaderController});
    if (bootloader_->bound())
        return;
    bootloader_->bind();
    try {
        node_ = bootloader_->openNode();
    } catch (...) {
        bootloader_->unbind();
        throw;
    }
}

void GadgetLab::pullOut()
{
    // The node goes first: the kernel takes the function's endpoints away on unbind.
    if (node_ >= 0)
        ::close(node_);
    node_ = -1;
    if (bootloader_)
        bootloader_->unbind();
}

void GadgetLab::serveDevice()
{
    // The gadget hands over output reports without a report ID byte, as the device sees
    // them on the wire; the core wants byte 0 to be the ID.
    protocol::Report report{};
    const ssize_t got = ::read(node_, report.data() + 1, protocol::kPayloadSize);
    if (got < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return;
        std::fprintf(stderr, "gadget: read: %s\n", std::strerror(errno));
        pullOut();
        return;
    }
    const std::uint8_t code = report[protocol::out::Command];
    trail_ += commandLetter(code);
    if (fault_ && fault_->command == code) {
        if (fault_->skip == 0) {
            const Fault::Kind kind = fault_->kind;
            fault_.reset();
            if (kind == Fault::Kind::Unplug)
                pullOut();
            return;
        }
        --fault_->skip;
    }
    const auto reply = core_.handle(report);
    if (!reply)
        return;
    // Nobody reading the device's input reports would otherwise block this program for good.
    if (::write(node_, reply->data(), reply->size()) != static_cast<ssize_t>(reply->size()))
        ++droppedReplies_;
}

void GadgetLab::dumpFlash(const std::string& path) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(core_.flash().data()),
              static_cast<std::streamsize>(core_.flash().size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
    ::chmod(path.c_str(), 0644);
}

int GadgetLab::run()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    static volatile std::sig_atomic_t stopRequested = 0;
    struct sigaction onStop{};
    onStop.sa_handler = [](int) { stopRequested = 1; };
    sigaction(SIGTERM, &onStop, nullptr);
    sigaction(SIGINT, &onStop, nullptr);
    sigset_t waitMask;
    sigemptyset(&waitMask);

    openSocket();
    std::printf("gadget: ready on %s\n", options_.socketPath.c_str());
    std::fflush(stdout);
    while (!quit_ && !stopRequested) {
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (const Client& client : clients_)
            fds.push_back({client.fd, POLLIN, 0});
        const int nodeFd = node_;
        if (nodeFd >= 0)
            fds.push_back({nodeFd, POLLIN, 0});
        if (::ppoll(fds.data(), fds.size(), nullptr, &waitMask) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        if (nodeFd >= 0 && nodeFd == node_ && (fds.back().revents & POLLIN))
            serveDevice();
        for (std::size_t i = clients_.size(); i-- > 0;) {
            if (fds[1 + i].revents & (POLLIN | POLLHUP | POLLERR)) {
                if (!serveClient(clients_[i])) {
                    ::close(clients_[i].fd);
                    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
        }
        if (fds[0].revents & POLLIN)
            acceptClient();
    }
    for (const Client& client : clients_)
        ::close(client.fd);
    clients_.clear();
    ::close(listener_);
    ::unlink(options_.socketPath.c_str());
    pullOut();
    if (!options_.dumpPath.empty())
        dumpFlash(options_.dumpPath);
    return 0;
}

void usage()
{
    std::fprintf(stderr, "usage: zelmora-gadget [--socket PATH] [--dump PATH] [--serial TEXT]\n"
                         "                      [--udc NAME] [--keyboard-udc NAME] [--name NAME]\n");
}

} // namespace

int main(int argc, char* argv[])
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        const std::string value = argv[++i];
        if (arg == "--socket")
            options.socketPath = value;
        else if (arg == "--dump")
            options.dumpPath = value;
        else if (arg == "--serial")
            options.serial = value;
        else if (arg == "--udc")
            options.bootloaderController = value;
        else if (arg == "--keyboard-udc")
            options.keyboardController = value;
        else if (arg == "--name")
            options.gadgetName = value;
        else {
            usage();
            return 2;
        }
    }
    try {
        GadgetLab lab(options);
        return lab.run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "gadget: %s\n", error.what());
        return 1;
    }
}

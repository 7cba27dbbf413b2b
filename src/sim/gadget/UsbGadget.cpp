// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "UsbGadget.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Reads errno right away, so callers must let nothing overwrite it between the failing call and
// this one.
std::runtime_error systemError(const std::string& what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Opens without O_CREAT, so a missing attribute is an error instead of a new plain file. The value
// goes out in a single write, and a partial one counts as failure.
void writeFile(const std::string& path, const void* data, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw systemError("open " + path);
    const ssize_t written = ::write(fd, data, size);
    // close() may overwrite errno, so the write's own error is kept here.
    const int error = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(size)) {
        // A short write sets no errno; EIO gives the message a reason.
        errno = written < 0 ? error : EIO;
        throw systemError("write " + path);
    }
}

void writeFile(const std::string& path, const std::string& text)
{
    writeFile(path, text.data(), text.size());
}

// One read of at most 256 bytes, enough for a short attribute; the result keeps the trailing
// newline.
std::string readFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw systemError("open " + path);
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got < 0)
        throw systemError("read " + path);
    return std::string(buffer, static_cast<std::size_t>(got));
}

void makeDir(const std::string& path)
{
    // A directory that already exists counts as success, so a tree left by an earlier run is
    // filled in again.
    if (::mkdir(path.c_str(), 0755) < 0 && errno != EEXIST)
        throw systemError("mkdir " + path);
}

std::string hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

} // namespace

// Builds the tree from the top down, since the kernel creates a directory's attribute files when
// the directory is made. root_ is built from config_.name after the move, which works because
// config_ is declared before root_.
UsbGadget::UsbGadget(UsbGadgetConfig config, std::string configfsRoot, std::string nodeDir)
    : config_(std::move(config)), root_(std::move(configfsRoot) + "/" + config_.name),
      nodeDir_(std::move(nodeDir))
{
    try {
        makeDir(root_);
        writeFile(path("idVendor"), hex(config_.vendorId));
        writeFile(path("idProduct"), hex(config_.productId));
        // Binary-coded decimal: 0x0100 is device release 1.00, 0x0200 below is USB 2.00.
        writeFile(path("bcdDevice"), hex(0x0100));
        writeFile(path("bcdUSB"), hex(0x0200));
        makeDir(path("strings/0x409"));
        writeFile(path("strings/0x409/manufacturer"), config_.manufacturer);
        writeFile(path("strings/0x409/product"), config_.product);
        writeFile(path("strings/0x409/serialnumber"), config_.serial);

        makeDir(path("functions/hid.usb0"));
        writeFile(path("functions/hid.usb0/subclass"), std::to_string(config_.subclass));
        writeFile(path("functions/hid.usb0/protocol"), std::to_string(config_.protocol));
        writeFile(path("functions/hid.usb0/report_length"), std::to_string(config_.reportLength));
        // The descriptor is binary and may hold zero bytes, so it goes by pointer and size.
        writeFile(path("functions/hid.usb0/report_desc"), config_.reportDescriptor.data(),
                  config_.reportDescriptor.size());

        makeDir(path("configs/c.1"));
        makeDir(path("configs/c.1/strings/0x409"));
        writeFile(path("configs/c.1/strings/0x409/configuration"), "HID");
        writeFile(path("configs/c.1/MaxPower"), "100");
        // The link puts the function into the configuration. It comes after the function's
        // attributes, which the kernel refuses to change once the function is linked.
        if (::symlink(path("functions/hid.usb0").c_str(), path("configs/c.1/hid.usb0").c_str()) < 0 &&
            errno != EEXIST)
            throw systemError("link the HID function");
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the partial tree
        // is taken down here.
        remove();
        throw;
    }
}

UsbGadget::~UsbGadget()
{
    remove();
}

std::string UsbGadget::path(const std::string& relative) const
{
    return root_ + "/" + relative;
}

void UsbGadget::bind()
{
    if (bound_)
        return;
    // If this write throws, bound_ stays false and bind() can be called again.
    writeFile(path("UDC"), config_.controller);
    bound_ = true;
}

void UsbGadget::unbind()
{
    if (!bound_)
        return;
    // Cleared before the write, so a failed unbind is not tried again by remove().
    bound_ = false;
    // A newline clears the controller name; an empty string would be a zero-byte write that
    // carries no value.
    writeFile(path("UDC"), "\n");
}

// Each call replaces the node and returns a new descriptor, which the caller must close.
int UsbGadget::openNode()
{
    // The function's device number is fixed when it is created; its character device only
    // answers while the gadget is bound. Our own node does not wait for udev to make one
    // (and must be on a file system that allows device nodes: /run does not).
    const std::string numbers = readFile(path("functions/hid.usb0/dev"));
    unsigned major = 0, minor = 0;
    // For example "236:0" gives major 236 and minor 0; the newline after it is ignored.
    if (std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2)
        throw std::runtime_error("unexpected device number " + numbers);
    const std::string node = nodeDir_ + "/" + config_.name + ".hidg";
    ::unlink(node.c_str());
    if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(major, minor)) < 0)
        throw systemError("mknod " + node);
    // Up to 51 tries with 50 pauses of 20 ms between them, so about one second before the open
    // error is thrown.
    for (int attempt = 0;; ++attempt) {
        const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (attempt == 50)
            throw systemError("open " + node);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Undoes the constructor in reverse: the link first, then children before parents, because
// configfs will not remove a directory still in use. Results are ignored, so it also works on a
// half-built tree.
void UsbGadget::remove() noexcept
{
    if (bound_) {
        try {
            // A failed unbind is swallowed so that the removals below still run.
            unbind();
        } catch (...) {
        }
    }
    ::unlink(path("configs/c.1/hid.usb0").c_str());
    ::rmdir(path("configs/c.1/strings/0x409").c_str());
    ::rmdir(path("configs/c.1").c_str());
    ::rmdir(path("functions/hid.usb0").c_str());
    ::rmdir(path("strings/0x409").c_str());
    ::rmdir(root_.c_str());
    ::unlink((nodeDir_ + "/" + config_.name + ".hidg").c_str());
}

std::vector<std::uint8_t> bootloaderReportDescriptor()
{
    // Each report is 64 fields of 8 bits, 64 bytes. The maximum 255 takes the two-byte form
    // because a single 0xFF would read as -1.
    return {
        0x06, 0x00, 0xFF, // Usage Page (vendor defined)
        0x09, 0x01,       // Usage (1)
        0xA1, 0x01,       // Collection (Application)
        0x09, 0x02,       //   Usage (2)
        0x15, 0x00,       //   Logical Minimum (0)
        0x26, 0xFF, 0x00, //   Logical Maximum (255)
        0x75, 0x08,       //   Report Size (8)
        0x95, 0x40,       //   Report Count (64)
        0x81, 0x02,       //   Input (Data, Variable, Absolute)
        0x09, 0x03,       //   Usage (3)
        0x15, 0x00,       //   Logical Minimum (0)
        0x26, 0xFF, 0x00, //   Logical Maximum (255)
        0x75, 0x08,       //   Report Size (8)
        0x95, 0x40,       //   Report Count (64)
        0x91, 0x02,       //   Output (Data, Variable, Absolute)
        0xC0,             // End Collection
    };
}

std::vector<std::uint8_t> keyboardReportDescriptor()
{
    // Input adds up to 8 modifier bits, 8 reserved bits and 6 x 8 key bits, 64 bits or 8 bytes;
    // output is 5 LED bits plus 3 of padding. The LEDs reuse the 0 to 1 logical range set for the
    // modifiers.
    return {
        0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,             // Generic Desktop, Keyboard, Application
        0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, // modifier keys
        0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, //   as 8 one-bit fields
        0x95, 0x01, 0x75, 0x08, 0x81, 0x03,             // reserved byte
        0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, // 5 LEDs
        0x29, 0x05, 0x91, 0x02,                         //   output
        0x95, 0x01, 0x75, 0x03, 0x91, 0x03,             // LED padding
        0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, // 6 key codes
        0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, //   input
        0xC0,
    };
}

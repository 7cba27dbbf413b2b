// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// One USB device made with the kernel's configfs gadget framework: a single HID function
// under one configuration, bound to a device controller (in the lab, dummy_hcd's, whose host
// side is in the same kernel). Binding is plugging the device in, unbinding is pulling it out.

#include <cstdint>
#include <string>
#include <vector>

struct UsbGadgetConfig
{
    std::string name; // the folder under usb_gadget
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::uint8_t subclass = 0;
    std::uint8_t protocol = 0;
    std::uint16_t reportLength = 0;
    std::vector<std::uint8_t> reportDescriptor;
    std::string controller; // e.g. dummy_udc.0
};

class UsbGadget
{
public:
    // Creates the gadget's configfs tree; throws std::runtime_error when the kernel refuses.
    UsbGadget(UsbGadgetConfig config, std::string configfsRoot = "/sys/kernel/config/usb_gadget",
              std::string nodeDir = "/dev");
    ~UsbGadget();
    UsbGadget(const UsbGadget&) = delete;
    UsbGadget& operator=(const UsbGadget&) = delete;

    void bind();
    void unbind();
    bool bound() const { return bound_; }

    // The device side's character device (what udev would call /dev/hidgN), opened
    // non-blocking: a reply nobody polls for must not stop the program. Valid while bound.
    int openNode();

    const UsbGadgetConfig& config() const { return config_; }

private:
    std::string path(const std::string& relative) const;
    void remove() noexcept;

    UsbGadgetConfig config_;
    std::string root_;
    std::string nodeDir_;
    bool bound_ = false;
};

// 64-byte input and output reports in a vendor-defined collection, no report IDs: the
// bootloader's interface.
std::vector<std::uint8_t> bootloaderReportDescriptor();
// A boot-protocol keyboard: 8-byte input reports, a 1-byte LED output report.
std::vector<std::uint8_t> keyboardReportDescriptor();

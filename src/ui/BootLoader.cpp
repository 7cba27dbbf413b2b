// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The program: the window over the system's HID devices.

#include "ApplicationSetup.h"
#include "BootLoaderMain.h"
#include "DisplayCheck.h"
#include "HidCtl.h"
#include "QtDialogs.h"
#include "SystemHidBackend.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

constexpr char kProgramName[] = "zelmora-bootloader";

constexpr char kHelp[] =
    "Usage: zelmora-bootloader [--help | --version]\n"
    "\n"
    "Updates the firmware of ZELMORA devices over USB. The window finds a device\n"
    "waiting in bootloader mode, then erases it, writes a .upg image into it and\n"
    "verifies it. It takes no other arguments; Qt's own options (such as\n"
    "-platform) work as in any Qt program.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "\n"
    "Access to the device without root comes from the udev rule\n"
    "70-zelmora-bootloader.rules; see zelmora-bootloader(1).\n";

// The answers that need no window, given before Qt connects to a display, so that they work
// over SSH and in scripts. Anything else starts the window.
std::optional<int> answerWithoutWindow(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return EXIT_SUCCESS;
        }
        if (arg == "--version" || arg == "-V") {
            std::printf("%s %s\n", kProgramName, app::FileVersion.toUtf8().constData());
            return EXIT_SUCCESS;
        }
    }
    if (!displayNamed(argc, argv)) {
        reportNoDisplay(kProgramName);
        return EXIT_FAILURE;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const std::optional<int> status = answerWithoutWindow(argc, argv))
        return *status;

    std::optional<DisplayConnectionGuard> connecting(std::in_place, kProgramName, argc, argv);
    QApplication application(argc, argv);
    connecting.reset();
    setUpApplication(application);

    const std::unique_ptr<HidBackend> backend = makeSystemHidBackend();
    HidCtl controller(*backend);
    QtDialogs dialogs;
    // The default selector: the bootloaders by their product and manufacturer strings.
    TForm1 Form1(controller, dialogs, DeviceSelector{});
    dialogs.setParent(&Form1);
    Form1.show();
    return QApplication::exec();
}

// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// What the programs with a window check before Qt connects to a display. Without a display,
// or with one named that does not answer (a stale SSH session's DISPLAY, a Wayland socket
// that is gone), Qt aborts with advice to reinstall the program, which sends the user the
// wrong way: these say in one line what is wrong instead, and the program exits 1.

#include <string>

// Whether anything names a display or a platform to open a window on: DISPLAY,
// WAYLAND_DISPLAY, QT_QPA_PLATFORM, or Qt's -platform or -display option; always on a system
// whose programs have a desktop without being told of one.
bool displayNamed(int argc, char* argv[]);

// True where every program has a desktop to open a window on (Windows), false where the
// display has to be named (X11, Wayland). One file per system: DisplayCheckPosix.cpp,
// DisplayCheckWindows.cpp.
bool desktopAlwaysThere();

// "DISPLAY=:99, WAYLAND_DISPLAY=wayland-0": what names the display Qt is about to use.
std::string displayDescription(int argc, char* argv[]);

// Says on standard error that no display is named.
void reportNoDisplay(const char* programName);

// Held around the construction of the application object. If Qt gives up on the display
// while it connects, this says in one line that the display named cannot be reached and
// ends the process with status 1 (nothing has been written yet that could be lost). Qt's
// other messages of that time are held back and passed on once the connection stands.
// One guard at a time.
class DisplayConnectionGuard
{
public:
    DisplayConnectionGuard(const char* programName, int argc, char* argv[]);
    ~DisplayConnectionGuard();
    DisplayConnectionGuard(const DisplayConnectionGuard&) = delete;
    DisplayConnectionGuard& operator=(const DisplayConnectionGuard&) = delete;
};

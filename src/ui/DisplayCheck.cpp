// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "DisplayCheck.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// Finds out from argv and the environment which display is named, and swaps Qt's message handler
// while a DisplayConnectionGuard lives. displayNamed and displayDescription read through the same
// two lookups, so an empty variable counts as unset in both. The guard's constructor stores the
// description in activeGuard for the handler: a fatal message prints it and ends the process, any
// other is queued until the destructor replays the queue in order.
const char* nonEmptyVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// The value of Qt's option `name` (given with one dash or two), or nullptr.
const char* optionValue(int argc, char* argv[], std::string_view name)
{
    // Stops one short of the end because the value is the next argument; an option given last,
    // without a value, is not found.
    for (int i = 1; i + 1 < argc; ++i) {
        std::string_view arg = argv[i];
        // Both spellings end up with one dash: "--platform" becomes "-platform", and substr(1)
        // then compares "platform".
        if (arg.starts_with("--"))
            arg.remove_prefix(1);
        if (arg.starts_with('-') && arg.substr(1) == name)
            return argv[i + 1];
    }
    return nullptr;
}

struct HeldMessage
{
    QtMsgType type;
    std::string category;
    std::string text;
};

// What the message handler (a plain function) needs: the guard in force, if any.
struct GuardState
{
    std::string programName;
    std::string display;
    QtMessageHandler previous = nullptr;
    std::vector<HeldMessage> held;
};
GuardState* activeGuard = nullptr;

void holdOrGiveUp(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    GuardState& guard = *activeGuard;
    if (type == QtFatalMsg) {
        // Qt found no platform it could start on; it would abort next.
        std::fprintf(stderr,
                     "%s: cannot reach the display named by %s; start it in a running graphical "
                     "session\n",
                     guard.programName.c_str(), guard.display.c_str());
        // _Exit runs no destructors or atexit handlers and may leave stdio buffers unwritten, so
        // the line is flushed first.
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    guard.held.push_back({type, context.category ? context.category : "", message.toStdString()});
}

} // namespace

bool displayNamed(int argc, char* argv[])
{
    return desktopAlwaysThere() || nonEmptyVariable("DISPLAY") ||
           nonEmptyVariable("WAYLAND_DISPLAY") || nonEmptyVariable("QT_QPA_PLATFORM") ||
           optionValue(argc, argv, "platform") || optionValue(argc, argv, "display");
}

std::string displayDescription(int argc, char* argv[])
{
    std::string description;
    // A null value adds nothing, separator included: xcb given by option and :0 in DISPLAY yield
    // "-platform xcb, DISPLAY=:0".
    const auto add = [&](const char* name, const char* value) {
        if (!value)
            return;
        if (!description.empty())
            description += ", ";
        description += name;
        description += value;
    };
    add("-platform ", optionValue(argc, argv, "platform"));
    add("-display ", optionValue(argc, argv, "display"));
    add("QT_QPA_PLATFORM=", nonEmptyVariable("QT_QPA_PLATFORM"));
    add("DISPLAY=", nonEmptyVariable("DISPLAY"));
    add("WAYLAND_DISPLAY=", nonEmptyVariable("WAYLAND_DISPLAY"));
    return description.empty() ? std::string("nothing (no display variable is set)") : description;
}

void reportNoDisplay(const char* programName)
{
    std::fprintf(stderr,
                 "%s: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
                 "set); start it in a graphical session\n",
                 programName);
}

DisplayConnectionGuard::DisplayConnectionGuard(const char* programName, int argc, char* argv[])
{
    Q_ASSERT(!activeGuard);
    // The state must exist before the handler is installed, because holdOrGiveUp dereferences
    // activeGuard on every call.
    activeGuard = new GuardState{programName, displayDescription(argc, argv), nullptr, {}};
    activeGuard->previous = qInstallMessageHandler(holdOrGiveUp);
}

DisplayConnectionGuard::~DisplayConnectionGuard()
{
    // The previous handler goes back before activeGuard is cleared, so that no message reaches
    // holdOrGiveUp without a state.
    qInstallMessageHandler(activeGuard->previous);
    GuardState* guard = activeGuard;
    activeGuard = nullptr;
    for (const HeldMessage& message : guard->held) {
        if (!guard->previous)
            break;
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        guard->previous(message.type, context, QString::fromStdString(message.text));
    }
    delete guard;
}

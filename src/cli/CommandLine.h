// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Turns the program's arguments into StationOptions, or into the text of --help, --version
// or a usage error. Looks at nothing but the arguments.

#include "StationOptions.h"

#include <QCoreApplication>

struct ParsedCommandLine
{
    enum class Action { Run, Help, Version, UsageError, Complete };
    Action action = Action::UsageError;
    // UsageError: only `json` is set, when the line asked for JSON (see wantsJson()).
    StationOptions options;
    QString text;    // help, version or the usage error, ready to print
    QString message; // UsageError: the reason alone, in one line
    QString complete; // Complete: which values to list ("serial" or "port")
};

class CommandLine
{
    Q_DECLARE_TR_FUNCTIONS(CommandLine)
public:
    // arguments[0] is the program's name, as in QCoreApplication::arguments().
    static ParsedCommandLine parse(const QStringList& arguments);
    // Whether a line that may not parse asks for JSON: --json, -j or a group of short options
    // with j (-qj), anywhere before a lone "--", skipping the values of the options that take
    // one. A usage error then also ends with a JSON summary.
    static bool wantsJson(const QStringList& arguments);
};

// Placeholders that a read-out file name may contain.
inline const QString kPortPlaceholder = QStringLiteral("{port}");
inline const QString kSerialPlaceholder = QStringLiteral("{serial}");

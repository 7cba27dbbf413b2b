#pragma once
// Turns the program's arguments into StationOptions, or into the text of --help, --version
// or a usage error. Looks at nothing but the arguments.

#include "StationOptions.h"

#include <QCoreApplication>

struct ParsedCommandLine
{
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::UsageError;
    StationOptions options;
    QString text; // help, version or the usage error, ready to print
};

class CommandLine
{
    Q_DECLARE_TR_FUNCTIONS(CommandLine)
public:
    // arguments[0] is the program's name, as in QCoreApplication::arguments().
    static ParsedCommandLine parse(const QStringList& arguments);
};

// Placeholders that a read-out file name may contain.
inline const QString kPortPlaceholder = QStringLiteral("{port}");
inline const QString kSerialPlaceholder = QStringLiteral("{serial}");

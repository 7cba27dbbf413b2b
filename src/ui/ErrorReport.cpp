// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "ErrorReport.h"

// Turns a failed image load into a message and gives a message its closing period.
QString errorReportText(const QString& message)
{
    // The empty test comes first because back() needs a character; "5" gains a period, ")" does
    // not.
    if (message.isEmpty() || message.back() <= QChar(u'.'))
        return message;
    return message + u'.';
}

QString fileErrorMessage(const ImageLoadResult& result)
{
    switch (result.error) {
    case ImageLoadError::NotFound:
        return QStringLiteral("File not found");
    case ImageLoadError::AccessDenied:
        return QStringLiteral("File access denied");
    case ImageLoadError::EndedEarly:
        return QStringLiteral("Read beyond end of file");
    // LoadStep handles None, Empty and TooLarge itself, so from there only NotRegular and IoError
    // get here.
    case ImageLoadError::None:
    case ImageLoadError::Empty:
    case ImageLoadError::TooLarge:
    case ImageLoadError::NotRegular:
    case ImageLoadError::IoError:
        break;
    }
    return QStringLiteral("I/O error %1").arg(result.systemError);
}

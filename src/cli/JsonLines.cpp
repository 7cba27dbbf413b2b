// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "JsonLines.h"

#include <QDateTime>
#include <QJsonDocument>

// Stamps an event's object with the schema, its name and, if asked, the time, then writes it as
// one line. The object is a copy, so the caller's stays unstamped; a stamp replaces any key of the
// same name.
void JsonLines::write(const QString& event, QJsonObject object)
{
    object.insert(QStringLiteral("schema"), kJsonSchema);
    object.insert(QStringLiteral("event"), event);
    if (timed_)
        object.insert(QStringLiteral("time"),
                      QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    line += '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stream_);
    std::fflush(stream_);
}

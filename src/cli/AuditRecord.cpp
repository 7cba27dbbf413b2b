// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The audit log's two records per attempt, field by field (zelmora-flash(1), AUDIT LOG).

#include "AuditRecord.h"

#include "AuditLog.h"
#include "JsonOutput.h"

#include <QUuid>

namespace {

QJsonValue orNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QString isoTime(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// What both records say about the attempt, so that either one stands on its own.
QJsonObject attemptFields(const AuditAttempt& a)
{
    QJsonObject o = JsonOutput::deviceObject(a.device);
    o.insert(QStringLiteral("id"), a.id);
    o.insert(QStringLiteral("attempt"), a.attempt);
    o.insert(QStringLiteral("unit"), a.unit > 0 ? QJsonValue(a.unit) : QJsonValue());
    o.insert(QStringLiteral("start_time"), isoTime(a.started));
    o.insert(QStringLiteral("station"), a.station);
    o.insert(QStringLiteral("operator"), orNull(a.operatorName));
    o.insert(QStringLiteral("version"), QStringLiteral(ZELMORA_FLASH_VERSION));
    o.insert(QStringLiteral("command"), commandName(a.command));
    o.insert(QStringLiteral("bootloader"), a.bootloader);
    o.insert(QStringLiteral("model"), a.model);
    o.insert(QStringLiteral("image"),
             a.image ? QJsonValue(JsonOutput::imageObject(*a.image)) : QJsonValue());
    return o;
}

} // namespace

QString newAttemptId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QJsonObject startedRecord(const AuditAttempt& attempt)
{
    QJsonObject o = attemptFields(attempt);
    o.insert(QStringLiteral("schema"), AuditLog::kSchema);
    o.insert(QStringLiteral("event"), QStringLiteral("started"));
    return o;
}

QJsonObject finishedRecord(const AuditAttempt& attempt, const QJsonObject& resultFields,
                           const QDateTime& ended)
{
    // The result's fields under their own names; the attempt's identity on top, since a
    // result knows nothing of ids, stations or attempts.
    QJsonObject o = resultFields;
    const QJsonObject identity = attemptFields(attempt);
    for (auto it = identity.begin(); it != identity.end(); ++it) {
        // A result that got as far as the device's values knows them first-hand.
        const bool resultKnows = it.key() == u"bootloader" || it.key() == u"model" ||
                                 it.key() == u"image" || it.key() == u"serial" ||
                                 it.key() == u"port" || it.key() == u"node";
        if (!resultKnows || !o.contains(it.key()))
            o.insert(it.key(), it.value());
    }
    o.insert(QStringLiteral("end_time"), isoTime(ended));
    o.insert(QStringLiteral("duration"), double(attempt.started.msecsTo(ended)) / 1000.0);
    o.insert(QStringLiteral("schema"), AuditLog::kSchema);
    o.insert(QStringLiteral("event"), QStringLiteral("finished"));
    return o;
}

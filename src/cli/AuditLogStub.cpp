// TEMPORARY STAND-IN, to be dropped when the real audit log (AuditLog.cpp, AuditRecord.cpp)
// is merged: lets the station link meanwhile. It opens no log (--log is refused with exit 8)
// and makes the two records from the attempt's fields only.

#include "AuditLog.h"
#include "AuditRecord.h"

#include <QUuid>

std::unique_ptr<AuditLog> AuditLog::open(const QString& path, QString* errorText)
{
    if (errorText)
        *errorText = QStringLiteral("%1: this build has no audit log writer").arg(path);
    return nullptr;
}

QString newAttemptId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QJsonObject startedRecord(const AuditAttempt& attempt)
{
    return {{QStringLiteral("record"), QStringLiteral("started")},
            {QStringLiteral("id"), attempt.id},
            {QStringLiteral("attempt"), attempt.attempt},
            {QStringLiteral("port"), attempt.device.port},
            {QStringLiteral("serial"), attempt.device.serial}};
}

QJsonObject finishedRecord(const AuditAttempt& attempt, const QJsonObject& resultFields,
                           const QDateTime&)
{
    QJsonObject o = resultFields;
    o.insert(QStringLiteral("record"), QStringLiteral("finished"));
    o.insert(QStringLiteral("id"), attempt.id);
    o.insert(QStringLiteral("attempt"), attempt.attempt);
    return o;
}

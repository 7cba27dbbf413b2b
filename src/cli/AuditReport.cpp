// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// Reading audit logs back: records paired by attempt id, tallies, and the lines skipped.

#include "AuditReport.h"

#include "AuditLog.h"
#include "SystemError.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>

#include <algorithm>

namespace {

// Log bytes are split into lines, and a line that holds a valid record is merged into the attempt
// with its id; the others are kept with a reason. readFile() passes a completely read file to
// addLog(), which feeds addRecord(), and summary() then counts what has piled up in attempts_.
// Because attempts outlive a single log, a `started` in one file can meet its `finished` in
// another, in either order. Add the logs before calling summary(), which changes nothing and can
// be called again with other hours.
QString text(const QJsonObject& o, QLatin1String key)
{
    return o.value(key).toString();
}

// The isDouble() check matters because toInt() gives 0 for a missing or non-numeric schema. A
// record without an id is refused, as it could not be paired.
bool isOurRecord(const QJsonObject& o)
{
    const QJsonValue schema = o.value(QLatin1String("schema"));
    const QString event = text(o, QLatin1String("event"));
    return schema.isDouble() && schema.toInt() == AuditLog::kSchema &&
           (event == u"started" || event == u"finished") && !text(o, QLatin1String("id")).isEmpty();
}

// Cuts the time down to its hour, so that 14:05 and 14:59 share the key 14:00.
QDateTime hourOf(const QDateTime& utc, AuditReader::Hours hours)
{
    const bool inUtc = hours == AuditReader::Hours::Utc;
    const QDateTime t = inUtc ? utc.toUTC() : utc.toLocalTime();
    return QDateTime(t.date(), QTime(t.time().hour(), 0), inUtc ? Qt::UTC : Qt::LocalTime);
}

} // namespace

int AuditSummary::tornLines() const
{
    return int(std::count_if(skipped.begin(), skipped.end(), [](const AuditSkippedLine& s) {
        return s.why == AuditSkippedLine::Why::Torn;
    }));
}

// Whatever is not torn counts as foreign, so a third reason in Why would land here too.
int AuditSummary::foreignLines() const
{
    return int(skipped.size()) - tornLines();
}

void AuditReader::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        unreadable_.push_back({path, file.errorString()});
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll() has no error return of its own. A log that failed halfway is left out whole, not
    // counted in part.
    if (file.error() != QFileDevice::NoError) {
        unreadable_.push_back({path, file.errorString()});
        return;
    }
    addLog(path, bytes);
}

void AuditReader::addLog(const QString& file, const QByteArray& bytes)
{
    ++files_;
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // The writer steps over a torn line with an extra newline: empty lines are no loss.
        if (line.trimmed().isEmpty() && !line.contains('\0'))
            continue;
        const AuditLinePlace place{file, i + 1};
        // split() gives an empty last element when the log ends in a newline, so a non-empty last
        // line was never terminated. It still counts if it parses.
        const bool last = i + 1 == lines.size(); // no newline after it
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        // A broken line is torn if it starts like a record or ends the log: `{"sche` is torn
        // anywhere, `hello` only as the last line and foreign elsewhere.
        if (line.contains('\0') ||
            (error.error != QJsonParseError::NoError && (last || line.startsWith('{')))) {
            skipped_.push_back({place, AuditSkippedLine::Why::Torn});
            continue;
        }
        if (!document.isObject() || !isOurRecord(document.object())) {
            skipped_.push_back({place, AuditSkippedLine::Why::Foreign});
            continue;
        }
        addRecord(document.object(), place);
    }
}

void AuditReader::addRecord(const QJsonObject& record, const AuditLinePlace& place)
{
    auto [it, added] = attempts_.try_emplace(text(record, QLatin1String("id")));
    Attempt& a = it->second;
    if (added)
        a.order = nextOrder_++;
    // The first non-empty value wins, so a later record fills gaps but does not overwrite.
    auto take = [&](QString& field, const QString& value) {
        if (field.isEmpty())
            field = value;
    };
    take(a.port, text(record, QLatin1String("port")));
    take(a.serial, text(record, QLatin1String("serial")));
    take(a.sha256,
         record.value(QLatin1String("image")).toObject().value(QLatin1String("sha256")).toString());
    if (!a.started) {
        const QDateTime t =
            QDateTime::fromString(text(record, QLatin1String("start_time")), Qt::ISODateWithMs);
        if (t.isValid())
            a.started = t.toUTC();
    }
    if (text(record, QLatin1String("event")) == u"started") {
        if (!a.startedAt)
            a.startedAt = place;
    } else {
        const QJsonValue code = record.value(QLatin1String("exit_code"));
        // A `finished` without a code still ended: count it as failed rather than lose it.
        a.exitCode = code.isDouble() ? code.toInt() : -1;
    }
}

AuditSummary AuditReader::summary(Hours hours) const
{
    AuditSummary s;
    s.files = files_;
    s.skipped = skipped_;
    s.unreadable = unreadable_;
    std::vector<const std::pair<const QString, Attempt>*> unfinished;
    for (const auto& entry : attempts_) {
        const Attempt& a = entry.second;
        // An attempt adds to up to four tallies. The pointers stay valid because inserting into a
        // std::map does not move its entries. Without a start time there is no hour, so the hours
        // can add up to less than the total.
        std::vector<AuditTally*> tallies{&s.total, &s.byImage[a.sha256], &s.byPort[a.port]};
        if (a.started)
            tallies.push_back(&s.byHour[hourOf(*a.started, hours)]);
        for (AuditTally* t : tallies) {
            ++t->attempts;
            // This asks whether a code is present, not whether it is zero: no code means no
            // `finished` was read.
            if (!a.exitCode)
                ++t->interrupted;
            else if (*a.exitCode == 0)
                ++t->passed;
            else
                ++t->failed;
        }
        if (!a.exitCode)
            unfinished.push_back(&entry);
    }
    // attempts_ is sorted by id, so the order of first appearance has to be restored.
    std::sort(unfinished.begin(), unfinished.end(),
              [](const auto* x, const auto* y) { return x->second.order < y->second.order; });
    for (const auto* entry : unfinished) {
        const Attempt& a = entry->second;
        s.unfinished.push_back({entry->first, a.port, a.serial, a.sha256, a.started,
                                a.startedAt.value_or(AuditLinePlace{})});
    }
    return s;
}

// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "AuditReportOutput.h"

#include "TextTable.h"

#include <QJsonObject>
#include <QTimeZone>

namespace {

// One AuditSummary is turned into either translated tables for people or JSON lines with fixed
// names for programs. Both forms walk the same maps and lists and share the small formatters here,
// but missing values differ: the tables show a dash or a bracketed phrase, while JSON gets null.
// The `hours` argument must be the one the summary was made with, since the hour keys are already
// in that zone and are merely labelled here. Logs that could not be read are absent from the
// tables and are worded one at a time by unreadable().
QString place(const AuditLinePlace& p)
{
    return p.file + u':' + QString::number(p.line);
}

// These words are part of the JSON output and stay untranslated; text() has its own translated
// wording.
QString whyName(AuditSkippedLine::Why why)
{
    return why == AuditSkippedLine::Why::Torn ? QStringLiteral("torn") : QStringLiteral("foreign");
}

// The reader stores start times in UTC, so the result ends in Z, whichever hours were asked for.
QString isoTime(const QDateTime& t)
{
    return t.toString(Qt::ISODateWithMs);
}

// "2026-12-16 23:00" and, in local time, the offset, which can change within one log.
QString hourText(const QDateTime& hour, AuditReader::Hours hours)
{
    // The minutes are a literal 00, as the key is already the start of an hour.
    QString text = hour.toString(QStringLiteral("yyyy-MM-dd HH:00"));
    if (hours == AuditReader::Hours::Local)
        text += u' ' + hour.timeZoneAbbreviation();
    return text;
}

// Unlike an hour key, a start time comes in UTC and still has to be converted before it is shown.
QString timeText(const std::optional<QDateTime>& t, AuditReader::Hours hours)
{
    if (!t)
        return QStringLiteral("-");
    const QDateTime shown = hours == AuditReader::Hours::Utc ? t->toUTC() : t->toLocalTime();
    QString text = shown.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (hours == AuditReader::Hours::Local)
        text += u' ' + shown.timeZoneAbbreviation();
    return text;
}

// Interrupted attempts have no result and are left out of the base: 3 passed, 1 failed and 2
// interrupted give 25.0%, not 16.7%.
QString percentFailed(const AuditTally& t)
{
    const int ended = t.passed + t.failed;
    // With interrupted attempts alone there is nothing to divide by.
    if (ended == 0)
        return QStringLiteral("-");
    return QString::number(100.0 * t.failed / ended, 'f', 1) + u'%';
}

QJsonObject tallyObject(const AuditTally& t)
{
    return {{QStringLiteral("attempts"), t.attempts},
            {QStringLiteral("passed"), t.passed},
            {QStringLiteral("failed"), t.failed},
            {QStringLiteral("interrupted"), t.interrupted}};
}

// An empty string in the summary means the records did not tell the value; null says so plainly to
// a program.
QJsonValue orNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

} // namespace

QString AuditReportOutput::text(const AuditSummary& s, AuditReader::Hours hours)
{
    const QStringList counts{tr("Attempts"), tr("Passed"), tr("Failed"), tr("Interrupted"),
                             tr("Failed %")};
    // The cells must keep the order of the titles in `counts`, after the key column.
    auto row = [](const QString& key, const AuditTally& t) {
        return QStringList{key,
                           QString::number(t.attempts),
                           QString::number(t.passed),
                           QString::number(t.failed),
                           QString::number(t.interrupted),
                           percentFailed(t)};
    };
    QString out = tr("Attempts: %1 (%2 passed, %3 failed, %4 interrupted). Logs read: %5.")
                      .arg(s.total.attempts)
                      .arg(s.total.passed)
                      .arg(s.total.failed)
                      .arg(s.total.interrupted)
                      .arg(s.files) +
                  u'\n';
    if (!s.skipped.empty())
        out += tr("Lines skipped: %1 torn, %2 foreign (listed below).")
                   .arg(s.tornLines())
                   .arg(s.foreignLines()) +
               u'\n';

    // The first row holds the titles. The map is sorted by key, so the empty key, "(no image)",
    // comes before the hashes.
    QList<QStringList> images{QStringList{tr("Image SHA-256")} + counts};
    for (const auto& [sha256, tally] : s.byImage)
        images.append(row(sha256.isEmpty() ? tr("(no image)") : sha256, tally));
    QList<QStringList> ports{QStringList{tr("Port")} + counts};
    for (const auto& [port, tally] : s.byPort)
        ports.append(row(port.isEmpty() ? tr("(unknown)") : port, tally));
    // Local hours are titled with the system zone's id, while hourText() adds the abbreviation to
    // each row, which tells summer from winter time.
    const QString hourTitle =
        hours == AuditReader::Hours::Utc
            ? tr("Hour (UTC)")
            : tr("Hour (%1)").arg(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    QList<QStringList> hourRows{QStringList{hourTitle} + counts};
    for (const auto& [hour, tally] : s.byHour)
        hourRows.append(row(hourText(hour, hours), tally));
    // Without attempts the three tables would be bare titles, so they are dropped; the count line
    // above still says how many logs were read.
    if (s.total.attempts > 0)
        out += u'\n' + textTable(images) + u'\n' + textTable(ports) + u'\n' + textTable(hourRows);

    if (!s.unfinished.empty()) {
        out += u'\n' + tr("Started and never finished:") + u'\n';
        QList<QStringList> rows{
            {hours == AuditReader::Hours::Utc ? tr("Started (UTC)") : tr("Started"), tr("Port"),
             tr("Serial"), tr("Attempt id"), tr("Where")}};
        // Port and serial may be empty here and are shown as they are; only the time and the place
        // fall back to a dash.
        for (const AuditUnfinished& u : s.unfinished)
            rows.append({timeText(u.started, hours), u.port, u.serial, u.id,
                         u.place.file.isEmpty() ? QStringLiteral("-") : place(u.place)});
        out += textTable(rows);
    }
    if (!s.skipped.empty()) {
        out += u'\n' + tr("Lines skipped:") + u'\n';
        // This table has no title row, just the place and the reason.
        QList<QStringList> rows;
        for (const AuditSkippedLine& line : s.skipped)
            rows.append({place(line.place), line.why == AuditSkippedLine::Why::Torn
                                                ? tr("torn (cut short by a crash or power cut)")
                                                : tr("foreign (not a record of this log)")});
        out += textTable(rows);
    }
    return out;
}

// Writes the detail lines first and the "report" line last, so a reader that has seen "report" has
// the whole summary.
void AuditReportOutput::json(JsonLines& lines, const AuditSummary& s, AuditReader::Hours hours)
{
    for (const auto& [sha256, tally] : s.byImage) {
        QJsonObject o = tallyObject(tally);
        // `by` tells a program which of the keys sha256, port or hour to look for in this tally.
        o.insert(QStringLiteral("by"), QStringLiteral("image"));
        o.insert(QStringLiteral("sha256"), orNull(sha256));
        lines.write(QStringLiteral("tally"), o);
    }
    for (const auto& [port, tally] : s.byPort) {
        QJsonObject o = tallyObject(tally);
        o.insert(QStringLiteral("by"), QStringLiteral("port"));
        o.insert(QStringLiteral("port"), orNull(port));
        lines.write(QStringLiteral("tally"), o);
    }
    for (const auto& [hour, tally] : s.byHour) {
        QJsonObject o = tallyObject(tally);
        o.insert(QStringLiteral("by"), QStringLiteral("hour"));
        // Qt writes no offset for a plain local time in ISO format. Converting to the fixed offset
        // of that very hour adds it, as in 2026-12-16T23:00:00+01:00, and keeps hours on both
        // sides of a clock change apart.
        o.insert(QStringLiteral("hour"),
                 hours == AuditReader::Hours::Utc
                     ? hour.toUTC().toString(Qt::ISODate)
                     : hour.toOffsetFromUtc(hour.offsetFromUtc()).toString(Qt::ISODate));
        lines.write(QStringLiteral("tally"), o);
    }
    // start_time stays in UTC even when the tallies use local hours.
    for (const AuditUnfinished& u : s.unfinished) {
        lines.write(QStringLiteral("interrupted"),
                    {{QStringLiteral("id"), u.id},
                     {QStringLiteral("port"), orNull(u.port)},
                     {QStringLiteral("serial"), orNull(u.serial)},
                     {QStringLiteral("sha256"), orNull(u.sha256)},
                     {QStringLiteral("start_time"),
                      u.started ? QJsonValue(isoTime(*u.started)) : QJsonValue()},
                     {QStringLiteral("file"), u.place.file},
                     {QStringLiteral("line"), u.place.line}});
    }
    for (const AuditSkippedLine& line : s.skipped) {
        lines.write(QStringLiteral("skipped_line"),
                    {{QStringLiteral("file"), line.place.file},
                     {QStringLiteral("line"), line.place.line},
                     {QStringLiteral("reason"), whyName(line.why)}});
    }
    for (const AuditUnreadable& file : s.unreadable) {
        lines.write(QStringLiteral("unreadable"),
                    {{QStringLiteral("file"), file.file}, {QStringLiteral("error"), file.error}});
    }
    QJsonObject totals = tallyObject(s.total);
    totals.insert(QStringLiteral("files"), s.files);
    // torn_lines and foreign_lines together equal the number of "skipped_line" lines written
    // above.
    totals.insert(QStringLiteral("torn_lines"), s.tornLines());
    totals.insert(QStringLiteral("foreign_lines"), s.foreignLines());
    // The cast is needed because QJsonValue has no constructor for size_t and the call would be
    // ambiguous.
    totals.insert(QStringLiteral("unreadable_files"), int(s.unreadable.size()));
    // Names the zone the hour tallies were grouped in.
    totals.insert(QStringLiteral("time_zone"),
                  hours == AuditReader::Hours::Utc
                      ? QStringLiteral("UTC")
                      : QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    lines.write(QStringLiteral("report"), totals);
}

QString AuditReportOutput::unreadable(const AuditUnreadable& file)
{
    // Both values go into one arg() call, so a "%2" inside the path is not taken for a
    // placeholder.
    return tr("The log %1 cannot be read: %2").arg(file.file, file.error) + u'\n';
}

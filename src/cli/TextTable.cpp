// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "TextTable.h"

#include <algorithm>

// Lays out rows in two passes: the first finds the widest cell of each column, the second pads the
// cells to it. Rows may differ in length, and no rows give an empty string.
QString textTable(const QList<QStringList>& rows)
{
    QList<qsizetype> widths;
    for (const QStringList& row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    QString text;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i) {
            // In a column 4 wide, "ab" is padded to 6 characters; a row's last cell gets no
            // padding.
            if (i + 1 < row.size())
                line += row[i].leftJustified(widths[i] + 2);
            else
                line += row[i];
        }
        text += line.trimmed() + u'\n';
    }
    return text;
}

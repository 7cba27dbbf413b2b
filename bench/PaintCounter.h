// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Counts the pictures a widget is painted with while it watches it: the benchmarks report how
// many pictures of the progress bar a run cost.

#include <QEvent>
#include <QObject>

namespace bench {

class PaintCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace bench

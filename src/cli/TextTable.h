// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Plain text columns: each as wide as its widest cell, two blanks between them.

#include <QList>
#include <QString>
#include <QStringList>

QString textTable(const QList<QStringList>& rows);

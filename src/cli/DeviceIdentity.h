// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// What a bootloader's serial number tells about it: the model code in its first three
// characters, the bootloader's version in the next two (the window reads them the same way).

#include <QString>

// "Vornex 300" for the models the window names; empty for others.
QString deviceModel(const QString& serial);
// "1.2" for serial "KX312"; characters that are missing stay empty (".", "1.").
QString bootloaderVersion(const QString& serial);

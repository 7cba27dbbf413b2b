// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "SystemHidBackend.h"

#include "WindowsHidBackend.h"

std::unique_ptr<HidBackend> makeSystemHidBackend(QObject* parent)
{
    return std::make_unique<WindowsHidBackend>(parent);
}

// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once

// What one tick of a stage stands for: a byte, or a report of up to 60 bytes.
enum class ProgressUnit { Byte, Report };

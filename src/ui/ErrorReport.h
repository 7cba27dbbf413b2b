// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
#include "ImageLoad.h"

#include <QString>

// The application's error report text: the failure's message with a period added, unless
// it is empty or already ends in a period or a character that sorts before it.
QString errorReportText(const QString& message);

// The run-time's message for an image file that could not be read: "File not found", "File
// access denied", "Read beyond end of file" or "I/O error %d" with the system's code.
QString fileErrorMessage(const ImageLoadResult& result);

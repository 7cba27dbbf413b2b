// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The fixed English words that stand for the session's values in JSON output and in the
// schema the README documents. Never translated; changing one changes the schema.

#include "ImageLoad.h"
#include "OperationResult.h"

#include <QString>

QString stageName(Stage stage);
QString stageEndName(StageEnd how);
QString outcomeName(Outcome outcome);
QString refusalName(Refusal refusal);
QString imageErrorName(ImageLoadError error);

// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "Dialogs.h"

// Passes the settings to the dialogs and keeps the answer; a cancel changes neither the remembered
// file nor its filter.
bool OpenDialog::Execute(const OpenDialogSettings& settings)
{
    const std::optional<OpenDialogChoice> choice = dialogs_.openFile(settings);
    if (!choice)
        return false;
    FileName = choice->fileName;
    filterIndex_ = choice->filterIndex;
    return true;
}

#include "Dialogs.h"

bool OpenDialog::Execute(const OpenDialogSettings& settings)
{
    const std::optional<OpenDialogChoice> choice = dialogs_.openFile(settings);
    if (!choice)
        return false;
    FileName = choice->fileName;
    filterIndex_ = choice->filterIndex;
    return true;
}

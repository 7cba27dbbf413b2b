#include "Dialogs.h"

bool OpenDialog::Execute()
{
    const std::optional<OpenDialogChoice> choice = dialogs_.openFile(settings);
    if (!choice)
        return false;
    FileName = choice->fileName;
    settings.filterIndex = choice->filterIndex;
    return true;
}

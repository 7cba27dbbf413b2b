// The program: the window over the system's HID devices.

#include "ApplicationSetup.h"
#include "BootLoaderMain.h"
#include "HidCtl.h"
#include "HidapiBackend.h"
#include "QtDialogs.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    setUpApplication(application);

    HidapiBackend backend;
    HidCtl controller(backend);
    QtDialogs dialogs;
    // The default selector: the bootloaders by their product and manufacturer strings.
    TForm1 Form1(controller, dialogs, DeviceSelector{});
    dialogs.setParent(&Form1);
    Form1.show();
    return QApplication::exec();
}

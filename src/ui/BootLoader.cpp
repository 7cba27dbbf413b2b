// The program: the window over the system's HID devices.

#include "ApplicationSetup.h"
#include "BootLoaderMain.h"
#include "HidapiBackend.h"
#include "QtDialogs.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    setUpApplication(application);

    HidapiBackend backend;
    QtDialogs dialogs;
    TForm1 Form1(backend, dialogs);
    dialogs.setParent(&Form1);
    Form1.show();
    return QApplication::exec();
}

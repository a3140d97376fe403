// Program entry: hands control to the application object.
#include "app/CzefoApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    theApp.argc = argc;
    theApp.argv = argv;
    return theApp.Run();
}

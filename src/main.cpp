#include "engine/AppName.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(ripwell::appDisplayName());
    QApplication::setApplicationDisplayName(ripwell::appDisplayName());
    QApplication::setDesktopFileName(QStringLiteral("ripwell"));

    QMainWindow window;
    window.setWindowTitle(ripwell::appDisplayName());
    window.resize(1120, 720);
    window.show();
    return app.exec();
}

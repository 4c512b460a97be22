#include "engine/AppName.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // No organisation: the settings, caches and data live in folders named after the program
    // itself (~/.config/ripwell, ~/.cache/ripwell).
    QApplication::setOrganizationName(QString());
    QApplication::setApplicationName(QStringLiteral("ripwell"));
    QApplication::setApplicationDisplayName(ripwell::appDisplayName());
    QApplication::setApplicationVersion(QStringLiteral(RIPWELL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("ripwell"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("ripwell"),
                                                 QIcon(QStringLiteral(":/ripwell.svg"))));

    QMainWindow window;
    window.setWindowTitle(ripwell::appDisplayName());
    window.resize(1120, 720);
    window.show();
    return app.exec();
}

#include "views/shell/HostedScreens.h"

#include "app/AppModel.h"
#include "views/kit/EmptyStateWidget.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace ripwell {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("RootView", text); }

// Stands in for a screen the shell hosts but that isn't part of this build.
QWidget *placeholder(const QString &symbol, const QString &title, QWidget *parent)
{
    auto *panel = new EmptyStateWidget(symbol, title, QString(), parent);
    panel->setAccessibleName(title);
    return panel;
}

QDialog *placeholderSheet(const QString &title, QWidget *window)
{
    auto *dialog = new QDialog(window);
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    auto *label = new QLabel(title, dialog);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

} // namespace

HostedScreens HostedScreens::standard()
{
    HostedScreens screens;
    screens.discScreen = [](AppModel &, QWidget *parent) {
        return placeholder(QStringLiteral("opticaldisc"), tr("Disc"), parent);
    };
    screens.libraryScreen = [](AppModel &, QWidget *parent) {
        return placeholder(QStringLiteral("music.note.house"), tr("Library"), parent);
    };
    screens.optionsPanel = [](AppModel &, QWidget *parent) {
        return placeholder(QStringLiteral("slider.horizontal.3"), tr("Rip Options"), parent);
    };
    screens.playerBar = [](AppModel &, QWidget *parent) {
        auto *bar = new QLabel(parent);
        bar->setAccessibleName(tr("Player"));
        return bar;
    };
    screens.lookupSheet = [](AppModel &, LookupModel &, QWidget *window) {
        return placeholderSheet(tr("Album Info"), window);
    };
    screens.reportSheet = [](AppModel &, const RipReport &, QWidget *window) {
        return placeholderSheet(tr("Rip Report"), window);
    };
    screens.moveSheet = [](AppModel &, MoveLibrarySession &, QWidget *window) {
        return placeholderSheet(tr("Move Library"), window);
    };
    screens.settingsView = [](AppModel &) {
        return placeholder(QStringLiteral("slider.horizontal.3"), tr("Settings"), nullptr);
    };
    screens.aboutView = [] { return placeholder(QStringLiteral("info.circle"), tr("About"), nullptr); };
    return screens;
}

} // namespace ripwell

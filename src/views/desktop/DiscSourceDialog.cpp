#include "views/desktop/DiscSourceDialog.h"

#include "platform/LocalPaths.h"
#include "views/desktop/CarryingFileDialog.h"
#include "views/desktop/FocusReturn.h"

#include <QFile>
#include <QAbstractItemView>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPersistentModelIndex>

#include <dirent.h>
#include <sys/stat.h>

namespace ripwell {

namespace {

// A file dialog that takes a folder as readily as a file: a volume folder is chosen as a whole,
// a device node or a CUE sheet as a file. (A plain folder dialog refuses files, a file dialog
// would only step into folders.) Double-clicking a folder still opens it.
class DiscSourceDialog : public CarryingFileDialog {
public:
    DiscSourceDialog(const DiscSourceChoice &choice)
        : CarryingFileDialog(nullptr, choice.title.isEmpty() ? choice.message : choice.title, choice.startFolder,
                             Takes::both),
          m_acceptLabel(choice.acceptLabel)
    {
        // Qt's own dialog: the desktop's portal dialog cannot be asked to take folders and files alike.
        setOption(QFileDialog::DontUseNativeDialog, true);
        setFileMode(QFileDialog::ExistingFile);
        // Folders show whatever the filter: a volume folder is chosen as a whole.
        setFilter(QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot | QDir::System);
        if (!choice.nameFilters.isEmpty())
            setNameFilters(choice.nameFilters);
        setLabelText(QFileDialog::Accept, m_acceptLabel);
        // The line that says what to choose, under the file list.
        if (!choice.title.isEmpty() && !choice.message.isEmpty()) {
            if (auto *grid = qobject_cast<QGridLayout *>(layout())) {
                auto *message = new QLabel(choice.message, this);
                message->setObjectName(QStringLiteral("message"));
                message->setTextFormat(Qt::PlainText);
                message->setWordWrap(true);
                grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
            }
        }
        // The dialog renames its button "Open" whenever a folder is selected or typed; here a
        // folder is chosen by that button, so its name is put back once the dialog has done so.
        auto restoreLabel = [this] {
            QMetaObject::invokeMethod(
                this, [this] { setLabelText(QFileDialog::Accept, m_acceptLabel); }, Qt::QueuedConnection);
        };
        connect(this, &QFileDialog::currentChanged, this, restoreLabel);
        if (auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            connect(name, &QLineEdit::textChanged, this, restoreLabel);
        // The list and the detailed list share one current item, which Qt's items read as
        // focused wherever the keyboard is: a screen reader would meet a focused file besides
        // the name line. The current item lasts only while one of them has the focus, and comes
        // back with it.
        for (const char *name : {"listView", "treeView"}) {
            if (auto *view = findChild<QAbstractItemView *>(QLatin1String(name)))
                view->installEventFilter(this);
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *view = qobject_cast<QAbstractItemView *>(watched);
        QItemSelectionModel *selection = view ? view->selectionModel() : nullptr;
        if (selection && event->type() == QEvent::FocusOut) {
            m_current = selection->currentIndex();
            selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        } else if (selection && event->type() == QEvent::FocusIn && m_current.isValid()
                   && !selection->currentIndex().isValid()) {
            selection->setCurrentIndex(m_current, QItemSelectionModel::NoUpdate);
        }
        return QFileDialog::eventFilter(watched, event);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QFileDialog::showEvent(event);
        // The detail view's columns are at least as wide as their titles, which a larger font
        // would otherwise cut ("Date Modif").
        if (auto *details = findChild<QTreeView *>(QStringLiteral("treeView"))) {
            QHeaderView *header = details->header();
            for (int section = 0; section < header->count(); ++section)
                header->resizeSection(section,
                                      std::max(header->sectionSize(section), header->sectionSizeHint(section)));
        }
    }

private:
    QString m_acceptLabel;
    QPersistentModelIndex m_current;
};

} // namespace

std::optional<QString> chooseDiscSourceInDialog(const DiscSourceChoice &choice)
{
    FocusReturn focus;
    DiscSourceDialog dialog(choice);
    const int result = dialog.exec();
    dialog.hide();
    focus.restore();
    if (result != QDialog::Accepted || dialog.chosen.isEmpty())
        return std::nullopt;
    return dialog.chosen;
}

std::unique_ptr<QDialog> makeDiscSourceDialog(const DiscSourceChoice &choice)
{
    return std::make_unique<DiscSourceDialog>(choice);
}

} // namespace ripwell

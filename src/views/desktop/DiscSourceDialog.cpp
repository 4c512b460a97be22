#include "views/desktop/DiscSourceDialog.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace ripwell {

namespace {

// A file dialog that takes a folder as readily as a file: a volume folder is chosen as a whole,
// a device node or a CUE sheet as a file. (A plain folder dialog refuses files, a file dialog
// would only step into folders.) Double-clicking a folder still opens it.
class DiscSourceDialog : public QFileDialog {
public:
    DiscSourceDialog(const DiscSourceChoice &choice)
        : QFileDialog(nullptr, choice.title.isEmpty() ? choice.message : choice.title, choice.startFolder),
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
            QMetaObject::invokeMethod(this, [this] { setLabelText(QFileDialog::Accept, m_acceptLabel); },
                                      Qt::QueuedConnection);
        };
        connect(this, &QFileDialog::currentChanged, this, restoreLabel);
        if (auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            connect(name, &QLineEdit::textChanged, this, restoreLabel);
    }

    QString chosen;

    void accept() override
    {
        QString path = selectedFiles().value(0);
        if (path.isEmpty())
            path = directory().absolutePath();
        const QFileInfo info(path);
        if (info.exists()) {
            chosen = info.absoluteFilePath();
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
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
                header->resizeSection(section, std::max(header->sectionSize(section), header->sectionSizeHint(section)));
        }
    }

private:
    QString m_acceptLabel;
};

} // namespace

std::optional<QString> chooseDiscSourceInDialog(const DiscSourceChoice &choice)
{
    DiscSourceDialog dialog(choice);
    if (dialog.exec() != QDialog::Accepted || dialog.chosen.isEmpty())
        return std::nullopt;
    return dialog.chosen;
}

std::unique_ptr<QDialog> makeDiscSourceDialog(const DiscSourceChoice &choice)
{
    return std::make_unique<DiscSourceDialog>(choice);
}

} // namespace ripwell

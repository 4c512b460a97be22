#include "platform/DiscSourceChooser.h"

#include <QFileDialog>
#include <QFileInfo>

namespace ripwell {

namespace {

// A file dialog that takes a folder as readily as a file: a volume folder is chosen as a whole,
// a device node or a CUE sheet as a file. (A plain folder dialog refuses files, a file dialog
// would only step into folders.) Double-clicking a folder still opens it.
class DiscSourceDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    QString chosen;

    void accept() override
    {
        QString path = selectedFiles().value(0);
        if (path.isEmpty())
            path = directory().absolutePath();
        const QFileInfo info(path);
        if (info.isDir()) {
            chosen = info.absoluteFilePath();
            QDialog::accept();
            return;
        }
        if (info.exists()) {
            chosen = info.absoluteFilePath();
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

} // namespace

std::optional<QString> chooseDiscSource(const DiscSourceChoice &choice)
{
    DiscSourceDialog dialog(nullptr, choice.message, choice.startFolder);
    // Qt's own dialog: the desktop's portal dialog cannot be asked to take folders and files alike.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    dialog.setLabelText(QFileDialog::Accept, choice.acceptLabel);
    if (dialog.exec() != QDialog::Accepted || dialog.chosen.isEmpty())
        return std::nullopt;
    return dialog.chosen;
}

} // namespace ripwell

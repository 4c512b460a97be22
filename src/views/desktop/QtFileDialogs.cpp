#include "views/desktop/QtFileDialogs.h"

#include "views/desktop/CarryingFileDialog.h"
#include "views/desktop/FocusReturn.h"

#include <QApplication>
#include <QFileDialog>
#include <QImageReader>
#include <QStringList>

namespace ripwell {

namespace {

QWidget *dialogParent(QWidget *parent)
{
    return parent ? parent : QApplication::activeWindow();
}

// The chosen item's very bytes (as the path rule carries them), or none when cancelled.
std::optional<QString> runDialog(CarryingFileDialog &dialog, FocusReturn &focus)
{
    const int result = dialog.exec();
    dialog.hide();
    focus.restore();
    if (result != QDialog::Accepted)
        return std::nullopt;
    const QString chosen = dialog.chosenPath();
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

} // namespace

std::optional<QString> QtFileDialogs::chooseFolder(const FolderRequest &request)
{
    FocusReturn focus;
    CarryingFileDialog dialog(dialogParent(m_parent), request.title, request.startFolder,
                              CarryingFileDialog::Takes::folders);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.acceptLabel.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.acceptLabel);
    return runDialog(dialog, focus);
}

std::optional<QString> QtFileDialogs::chooseImage(const ImageRequest &request)
{
    FocusReturn focus;
    CarryingFileDialog dialog(dialogParent(m_parent), request.title, request.startFolder,
                              CarryingFileDialog::Takes::files);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QStringList patterns;
    for (const QByteArray &suffix : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(suffix));
    dialog.setNameFilter(QFileDialog::tr("Images (%1)").arg(patterns.join(u' ')));
    if (!request.acceptLabel.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.acceptLabel);
    return runDialog(dialog, focus);
}

} // namespace ripwell

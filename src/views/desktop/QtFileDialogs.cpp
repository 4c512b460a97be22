#include "views/desktop/QtFileDialogs.h"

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

std::optional<QString> runDialog(QFileDialog &dialog, FocusReturn &focus)
{
    const int result = dialog.exec();
    dialog.hide();
    focus.restore();
    if (result != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.constFirst().isEmpty())
        return std::nullopt;
    return files.constFirst();
}

} // namespace

std::optional<QString> QtFileDialogs::chooseFolder(const FolderRequest &request)
{
    FocusReturn focus;
    QFileDialog dialog(dialogParent(m_parent), request.title, request.startFolder);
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
    QFileDialog dialog(dialogParent(m_parent), request.title, request.startFolder);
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

/*
 * Asks the user for a folder or an image file and blocks until the answer is there. Both requests
 * are translated into one chooser request, and a shared helper runs it modally, gives the focus
 * back and turns the result into an optional path.
 */
#include "views/desktop/QtFileDialogs.h"

#include "views/kit/focus/FocusReturn.h"
#include "views/desktop/ListingChooser.h"

#include <QApplication>
#include <QImageReader>
#include <QStringList>

namespace ripwell {

namespace {

QWidget *dialogParent(QWidget *parent)
{
    // Looked up at each call, so it follows the window in use; with no active window either, the
    // chooser gets no parent.
    return parent ? parent : QApplication::activeWindow();
}

// The chosen item's very bytes (as the path rule carries them), or none when cancelled.
std::optional<QString> runChooser(const ListingChooser::Request &request, QWidget *parent)
{
    // Made before the chooser, while the focus is still where it must return.
    FocusReturn focus;
    ListingChooser chooser(request, dialogParent(parent));
    const int result = chooser.exec();
    chooser.hide();
    focus.restore();
    // Accepting with nothing chosen counts as cancelling, so a returned path is never empty.
    if (result != QDialog::Accepted || chooser.chosen().isEmpty())
        return std::nullopt;
    return chooser.chosen();
}

} // namespace

std::optional<QString> QtFileDialogs::chooseFolder(const FolderRequest &request)
{
    ListingChooser::Request chooser;
    chooser.title = request.title;
    chooser.acceptLabel = request.acceptLabel;
    chooser.startFolder = request.startFolder;
    chooser.takes = ListingChooser::Takes::folders;
    chooser.canCreateFolders = request.canCreateFolders;
    return runChooser(chooser, m_parent);
}

std::optional<QString> QtFileDialogs::chooseImage(const ImageRequest &request)
{
    QStringList patterns;
    // Follows the image formats Qt can read at run time: png and jpg give "Images (*.png *.jpg)".
    for (const QByteArray &suffix : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(suffix));
    ListingChooser::Request chooser;
    chooser.title = request.title;
    chooser.acceptLabel = request.acceptLabel;
    chooser.startFolder = request.startFolder;
    chooser.takes = ListingChooser::Takes::files;
    chooser.nameFilters = {ListingChooser::tr("Images (%1)").arg(patterns.join(u' '))};
    return runChooser(chooser, m_parent);
}

} // namespace ripwell

#include "views/desktop/DiscSourceDialog.h"

#include "views/kit/focus/FocusReturn.h"
#include "views/desktop/ListingChooser.h"

namespace ripwell {

namespace {

// The chooser takes a folder as readily as a file: a volume folder is chosen as a whole, a
// device node or a CUE sheet as a file. Return or a double click on a folder still opens it.
ListingChooser::Request requestOf(const DiscSourceChoice &choice)
{
    ListingChooser::Request request;
    request.title = choice.title.isEmpty() ? choice.message : choice.title;
    // The line that says what to choose, under the list, when the title doesn't already say it.
    if (!choice.title.isEmpty())
        request.message = choice.message;
    request.acceptLabel = choice.acceptLabel;
    request.startFolder = choice.startFolder;
    request.takes = ListingChooser::Takes::both;
    request.nameFilters = choice.nameFilters;
    return request;
}

} // namespace

std::optional<QString> chooseDiscSourceInDialog(const DiscSourceChoice &choice)
{
    FocusReturn focus;
    ListingChooser dialog(requestOf(choice));
    const int result = dialog.exec();
    dialog.hide();
    focus.restore();
    if (result != QDialog::Accepted || dialog.chosen().isEmpty())
        return std::nullopt;
    return dialog.chosen();
}

std::unique_ptr<QDialog> makeDiscSourceDialog(const DiscSourceChoice &choice)
{
    return std::make_unique<ListingChooser>(requestOf(choice));
}

} // namespace ripwell

#include "views/kit/ProgramHooks.h"

#include "views/kit/ButtonKeys.h"
#include "views/kit/ButtonRoomStyle.h"
#include "views/kit/FocusInView.h"
#include "views/kit/FocusProxyAccessible.h"
#include "views/kit/FocusStyle.h"
#include "views/kit/ListItemsAccessible.h"
#include "views/kit/PlainWidgets.h"

#include <QApplication>

namespace ripwell {

void installProgramHooks(QStyle *baseStyle)
{
    QApplication::setStyle(new FocusStyle(new ButtonRoomStyle(baseStyle)));
    // Return presses the focused button in every window, as Space does.
    installButtonKeys();
    keepPlaceholdersReadable();
    makeFileDialogListsAccessible();
    makePopUpListsAccessible();
    readFocusOnlyWhereItIs();
    keepFocusInView();
}

} // namespace ripwell

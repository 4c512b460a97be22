/*
 * Installs the application-wide style and the keyboard and accessibility hooks in one call.
 */
#include "views/kit/ProgramHooks.h"

#include "views/kit/focus/ButtonKeys.h"
#include "views/kit/look/ButtonRoomStyle.h"
#include "views/kit/focus/FocusInView.h"
#include "views/kit/access/FocusProxyAccessible.h"
#include "views/kit/focus/FocusStyle.h"
#include "views/kit/access/ListItemsAccessible.h"
#include "views/kit/text/PlainWidgets.h"

#include <QApplication>

namespace ripwell {

void installProgramHooks(QStyle *baseStyle)
{
    // The focus style is outermost, so it handles drawing first and passes the rest to the button
    // room style. The application takes ownership of the style.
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

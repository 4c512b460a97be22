#pragma once

class QListView;

namespace ripwell {

// Gives `view` an accessible list of our own whose items read as focused only while the view has
// the keyboard focus, and as not showing while the view is hidden. Qt's own items read the view's
// current item as focused wherever the focus is, so a screen reader met two focused objects once
// Tab had left the list, and items of a list on a page behind as showing. The items' toggle
// action selects or unselects them, as Qt's do. Call it right after creating the view.
void makeListItemsAccessible(QListView *view);

// Gives the simple file list of every Qt file dialog the same accessible list. The dialog keeps it
// hidden behind its detailed list, sharing one current file: Qt's items would read that file as
// focused and showing while the detailed list has the focus. Call it once at start.
void makeFileDialogListsAccessible();

// Gives the list of every pop-up menu (a QComboBox's) the same accessible list. Qt's items read
// the menu's current choice as focused and showing while the menu is closed and the focus is
// anywhere else. Call it once at start.
void makePopUpListsAccessible();

} // namespace ripwell

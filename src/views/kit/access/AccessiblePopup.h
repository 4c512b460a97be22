#pragma once

class QString;
class QWidget;

namespace ripwell {

// Puts `popup`, a window of its own that pops up over `host` (a popover of a few controls), into
// the accessibility tree while it shows: it reads as a dialog named `name`, a child of `host`, and
// `host` counts it among its children. Qt leaves popup windows out of the application's children
// and gives them no parent but the application, so a screen reader that meets the focus inside
// one finds no way to it from the window, nor the window from it.
// `host` must count such popups among its children: call hostAccessiblePopups() as the host is
// made, before a screen reader holds its interface, which would otherwise be replaced.
void placePopupInAccessibleTree(QWidget *popup, QWidget *host, const QString &name);

// Makes `host` count its open popups (placePopupInAccessibleTree) among its accessible children.
void hostAccessiblePopups(QWidget *host);

} // namespace ripwell

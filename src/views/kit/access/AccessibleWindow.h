#pragma once

class QWidget;

namespace ripwell {

// Makes a plain widget shown as a window of its own (Settings, About) read as a dialog named by
// its title, as a QDialog does, rather than as an anonymous pane. Call it once its title is set.
void announceAsDialog(QWidget *window);

} // namespace ripwell

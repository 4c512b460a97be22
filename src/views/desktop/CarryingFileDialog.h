#pragma once

#include <QFileDialog>
#include <QString>

namespace ripwell {

// The path a Qt file dialog shows, with the names that are not UTF-8 (which it shows with U+FFFD
// in place of their odd bytes) taken back to their very bytes from the folders' listings; the
// path as it is when no listing has exactly one such name.
QString carriedPath(const QString &shown);

// A file dialog answering the chosen item's very bytes. Qt's own dialog looks a name up by its
// shown text, which for a name that is not UTF-8 is another, missing file ("Directory not
// found"): accepted there, `chosen` holds the chosen path. The desktop's dialog answers a URL,
// whose bytes `chosenPath` takes.
class CarryingFileDialog : public QFileDialog {
public:
    // What may be chosen as it is (anything else goes to Qt's own handling: a folder is opened, a
    // missing name is refused).
    enum class Takes { folders, files, both };

    CarryingFileDialog(QWidget *parent, const QString &caption, const QString &folder, Takes takes);

    QString chosen;

    void accept() override;

    // The chosen path once the dialog was accepted; empty when nothing was chosen.
    QString chosenPath() const;

private:
    Takes m_takes;
};

} // namespace ripwell

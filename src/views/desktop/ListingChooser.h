#pragma once

#include <QDialog>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPushButton;

namespace ripwell {

class FolderListing;

// The program's chooser of a file or a folder. It lists each folder itself (FolderListing), so
// every item the folder holds is shown, a name that is not UTF-8 too, and what is chosen is that
// item's very bytes. A person picks an item with the mouse or the keys (arrows, typing the first
// letters, Return or a double click to open a folder, Backspace or Alt+Up to go up, the places
// beside the list) or types its name, and presses the confirm button; the name typed is what is
// chosen, whether the field had the focus or not, and a name that is not there is said so,
// never taken for another item.
class ListingChooser : public QDialog {
    Q_OBJECT

public:
    enum class Takes { folders, files, both };

    struct Request {
        QString title;       // the window's title
        QString message;     // the line that says what to choose; none when empty
        QString acceptLabel; // the confirm button
        QString startFolder; // empty: the home folder
        Takes takes = Takes::files;
        QStringList nameFilters; // "Images (*.png *.jpg)"; the first applies; every file when empty
        bool canCreateFolders = false;
    };

    explicit ListingChooser(const Request &request, QWidget *parent = nullptr);
    ~ListingChooser() override;

    // The chosen item's path, its bytes carried (platform/LocalPaths.h), once accepted.
    QString chosen() const { return m_chosen; }

    // Shows `folder`'s items (listed in the background).
    void openFolder(const QString &folder);
    QString folder() const;
    FolderListing *listing() const { return m_listing; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What the confirm button would choose now, or why it can't.
    struct Target {
        QString path;
        bool known = false;  // the item is in the listing (else the file system is asked)
        bool folder = false; // known: whether it is a folder
    };
    std::optional<Target> target() const;
    void press();
    void enter(const QModelIndex &index);
    void goUp();
    void itemPicked(const QModelIndex &current);
    void updateButton();
    void showProblem(const QString &problem);
    void newFolder();
    void makeFolder(const QString &name);
    void fillPlaces();

    Request m_request;
    FolderListing *m_listing;
    QListWidget *m_places;
    QLabel *m_location;
    QPushButton *m_up;
    QListView *m_list;
    QLineEdit *m_name;
    QComboBox *m_filters = nullptr;
    QLabel *m_problem;
    QPushButton *m_accept;
    QPushButton *m_cancel;
    QPushButton *m_newFolder = nullptr;
    // The item picked in the list, with the text it put into the name field: while the field
    // holds that text, the picked item is meant (two names may be shown alike).
    QString m_pickedPath;
    QString m_pickedText;
    // The item to make current once the folder is listed (the folder just left, or made).
    QString m_selectOnListing;
    QPersistentModelIndex m_current;
    QString m_chosen;
};

} // namespace ripwell

#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace ripwell {

// The items of one folder as the file system lists them, each carried by its very bytes: a name
// that is not UTF-8 ("Bj\xf6rk") is listed like any other, shown with U+FFFD for its odd bytes,
// and its path (PathRole) reaches the system calls exactly as it was listed. Qt's own file
// model decodes names as text and so drops or loses such an item.
//
// The folder is read on the file queue, so a share that went away never holds up the window;
// `listed` follows once the rows are in place. Hidden items (a name starting with ".") are left
// out; folders come first, then files, each by name.
class FolderListing : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { PathRole = Qt::UserRole + 1, IsFolderRole };

    struct Item {
        QString path;  // the absolute path, bytes carried as platform/LocalPaths.h carries them
        QString shown; // the name as it is shown (shownName)
        bool folder = false;
    };

    explicit FolderListing(QObject *parent = nullptr);
    ~FolderListing() override;

    // Lists `folder` (an absolute path); the rows are emptied now and filled once it is read.
    void list(const QString &folder);
    // Lists the same folder again.
    void refresh();
    QString folder() const { return m_folder; }
    bool isListing() const { return m_listing; }

    // Which files are listed: `patterns` as in "*.cue" (matched without regard to case), or
    // every file when empty. With `foldersOnly`, no file is listed.
    void setFileFilter(const QStringList &patterns, bool foldersOnly);

    const QList<Item> &items() const { return m_items; }
    // The row of the item whose path is `path`, or -1.
    int rowOf(const QString &path) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

signals:
    // The folder was read (also when it could not be: then the rows stay empty).
    void listed();

private:
    void show(quint64 generation, const QList<Item> &all);
    bool passes(const Item &item) const;

    QString m_folder;
    QList<Item> m_all;
    QList<Item> m_items;
    QList<QRegularExpression> m_patterns;
    bool m_foldersOnly = false;
    bool m_listing = false;
    quint64 m_generation = 0;
};

// The patterns of a file filter as "Images (*.png *.jpg)" writes them ("*.png", "*.jpg"); the
// whole text split at blanks when it has no parentheses.
QStringList filterPatterns(const QString &filter);

} // namespace ripwell
